#pragma once
// The two ways a run ends because something went wrong.
#include <cstdint>
#include <string_view>

namespace vtvr {

struct SessionContext;

// Shows and logs the [Errors] text of `code`, closes the door and ends the
// program with exit code `code` (throws DoorExit).
[[noreturn]] void FatalError(SessionContext& ctx, std::uint8_t code);

// The run-time input/output check: a line on the local screen naming the
// file and the error, then the program ends with the error number as its
// exit code. Door close does not run on this path.
[[noreturn]] void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName);

}  // namespace vtvr
