#pragma once
// The application's end, as the program asks for it: a request to end that
// takes effect when control reaches the main event loop (also when it is
// made before that loop has started).
#include <functional>

namespace platform {

void RequestQuit();
bool QuitRequested();
// Runs the main event loop unless an end was already requested.
int RunEventLoop();
// Forgets an earlier request (tests run several start-ups in one process).
void ResetQuitRequest();

// Ends the process at once with the code; nothing else runs after it. Tests
// replace it to see the code without ending.
[[noreturn]] void ExitProcess(int code);
void SetExitHook(std::function<void(int code)> hook);
// Whether the exit hook is set (the caller then goes on after ExitProcess).
bool ExitHooked();
void ExitOrHook(int code);

// On SIGTERM or SIGINT, runs the handler on the event loop (the program
// closes its main window as if the user had).
void OnTerminationSignal(std::function<void()> handler);

// Work that holds the user-interface thread for a while, such as a network
// transfer. The work calls Pump() every few tens of milliseconds: it handles
// the pending events (painting, timers, the termination signal, a window's
// close) but drops user input, so no click or key press starts anything
// inside the work. A close of the main window asked for meanwhile is held
// (HoldClose): Pump() then answers false, the work stops, and the held close
// runs once the outermost BlockingWork has ended, outside the work.
class BlockingWork {
 public:
  BlockingWork();
  ~BlockingWork();
  BlockingWork(const BlockingWork&) = delete;
  BlockingWork& operator=(const BlockingWork&) = delete;

  // Handles the pending events; false when a close is waiting for the work to end.
  bool Pump();
  // Whether some BlockingWork is under way.
  static bool Active();
};

// While a BlockingWork is under way: keeps the close (the first one asked
// for) to run when the work has ended, and answers true; the caller then
// refuses the close for now. Otherwise answers false and keeps nothing.
bool HoldClose(std::function<void()> close);

}  // namespace platform
