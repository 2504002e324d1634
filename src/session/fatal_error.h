#pragma once
// A fatal error: the way a run ends when something went wrong that the door
// cannot go on from (its text, then door close). Its codes are exit codes.
#include "logs/run_time_error.h"
#include "shared/exit_codes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// The [Errors] keys of codes 1..12, by position. Code 13 has a built-in text.
inline constexpr std::string_view kErrorKeys =
    "KeyTime|OutOfT|BadPh|CarrierL|BadComm|NoSetu|NoDoorF|BadDoorF|NoUserF|NoSF|NoEx|NoCon";
inline constexpr std::string_view kIniMissingText = "VTVR.INI file missing.";

// Shows the [Errors] text of `code` in red (to the caller and then hanging
// up for codes 1 and 2, on the local screen otherwise), traces it, beeps,
// sets LastOutcome, runs the steps of DoorClose (session/door_close.h) and
// ends the program with exit code `code` (throws DoorExit). A run-time input/output error inside this path
// (a trace or log write that fails) is reported on the local screen and the
// remaining steps still run; the exit code stays `code`.
// `detail` says what was tried and why it failed (the file or device and
// the system's reason); it goes, after the text, to the local screen as a
// "\xFE " line and into the trace, never to the caller.
// The one thing the sysop can do about a fatal error, shown after its text
// (and the detail) as a line of its own, "\xFE To do: " + this, and traced;
// "" for the errors that are the caller's (time, carrier, phone number).
std::string FatalErrorHint(SessionContext& ctx, std::uint8_t code);

[[noreturn]] void FatalError(SessionContext& ctx, std::uint8_t code, std::string_view detail = {});

}  // namespace vtvr
