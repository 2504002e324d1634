#pragma once
// The ways a run ends because something went wrong: a fatal error (its text,
// then door close) and a run-time input/output error (its line, no close).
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
[[noreturn]] void FatalError(SessionContext& ctx, std::uint8_t code, std::string_view detail = {});

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int errorNumber);

// The run-time input/output check: a line on the local screen naming the
// file and the error, also traced (unless the trace itself is what failed),
// then the program ends with the error number as its exit code (throws
// DoorExit). Door close does not run on this path; the node's trace file
// is merged into VTVR.LOG by the node's next run.
[[noreturn]] void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName);

// The local line RunTimeIoError writes.
std::string RunTimeIoErrorText(int errorNumber, std::string_view fileName);

}  // namespace vtvr
