#include "platform/replacement_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

ReplacementFile::ReplacementFile(const QString& target, mode_t mode) : target_(QFile::encodeName(target)) {
  const QString folder = QFileInfo(target).absolutePath();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = QStringLiteral(".kvn-%1.part")
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = path;
      return;
    }
    if (errno != EEXIST) {
      Fail(errno);
      return;
    }
  }
  Fail(EEXIST);
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Fail(int error) {
  error_ = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
  temporary_.clear();
}

bool ReplacementFile::Write(const char* data, qint64 size) {
  if (fd_ < 0) return Fail(EBADF);
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    data += n;
    size -= n;
  }
  return true;
}

bool ReplacementFile::SetMode(mode_t mode) {
  if (fd_ < 0) return Fail(EBADF);
  return ::fchmod(fd_, mode) == 0 || Fail(errno);
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) return Fail(EBADF);
  const int fd = fd_;
  fd_ = -1;
  // A close can be the first to hear that the data did not fit.
  if (::close(fd) != 0) {
    const int error = errno;
    Discard();
    return Fail(error);
  }
  if (std::rename(temporary_.constData(), target_.constData()) != 0) {
    const int error = errno;
    Discard();
    return Fail(error);
  }
  temporary_.clear();
  return true;
}

}  // namespace platform
