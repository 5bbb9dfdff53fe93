#pragma once
// A snapshot of the running processes, read from /proc.
#include <QList>
#include <QString>

namespace platform {

struct ProcessEntry {
  qint64 pid = 0;
  QString name;          // /proc/<pid>/comm (at most 15 characters)
  QString firstWord;     // the command's first word (argv[0])
};

// Empty when /proc cannot be read.
QList<ProcessEntry> ProcessSnapshot();

}  // namespace platform
