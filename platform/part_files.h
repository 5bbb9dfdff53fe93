#pragma once
// The temporary files that Korvina writes and renames into place once whole,
// and the removal of those that a run killed while writing left behind:
// ".kvn-<16 lower-case hexadecimal digits>.part", written by ReplacementFile
// beside the file it replaces, and ".zipx-<16 lower-case hexadecimal
// digits>.part", written by the archive extraction into its folder.
//
// A writer holds an exclusive flock() on its temporary file from creation
// until the file is renamed into place or removed: a locked file is in use,
// by this program or by another Korvina, and is never removed by anyone
// else.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

enum class PartKind {
  Replacement,  // ".kvn-<digits>.part"
  Extraction,   // ".zipx-<digits>.part"
};

// A new random name of that kind.
QString NewPartName(PartKind kind = PartKind::Replacement);

// Creates a new temporary file of that kind in the folder open at `folder`
// (which the caller keeps), exclusively and never through a link, with this
// mode (less the umask), and takes its lock. Answers the file's descriptor
// and sets *name; -1 with errno set when no such file could be made. The
// lock lasts while any descriptor of the file stays open.
int CreatePart(int folder, PartKind kind, mode_t mode, QByteArray* name);

// Removes from the folder the regular files named exactly in either form
// that nobody has written to for 10 minutes and nobody holds locked. A
// folder that is a symbolic link is left alone, and so is every entry that
// is no regular file (a link of that name stays, and what it points to).
// Silent: whatever cannot be looked at or removed stays.
void RemoveAbandonedParts(const QString& folder);
// The same through a descriptor of the folder, opened by the caller (which
// keeps it).
void RemoveAbandonedPartsAt(int folder);

}  // namespace platform
