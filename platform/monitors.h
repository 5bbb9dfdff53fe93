#pragma once
// Which monitor holds a window, and a window's outer rectangle.
#include <QRect>

class QScreen;
class QWidget;

namespace platform {

// The screen that holds the largest part of the rectangle; when it lies on
// none, the nearest one. Null only when the application has no screen.
QScreen* ScreenHolding(const QRect& area);

// The window's outer rectangle, its frame included. Before a window is first
// shown Qt knows its frame only from the platform window, so this creates the
// platform window (still hidden) when there is none yet. A platform that
// learns the frame only when the window appears (X11, whose window manager
// adds the frame when it maps the window) tells no frame before that.
QRect OuterGeometry(QWidget* window);

}  // namespace platform
