#include "platform/replacement_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/part_files.h"

namespace platform {

ReplacementFile::ReplacementFile(const QString& target, mode_t mode) : target_(QFile::encodeName(target)) {
  const QString folder = QFileInfo(target).absolutePath();
  // What killed writers left in the folder goes before a new file comes.
  RemoveAbandonedParts(folder);
  // The folder as named, a link included: only its sweep skips a link.
  const QByteArray folderName = QFile::encodeName(folder);
  const FileDescriptor dir(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  QByteArray name;
  const int fd = dir.get() < 0 ? -1 : CreatePart(dir.get(), PartKind::Replacement, mode, &name);
  if (fd < 0) {
    Fail(errno);
    return;
  }
  fd_ = fd;
  temporary_ = folderName + '/' + name;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Fail(int error) {
  error_ = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

void ReplacementFile::Discard() {
  // The name goes while the file is still locked.
  if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
  temporary_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  // The lock lasts while any descriptor of the file is open: this second one
  // keeps it from the close until the temporary name is gone.
  const FileDescriptor lock(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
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
