#include "platform/application.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform {
namespace {
bool quitRequested = false;
}

void RequestQuit() {
  quitRequested = true;
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool QuitRequested() { return quitRequested; }

int RunEventLoop() {
  if (quitRequested) return 0;
  return QCoreApplication::exec();
}

}  // namespace platform
