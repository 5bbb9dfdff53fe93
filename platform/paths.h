#pragma once
// Where things live on this machine: the program's own folder, the user's
// application-data folder (where the Windows trading platforms keep their
// installations under Wine) and the temporary folder.
#include <QString>

namespace platform {

// Full path of the running executable, from /proc/self/exe.
QString ExecutablePath();

// Folder of the running executable, ending in '/'.
QString ExecutableFolder();
// Tests run the program's logic on a folder of their own: while set (not
// empty), ExecutableFolder answers it.
void OverrideExecutableFolder(const QString& folder);

// File name of the running executable, without folder.
QString ExecutableName();

// $APPDATA when set, else the Wine prefix's roaming folder
// ($WINEPREFIX, default ~/.wine, then drive_c/users/<user>/AppData/Roaming).
// No trailing '/'. Empty when neither can be told.
QString AppDataFolder();

// $TMPDIR when set, else /tmp. No trailing '/'.
QString TempFolder();

}  // namespace platform
