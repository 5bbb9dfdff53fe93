/*
 * Picks the screen for a rectangle by overlap area first and by gap distance second, falling back
 * to the primary screen, and reads a widget's frame rectangle after making sure its platform
 * window exists.
 */
#include "platform/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

// Squared distance between two rectangles (0 when they touch or overlap).
qint64 Distance(const QRect& a, const QRect& b) {
  // Gap along x is positive only when the rectangles lie apart; overlapping ranges give negatives,
  // which the 0 clamps away.
  const qint64 dx = std::max<qint64>({0, qint64(b.left()) - a.right(), qint64(a.left()) - b.right()});
  const qint64 dy = std::max<qint64>({0, qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

QScreen* ScreenHolding(const QRect& area) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const qint64 a = Area(area.intersected(s->geometry()));
    if (a > bestArea) {
      best = s;
      bestArea = a;
    }
  }
  if (best) return best;
  qint64 nearest = std::numeric_limits<qint64>::max();
  for (QScreen* s : QGuiApplication::screens()) {
    const qint64 d = Distance(area, s->geometry());
    if (d < nearest) {
      best = s;
      nearest = d;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

QRect OuterGeometry(QWidget* window) {
  if (!window) return {};
  // winId() creates the native window so frameGeometry can report a frame.
  if (window->isWindow() && !window->testAttribute(Qt::WA_WState_Created)) window->winId();
  return window->frameGeometry();
}

}  // namespace platform
