/*
 * Builds a process list by walking the /proc entries whose names are all digits, reading each
 * one's stat for its name and state and its cmdline for the first argument; a process whose files
 * vanish mid-read is skipped.
 */
#include "platform/processes.h"

#include <QFile>

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Reads a /proc file, up to the first NUL when stopAtNul; nothing when it
// cannot be opened (the process is gone).
std::optional<QByteArray> ReadProcFile(const QByteArray& path, bool stopAtNul) {
  FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  QByteArray content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, n);
    // cmdline separates arguments with NULs, so reading stops once argv[0] is complete.
    if (stopAtNul && content.contains('\0')) break;
  }
  if (stopAtNul) {
    const qsizetype nul = content.indexOf('\0');
    if (nul >= 0) content.truncate(nul);
  }
  return content;
}

bool IsPid(const char* name, qint64* pid) {
  // An empty name, or any non-digit, rejects the entry: '.', 'self' and the other non-process
  // entries are skipped.
  if (!*name) return false;
  qint64 value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  *pid = value;
  return true;
}

}  // namespace

std::optional<QList<ProcessEntry>> ProcessSnapshot() {
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return std::nullopt;
  QList<ProcessEntry> list;
  while (const dirent* entry = readdir(proc.get())) {
    ProcessEntry p;
    if (!IsPid(entry->d_name, &p.pid)) continue;
    const QByteArray base = QByteArray("/proc/") + entry->d_name;
    // stat: "pid (name) state ...": the name may itself hold ')' and blanks.
    const auto stat = ReadProcFile(base + "/stat", false);
    if (!stat) continue;
    const qsizetype open = stat->indexOf('(');
    // lastIndexOf because the name may itself hold ')': for "12 (a) b) S" the name is "a) b".
    const qsizetype close = stat->lastIndexOf(')');
    if (open < 0 || close < open) continue;
    p.name = QFile::decodeName(stat->mid(open + 1, close - open - 1));
    const QByteArray rest = stat->mid(close + 1).trimmed();
    // The state letter follows the name; Z (zombie) and X (dead) count as exited.
    p.exited = !rest.isEmpty() && (rest.at(0) == 'Z' || rest.at(0) == 'X');
    const auto command = ReadProcFile(base + "/cmdline", true);
    // The command stays empty when cmdline is empty, as for kernel threads, or unreadable.
    if (command) p.command = QFile::decodeName(*command);
    list.append(p);
  }
  return list;
}

}  // namespace platform
