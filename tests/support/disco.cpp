/*
 * DiscoCheio lowers this process's soft file-size limit and DiscoPequeno mounts a tmpfs. Each puts
 * the earlier state back in its destructor. LeSemEspaco finds the no-space message with one
 * regular expression.
 */
#include "support/disco.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace testsupport {

std::optional<SemEspaco> LeSemEspaco(const QString& texto) {
  static const QRegularExpression forma(
      QStringLiteral("No space left on device \\((at least )?(\\d+) bytes needed, (\\d+) free\\)"));
  const QRegularExpressionMatch m = forma.match(texto);
  if (!m.hasMatch()) return std::nullopt;
  // Capture 1 is the optional "at least " group. For example, "at least 100 bytes needed, 5 free"
  // gives {true, 100, 5}.
  return SemEspaco{!m.captured(1).isEmpty(), m.captured(2).toLongLong(), m.captured(3).toLongLong()};
}

DiscoCheio::DiscoCheio(rlim_t bytes) {
  // Set before the limit drops, so an oversized write can never kill the test process.
  antigoSinal_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &antigo_);
  rlimit novo = antigo_;
  // Only the soft limit changes, so the destructor can raise it back.
  novo.rlim_cur = bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &novo) == 0;
}

DiscoCheio::~DiscoCheio() {
  setrlimit(RLIMIT_FSIZE, &antigo_);
  std::signal(SIGXFSZ, antigoSinal_);
}

DiscoPequeno::DiscoPequeno(const QString& pasta, qint64 bytes) : pasta_(QFile::encodeName(pasta)) {
  QDir().mkpath(pasta);
  const QByteArray opcoes = "size=" + QByteArray::number(bytes) + ",mode=0755";
  if (::mount("tmpfs", pasta_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, opcoes.constData()) == 0) {
    montado_ = true;
  } else {
    erro_ = QStringLiteral("mount tmpfs on %1: %2").arg(pasta, QString::fromLocal8Bit(std::strerror(errno)));
  }
}

DiscoPequeno::~DiscoPequeno() {
  // MNT_DETACH unmounts lazily, so files still open on the tmpfs do not keep the mount in place.
  if (montado_) ::umount2(pasta_.constData(), MNT_DETACH);
}

}  // namespace testsupport
