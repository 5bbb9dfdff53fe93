#pragma once
// Ports on 127.0.0.1 for the tests' own servers.

namespace testsupport {

// A port on 127.0.0.1 that had nothing listening when it was chosen; 0 when
// none could be had.
int FreeLoopbackPort();

}  // namespace testsupport
