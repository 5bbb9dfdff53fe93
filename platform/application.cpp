/*
 * Controls how the process ends and keeps the interface responsive during long work, using Qt and
 * POSIX. A quit request is kept as a flag and also posted to the event loop. SIGTERM and SIGINT
 * write one byte into a socket pair, and a QSocketNotifier turns that byte into a call on the
 * event loop. BlockingWork counts nested work; only the outermost one installs and removes the
 * filter that drops user input, and it runs a close that was held back meanwhile.
 */
#include "platform/application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {
// Set by RequestQuit and cleared only by ResetQuitRequest; RunEventLoop reads it to skip the loop.
bool quitRequested = false;

std::function<void(int)>& ExitHook() {
  // As a function-local static, the hook is constructed the first time it is used, whatever order
  // static initialisation takes.
  static std::function<void(int)> hook;
  return hook;
}

// Index 1 is written by the signal handler and index 0 is read by the notifier. Both stay -1 until
// OnTerminationSignal makes the pair.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  // The handler only writes one byte, because write is async-signal-safe; the caller's handler
  // runs later, from the event loop.
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Blocking work under way: how deep, and the close held until it ends.
int workDepth = 0;
std::function<void()> heldClose;

// Drops the user's input (mouse, keys, wheel, touch, shortcuts, drops) for
// every object of the application while blocking work is under way.
class InputDropper : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning true swallows the event. isInputEvent already covers mouse, key, wheel, touch and
    // tablet events, so the switch adds the ones it leaves out.
    if (event->isInputEvent()) return true;
    switch (event->type()) {
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
      case QEvent::InputMethod:
      case QEvent::Gesture:
      case QEvent::GestureOverride:
        return true;
      default:
        return false;
    }
  }
};
InputDropper* inputDropper = nullptr;
}  // namespace

void RequestQuit() {
  quitRequested = true;
  // The quit is queued, so it happens once control reaches the event loop, never inside the
  // caller.
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool QuitRequested() { return quitRequested; }

void ResetQuitRequest() { quitRequested = false; }

int RunEventLoop() {
  if (quitRequested) return 0;
  return QCoreApplication::exec();
}

void ExitProcess(int code) {
  // _Exit skips atexit handlers and static destructors and does not flush stdio, so the flush
  // comes first.
  std::fflush(nullptr);
  std::_Exit(code);
}

void SetExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }

bool ExitHooked() { return static_cast<bool>(ExitHook()); }

void ExitOrHook(int code) {
  if (ExitHook()) {
    // When a hook is set, it gets the code instead of the process ending, and this call returns.
    ExitHook()(code);
    return;
  }
  ExitProcess(code);
}

void OnTerminationSignal(std::function<void()> handler) {
  // The pair is made only once. If it cannot be made, the signals keep their default action and
  // the handler is never installed.
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler] {
    char c;
    // The byte is read so that the notifier does not fire again for it; each signal byte read
    // leads to one call of the handler.
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
    handler();
  });
  // The handlers are installed only after the notifier exists, so any byte they write already has
  // a reader.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
}

BlockingWork::BlockingWork() {
  // Only the outermost work installs the filter. For example, depth going from 0 to 1 installs it,
  // and going from 1 to 2 returns at once.
  if (workDepth++ > 0) return;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    inputDropper = new InputDropper;
    app->installEventFilter(inputDropper);
  }
}

BlockingWork::~BlockingWork() {
  if (--workDepth > 0) return;
  if (inputDropper) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(inputDropper);
    delete inputDropper;
    inputDropper = nullptr;
  }
  if (!heldClose) return;
  // heldClose is emptied before the close runs. If the close starts new work and asks to be held
  // again, HoldClose can then store the new request instead of refusing it.
  const std::function<void()> close = std::move(heldClose);
  heldClose = nullptr;
  try {
    close();
  } catch (...) {
    // The close reports its own failures; nothing may leave a destructor.
  }
}

bool BlockingWork::Pump() {
  // Once a close is held, no more events are handled. The false answer tells the work to stop.
  if (!heldClose && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !heldClose;
}

bool BlockingWork::Active() { return workDepth > 0; }

bool HoldClose(std::function<void()> close) {
  if (workDepth == 0) return false;
  // Only the first close is kept, but later ones still answer true, so the caller refuses those as
  // well.
  if (!heldClose) heldClose = std::move(close);
  return true;
}

}  // namespace platform
