#pragma once
// Opening the door console, a step of the session's start: the caller's line
// chosen from the door information and the command line, named and traced.

namespace vtvr {

struct SessionContext;

// Port and speed from the command line (-P, -B), opens the console, names
// the program, writes the log-on trace line. Fatal error 5 when the console
// cannot be opened (does not return then).
bool OpenConsole(SessionContext& ctx);
}  // namespace vtvr
