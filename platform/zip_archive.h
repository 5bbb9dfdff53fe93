#pragma once
// Reading zip archives with libzip: every file of an archive extracted into
// one folder under its base name, without the archive's folder names.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {

struct ZipLimits {
  std::uint64_t maxEntries = 10000;
  std::uint64_t maxTotalBytes = 256ull * 1024 * 1024;  // sum of the declared uncompressed sizes
};

struct ZipExtractResult {
  QString error;         // the archive was not read at all (not a zip, over a limit, ...)
  QStringList written;   // base names of the files written
  QStringList kept;      // base names already present in the folder, left as they were
  QStringList skipped;   // entry names not extracted: folders, links, unusable names
  QStringList failed;    // "name: reason" for entries that could not be written

  bool ok() const { return error.isEmpty(); }
};

// Extracts every file entry of the archive into targetDir (which must
// exist as a folder: a link to one is refused) under the last part of its
// name; '/' and '\' both separate folders.
// A file of the same name already in targetDir is not replaced; folder and
// symbolic-link entries, and names that are empty, "." or "..", or hold
// control characters, are skipped. An archive over a limit is refused
// before anything is written. Each file is written under a temporary name
// (".zipx-<random>.part", locked while it lives) and renamed once complete,
// so a failed entry leaves nothing behind; an entry that yields more bytes
// than it declares fails. The temporary files that killed extractions left
// in targetDir are removed first (see part_files.h).
ZipExtractResult ExtractFlat(const QString& archivePath, const QString& targetDir,
                             const ZipLimits& limits = ZipLimits{});

}  // namespace platform
