#include "platform/part_files.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {

namespace {

constexpr const char* kPrefixes[] = {".kvn-", ".zipx-"};  // by PartKind
constexpr char kSuffix[] = ".part";
constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
constexpr size_t kRandomDigits = 16;

// A writer that has not written for this long was killed: transfers and
// copies write far more often, and one that waits keeps its lock anyway.
constexpr std::time_t kAbandonedAfterSeconds = 10 * 60;

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

bool IsPartName(const char* name, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  if (std::strlen(name) != prefixLength + kRandomDigits + kSuffixLength) return false;
  if (std::memcmp(name, prefix, prefixLength) != 0) return false;
  if (std::memcmp(name + prefixLength + kRandomDigits, kSuffix, kSuffixLength) != 0) return false;
  for (const char* c = name + prefixLength; c != name + prefixLength + kRandomDigits; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  }
  return true;
}

bool IsPartName(const char* name) {
  for (const char* prefix : kPrefixes) {
    if (IsPartName(name, prefix)) return true;
  }
  return false;
}

bool Abandoned(const struct stat& st, std::time_t now) {
  return S_ISREG(st.st_mode) && st.st_mtim.tv_sec <= now - kAbandonedAfterSeconds;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Every look goes through the folder's descriptor and none follows a link;
// the name is removed only while this program holds the file's lock and the
// name still stands for the file that was looked at.
void RemoveIfAbandoned(int folder, const char* name, std::time_t now) {
  struct stat listed {};
  if (::fstatat(folder, name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !Abandoned(listed, now)) return;
  // Non-blocking: should a pipe take the name meanwhile, opening it does not
  // wait for a writer.
  const FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !SameFile(opened, listed) || !S_ISREG(opened.st_mode)) {
    return;
  }
  // A writer at work holds the lock.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Written to since it was listed: not abandoned after all.
  if (::fstat(file.get(), &opened) != 0 || !Abandoned(opened, now)) return;
  struct stat named {};
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, opened)) return;
  ::unlinkat(folder, name, 0);
}

}  // namespace

QString NewPartName(PartKind kind) {
  return QLatin1String(kPrefixes[static_cast<int>(kind)]) +
         QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), static_cast<int>(kRandomDigits), 16,
                                  QLatin1Char('0')) +
         QLatin1String(kSuffix);
}

int CreatePart(int folder, PartKind kind, mode_t mode, QByteArray* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray candidate = QFile::encodeName(NewPartName(kind));
    const int fd = ::openat(folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Marks the file as in use for every sweep, this program's or another
      // Korvina's. Where the file system has no locks, its age alone
      // protects it.
      ::flock(fd, LOCK_EX | LOCK_NB);
      *name = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void RemoveAbandonedParts(const QString& folder) {
  // A trailing slash would make the open follow a link standing there.
  QString path = folder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0) RemoveAbandonedPartsAt(fd.get());
}

void RemoveAbandonedPartsAt(int folder) {
  // The listing reads through a descriptor of its own, of the same folder.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const std::unique_ptr<DIR, CloseListing> listing(::fdopendir(fd));
  if (!listing) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (IsPartName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : names) RemoveIfAbandoned(::dirfd(listing.get()), name.c_str(), now);
}

}  // namespace platform
