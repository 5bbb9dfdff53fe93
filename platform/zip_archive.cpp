#include "platform/zip_archive.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/part_files.h"

namespace platform {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }  // opened read-only: nothing to write back
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// A temporary file of the target folder, removed when it goes out of scope
// (after a rename the name is gone already; after a hard link only the
// temporary name goes). It stays locked until then, through a descriptor of
// its own that outlives the one written to: a sweep of the folder never
// takes it for a killed run's leftover (see part_files.h).
class PartFile {
 public:
  PartFile(int dir, QByteArray name, int lock) : dir_(dir), name_(std::move(name)), lock_(lock) {}
  ~PartFile() {
    // The name goes while the file is still locked.
    if (!name_.isEmpty()) ::unlinkat(dir_, name_.constData(), 0);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  const QByteArray& name() const { return name_; }

 private:
  int dir_;
  QByteArray name_;
  FileDescriptor lock_;
};

QString SystemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&e));
  zip_error_fini(&e);
  return text;
}

bool HasControlBytes(const char* raw) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(raw); *p; ++p) {
    if (*p < 0x20 || *p == 0x7f) return true;
  }
  return false;
}

bool HasControlChars(const QString& name) {
  for (const QChar c : name) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

QString BaseName(const QString& name) {
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  return name.mid(cut + 1);
}

struct Plan {
  zip_uint64_t index = 0;
  QString name;      // as stored
  QString base;      // file name in the target folder
  zip_uint64_t size = 0;
};

// Why an entry is not extracted, or an empty text when it is.
QString SkipReason(zip_t* za, zip_uint64_t i, const QString& name, const char* raw) {
  if (HasControlBytes(raw) || HasControlChars(name)) return QStringLiteral("control character in name");
  if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) return QStringLiteral("folder");
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    if (type == S_IFLNK) return QStringLiteral("symbolic link");
    if (type == S_IFDIR) return QStringLiteral("folder");
    if (type != 0 && type != S_IFREG) return QStringLiteral("not a regular file");
  }
  const QString base = BaseName(name);
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
    return QStringLiteral("no usable file name");
  }
  return {};
}

bool WriteAll(int fd, const char* data, size_t size, int* err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<PartFile> NewPart(int dir, int* fd, int* err) {
  QByteArray name;
  const int f = CreatePart(dir, PartKind::Extraction, 0666, &name);
  if (f < 0) {
    *err = errno;
    return std::nullopt;
  }
  *fd = f;
  return std::optional<PartFile>(std::in_place, dir, std::move(name), ::fcntl(f, F_DUPFD_CLOEXEC, 0));
}

enum class Placed { Done, Exists, Failed };

// Moves the finished file to its name unless that name is taken meanwhile.
Placed PlaceNoReplace(int dir, const QByteArray& from, const QByteArray& to, int* err) {
  if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0) return Placed::Done;
  if (errno == EEXIST) return Placed::Exists;
  if (errno != EINVAL && errno != ENOSYS) {
    *err = errno;
    return Placed::Failed;
  }
  // File systems without the no-replace rename: a hard link never replaces.
  if (::linkat(dir, from.constData(), dir, to.constData(), 0) == 0) return Placed::Done;
  if (errno == EEXIST) return Placed::Exists;
  *err = errno;
  return Placed::Failed;
}

// Writes one entry; answers the failure's text, or an empty text. *kept is
// set when a file of that name turned up before the rename.
QString ExtractOne(zip_t* za, const Plan& p, int dir, bool* kept) {
  Entry entry(zip_fopen_index(za, p.index, 0));
  if (!entry) return QString::fromUtf8(zip_strerror(za));

  int fd = -1;
  int err = 0;
  std::optional<PartFile> part = NewPart(dir, &fd, &err);
  if (!part) return SystemError(err);
  FileDescriptor out(fd);

  static constexpr zip_uint64_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.get(), kBlock);
    if (n < 0) return QString::fromUtf8(zip_file_strerror(entry.get()));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    if (total > p.size) return QStringLiteral("more data than the entry declares");
    if (!WriteAll(out.get(), buffer.get(), static_cast<size_t>(n), &err)) return SystemError(err);
  }
  if (total != p.size) return QStringLiteral("less data than the entry declares");
  if (!out.Close()) return SystemError(errno);

  switch (PlaceNoReplace(dir, part->name(), QFile::encodeName(p.base), &err)) {
    case Placed::Done:
      return {};
    case Placed::Exists:
      *kept = true;
      return {};
    case Placed::Failed:
      break;
  }
  return SystemError(err);
}

bool ExistsNoFollow(int dir, const QString& name) {
  struct stat st;
  return ::fstatat(dir, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

ZipExtractResult ExtractFlat(const QString& archivePath, const QString& targetDir, const ZipLimits& limits) {
  ZipExtractResult r;
  // Every file is made relative to the folder opened here, which must be the
  // folder itself and not a link to one (no trailing separator, which would
  // make the open look through a link).
  FileDescriptor dir(::open(QFile::encodeName(QDir::cleanPath(targetDir)).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int err = errno;
    if (err == ENOENT) {
      r.error = QStringLiteral("target folder does not exist: ") + targetDir;
    } else if (err == ELOOP || err == ENOTDIR) {
      r.error = QStringLiteral("target is not a folder: ") + targetDir;
    } else {
      r.error = QStringLiteral("target folder cannot be opened: %1: %2").arg(targetDir, SystemError(err));
    }
    return r;
  }
  // What killed extractions left in the folder goes before new files come.
  RemoveAbandonedPartsAt(dir.get());
  int code = 0;
  Archive za(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
  if (!za) {
    r.error = ZipErrorText(code);
    return r;
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) {
    r.error = QString::fromUtf8(zip_strerror(za.get()));
    return r;
  }
  if (static_cast<zip_uint64_t>(count) > limits.maxEntries) {
    r.error = QStringLiteral("archive holds %1 entries, more than %2").arg(count).arg(limits.maxEntries);
    return r;
  }

  // Everything is looked at before anything is written.
  QList<Plan> plans;
  zip_uint64_t declared = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      r.error = QStringLiteral("entry %1: %2").arg(i).arg(QString::fromUtf8(zip_strerror(za.get())));
      return r;
    }
    if (st.size > limits.maxTotalBytes || declared > limits.maxTotalBytes - st.size) {
      r.error = QStringLiteral("archive declares more than %1 bytes").arg(limits.maxTotalBytes);
      return r;
    }
    declared += st.size;

    const char* raw = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    const char* guessed = zip_get_name(za.get(), i, ZIP_FL_ENC_GUESS);
    if (!raw || !guessed) {
      r.failed << QStringLiteral("entry %1: %2").arg(i).arg(QString::fromUtf8(zip_strerror(za.get())));
      continue;
    }
    const QString name = QString::fromUtf8(guessed);
    if (!SkipReason(za.get(), i, name, raw).isEmpty()) {
      r.skipped << name;
      continue;
    }
    plans.append(Plan{i, name, BaseName(name), st.size});
  }

  for (const Plan& p : plans) {
    if (ExistsNoFollow(dir.get(), p.base)) {
      r.kept << p.base;
      continue;
    }
    bool kept = false;
    const QString error = ExtractOne(za.get(), p, dir.get(), &kept);
    if (!error.isEmpty()) {
      r.failed << p.name + QStringLiteral(": ") + error;
    } else if (kept) {
      r.kept << p.base;
    } else {
      r.written << p.base;
    }
  }
  return r;
}

}  // namespace platform
