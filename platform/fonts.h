#pragma once
// The fonts that Korvina's windows are drawn in. The windows are laid out
// for Segoe UI and the message dialogs for Tahoma, both 12 pixels high;
// Linux has neither, and its usual sans-serif (DejaVu Sans) is too wide for
// the fixed layouts: the option texts would run past the window's edge.
#include <QStringList>

namespace platform {

// Tahoma regular and bold with Windows metrics, where Debian's fonts-wine
// package puts them (a folder that fontconfig does not index).
QStringList WineTahomaFiles();

// Families that draw text asked for in Segoe UI when Segoe UI itself is not
// installed, best first: Lato (fonts-lato), whose widths are close to Segoe
// UI's, then Tahoma.
QStringList SegoeUiStandIns();

// Adds the font files that exist to the application's fonts (call it once,
// after the QApplication exists), then lets the first
// installed stand-in draw Segoe UI text. Text asked for in a family that is
// still missing is drawn in the system's font. Answers the families added.
QStringList LoadFonts(const QStringList& files = WineTahomaFiles());

}  // namespace platform
