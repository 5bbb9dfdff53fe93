#include "platform/application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {
bool quitRequested = false;

std::function<void(int)>& ExitHook() {
  static std::function<void(int)> hook;
  return hook;
}

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
}  // namespace

void RequestQuit() {
  quitRequested = true;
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
  std::fflush(nullptr);
  std::_Exit(code);
}

void SetExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }

bool ExitHooked() { return static_cast<bool>(ExitHook()); }

void ExitOrHook(int code) {
  if (ExitHook()) {
    ExitHook()(code);
    return;
  }
  ExitProcess(code);
}

void OnTerminationSignal(std::function<void()> handler) {
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler] {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
    handler();
  });
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
}

}  // namespace platform
