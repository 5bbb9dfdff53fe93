#pragma once
// The application's end, as the program asks for it: a request to end that
// takes effect when control reaches the main event loop (also when it is
// made before that loop has started).
namespace platform {

void RequestQuit();
bool QuitRequested();
// Runs the main event loop unless an end was already requested.
int RunEventLoop();

}  // namespace platform
