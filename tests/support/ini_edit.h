#pragma once
// Settings files that lack a key: what a user's hand-made korvina.ini may be.
#include <QString>

namespace testsupport {

// Removes from <folder>korvina.ini every line that sets the key in the
// section (names compared without letter case); the other lines stay as they
// are. False when the file cannot be read or written.
bool RemoveKorvinaIniKey(const QString& folder, const QString& section, const QString& key);

}  // namespace testsupport
