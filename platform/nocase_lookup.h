#pragma once
// Finding files and folders the way Windows does, letter case aside. The
// trading platforms are Windows programs: their installers choose the case
// of their folders and files (ProfitChart.exe, NELOGICA, Strategy), and
// Windows finds them whatever case a path is written in. Only the ASCII
// letters a to z compare without case, as on Windows; every other character
// must be identical.
#include <QString>

namespace platform {

// Whether two names are equal with ASCII letters compared without case.
bool SameNameAnyCase(const QString& a, const QString& b);

// The path of the entry of folder (ending in '/' or not) whose name equals
// name letter case aside: an entry with exactly that name wins, else the
// first such entry in name order. Empty when there is none. Hidden entries
// count like any other.
QString FindAnyCase(const QString& folder, const QString& name);

// Whether two paths reach one and the same file (same device and inode,
// symbolic links followed): two spellings of one name in a folder that
// ignores letter case do, and so do two hard links. False when either path
// reaches nothing.
bool SameFile(const QString& a, const QString& b);

// Follows relative ("strategy/Nelogica") below base one name at a time with
// FindAnyCase and answers the path as it exists on disk, without a trailing
// '/'. Empty when a name along the way is missing.
QString ResolveAnyCase(const QString& base, const QString& relative);

}  // namespace platform
