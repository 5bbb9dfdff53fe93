#pragma once
// A snapshot of the running processes, read from /proc.
#include <QList>
#include <QString>

#include <optional>

namespace platform {

struct ProcessEntry {
  qint64 pid = 0;
  QString name;     // the kernel's name of the process (at most 15 characters)
  QString command;  // the first word of its command line (argv[0]); empty for kernel threads
  bool exited = false;  // ended but not yet reaped by its parent (a zombie)
};

// Every process that /proc lists, in its order; nothing when /proc cannot be
// read. A process that ends while the snapshot is taken is left out.
std::optional<QList<ProcessEntry>> ProcessSnapshot();

}  // namespace platform
