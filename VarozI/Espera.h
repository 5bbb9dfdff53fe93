#pragma once
// Waits that keep the windows responsive.

// Returns once ms milliseconds have passed, dispatching Qt events meanwhile;
// never returns early.
void Aguarda(int ms);
// Dispatches the events that are waiting, once.
void ProcessaMensagens();
