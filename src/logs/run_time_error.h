#pragma once
// A run-time input/output error: a file the door cannot read or write ends
// the run with the error number, named on the local screen and in the trace.
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int errorNumber);

// The run-time input/output check: a line on the local screen naming the
// file and the error, also traced (unless the trace itself is what failed),
// then the program ends with the error number as its exit code (throws
// DoorExit). Door close does not run on this path, but the node's trace is
// merged into VTVR.LOG (MergeTraceLog); when the trace or VTVR.LOG is the
// file that failed, the node's next run merges it.
[[noreturn]] void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName);

// The local line RunTimeIoError writes.
std::string RunTimeIoErrorText(int errorNumber, std::string_view fileName);

}  // namespace vtvr
