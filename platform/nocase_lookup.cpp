/*
 * Compares and looks up names ignoring ASCII letter case only, walking a relative path one name at
 * a time through folder listings and answering the spelling found on disk; SameFile compares
 * device and inode from stat.
 */
#include "platform/nocase_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace platform {
namespace {

ushort Folded(QChar c) {
  const ushort u = c.unicode();
  // Only A to Z fold, so 'É' and 'é' stay distinct.
  return (u >= 'A' && u <= 'Z') ? static_cast<ushort>(u - 'A' + 'a') : u;
}

QString WithSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

bool SameNameAnyCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (Folded(a.at(i)) != Folded(b.at(i))) return false;
  }
  return true;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString FindAnyCase(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  const QString base = WithSlash(folder);
  // The name as written is there (or is a dangling link): no listing needed.
  const QFileInfo exact(base + name);
  // isSymLink catches a dangling link, which exists() reports as missing because it follows the
  // link.
  if (exact.exists() || exact.isSymLink()) return base + name;
  const QStringList entries =
      QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    if (SameNameAnyCase(entry, name)) return base + entry;
  }
  return {};
}

QString ResolveAnyCase(const QString& base, const QString& relative) {
  QString path = base;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.isEmpty()) return {};
  for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path = FindAnyCase(path, part);
    if (path.isEmpty()) return {};
  }
  return path;
}

}  // namespace platform
