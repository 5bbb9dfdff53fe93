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

}  // namespace platform
