#include "support/vigia.h"

#include <QFile>
#include <QImage>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

FiguraVigiada::FiguraVigiada() {
  caminho_ = pasta_.path() + QStringLiteral("/figura.png");
  QImage figura(64, 64, QImage::Format_RGB32);
  figura.fill(Qt::red);
  if (!figura.save(caminho_, "PNG")) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, QFile::encodeName(caminho_).constData(), IN_OPEN | IN_ACCESS);
}

FiguraVigiada::~FiguraVigiada() {
  if (fd_ >= 0) ::close(fd_);
}

QString FiguraVigiada::CaminhoEmEntidades() const {
  return QString(caminho_).replace(QLatin1Char('/'), QStringLiteral("&#47;"));
}

bool FiguraVigiada::FoiAberta() {
  // The kernel queues the events as they happen: whatever opened the file
  // before this call is already there to read.
  char eventos[4096];
  while (fd_ >= 0 && ::read(fd_, eventos, sizeof eventos) > 0) aberta_ = true;
  return aberta_;
}

}  // namespace testsupport
