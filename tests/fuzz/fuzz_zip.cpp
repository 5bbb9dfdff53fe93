// Zip archives: extracting any archive must not crash, and must write
// nothing outside the target folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip_archive.h"

namespace {

// Names in a folder, "." and ".." left out.
QStringList Entries(const QString& folder) {
  QStringList names;
  DIR* d = ::opendir(QFile::encodeName(folder).constData());
  if (!d) std::abort();
  while (const dirent* e = ::readdir(d)) {
    const QByteArray n(e->d_name);
    if (n != "." && n != "..") names << QFile::decodeName(n);
  }
  ::closedir(d);
  names.sort();
  return names;
}

// Removes the files of a folder that holds no folders (what extraction
// leaves), then the folder.
void RemoveFlat(const QString& folder) {
  for (const QString& n : Entries(folder)) {
    if (::unlink(QFile::encodeName(folder + QLatin1Char('/') + n).constData()) != 0) std::abort();
  }
  if (::rmdir(QFile::encodeName(folder).constData()) != 0) std::abort();
}

struct Scratch {
  QString base;
  Scratch() {
    std::string tmpl = (QDir::tempPath() + QStringLiteral("/korvina-fuzz-zip-XXXXXX")).toStdString();
    if (!::mkdtemp(tmpl.data())) std::abort();
    base = QString::fromStdString(tmpl);
  }
  ~Scratch() { QDir(base).removeRecursively(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  // base/archive.zip is the input; base/parent/target receives the files.
  const QString archive = scratch.base + QStringLiteral("/archive.zip");
  const QString parent = scratch.base + QStringLiteral("/parent");
  const QString target = parent + QStringLiteral("/target");
  {
    QFile f(archive);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
      std::abort();
    }
  }
  if (!QDir().mkpath(target)) std::abort();

  const platform::ZipExtractResult r = platform::ExtractFlat(archive, target);

  if (Entries(parent) != QStringList{QStringLiteral("target")}) std::abort();
  if (Entries(scratch.base) != (QStringList{QStringLiteral("archive.zip"), QStringLiteral("parent")})) std::abort();
  // Only regular files land in the target, each under a name it reports,
  // and no temporary file stays behind.
  const QStringList inside = Entries(target);
  for (const QString& n : inside) {
    struct stat st;
    if (::lstat(QFile::encodeName(target + QLatin1Char('/') + n).constData(), &st) != 0) std::abort();
    if (!S_ISREG(st.st_mode)) std::abort();
    if (!r.written.contains(n)) std::abort();
  }
  if (!r.ok() && !inside.isEmpty()) std::abort();

  RemoveFlat(target);
  if (::rmdir(QFile::encodeName(parent).constData()) != 0) std::abort();
  return 0;
}
