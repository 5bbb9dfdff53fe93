#pragma once
// The temporary files that ReplacementFile writes beside its targets,
// ".kvn-<16 lower-case hexadecimal digits>.part", and the removal of those
// that a run killed while writing left behind.
//
// A writer holds an exclusive flock() on its temporary file from creation
// until the file is renamed into place or removed: a locked file is in use,
// by this program or by another Korvina, and is never removed by anyone
// else.
#include <QString>

namespace platform {

// A new random name of that form.
QString NewPartName();

// Removes from the folder the regular files named exactly in that form that
// nobody has written to for 10 minutes and nobody holds locked. A folder that
// is a symbolic link is left alone, and so is every entry that is no regular
// file (a link of that name stays, and what it points to). Silent: whatever
// cannot be looked at or removed stays.
void RemoveAbandonedParts(const QString& folder);

}  // namespace platform
