#pragma once
// Every exit code the door hands back to the BBS, in one place (the table is
// in docs/configuration.md, [Host] ResultExitCodes).
//
//   0        normal end, help text shown, setup editor run
//   1        VTVR.DAT of an older layout
//   1..13    a fatal error: its ErrorCode (below; FatalError in
//            session/fatal_error.h)
//   14       no memory for a list file's reader
//   errno    a run-time input/output error: the operating system's error
//            number (1..133 on Linux)
//   200..205 the normal ends, with [Host] ResultExitCodes=yes (below)
//   255      a failure the door has no number for
// and those of vtvrcfg (at the end).
#include <cstdint>

namespace vtvr {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitOldConfig = 1;
inline constexpr int kExitNoReaderMemory = 14;
inline constexpr int kExitUnexpectedFailure = 255;

// The fatal errors; a fatal error's exit code is its number.
enum ErrorCode : std::uint8_t {
  kErrorKeyTime = 1,
  kErrorOutOfTime = 2,
  kErrorBadPhone = 3,
  kErrorCarrierLost = 4,
  kErrorBadComm = 5,
  kErrorNoSetup = 6,
  kErrorNoDoorFile = 7,
  kErrorBadDoorFile = 8,
  kErrorNoUserFile = 9,
  kErrorIniMissing = 13,
};

// How a session that ended normally came out, for ResultExitCodes.
enum class SessionResult : std::uint8_t {
  kValidated,     // called back and raised to the validated level
  kPreValidated,  // raised without a call-back (a pre-validated number)
  kNotValidated,  // called back (or tried to) without raising the level
  kNotQualified,  // the qualification refused the call-back
  kQuit,          // the caller left before the call-back (menu, CallAny, abort)
  // Validated or pre-validated, but the new level reached the BBS by no way
  // it reads (no door file written back, no user record, no ValidatedCommand
  // that succeeded): the sysop raises it by hand.
  kVerifiedNotRaised,
};

// The level was granted: the session counts as a validation whatever the
// caller's line does after it.
constexpr bool IsGrant(SessionResult result) {
  return result == SessionResult::kValidated || result == SessionResult::kPreValidated ||
         result == SessionResult::kVerifiedNotRaised;
}

inline constexpr int kExitValidated = 200;
inline constexpr int kExitPreValidated = 201;
inline constexpr int kExitNotValidated = 202;
inline constexpr int kExitNotQualified = 203;
inline constexpr int kExitQuit = 204;
inline constexpr int kExitVerifiedNotRaised = 205;

// The largest error number Linux defines (EHWPOISON); a run-time error exits
// with one of 1..kLastErrorNumber. Shells report a death by signal n as
// 128 + n (up to 192), so the result codes lie above both.
inline constexpr int kLastErrorNumber = 133;
inline constexpr int kLastSignalStatus = 128 + 64;
static_assert(kExitValidated > kLastSignalStatus && kExitVerifiedNotRaised < kExitUnexpectedFailure,
              "result exit codes must not meet a fatal, error-number or signal status");

constexpr int ResultExitCode(SessionResult result) {
  switch (result) {
    case SessionResult::kValidated: return kExitValidated;
    case SessionResult::kPreValidated: return kExitPreValidated;
    case SessionResult::kNotValidated: return kExitNotValidated;
    case SessionResult::kNotQualified: return kExitNotQualified;
    case SessionResult::kQuit: return kExitQuit;
    case SessionResult::kVerifiedNotRaised: return kExitVerifiedNotRaised;
  }
  return kExitNormal;
}

// vtvrcfg: done; a file missing, unreadable, too short or not written; a
// bad command line, name or value (nothing is changed); nothing to revoke,
// reset or unblock (nothing is changed).
inline constexpr int kConfigToolDone = 0;
inline constexpr int kConfigToolFileFailed = 1;
inline constexpr int kConfigToolBadCommandLine = 2;
inline constexpr int kConfigToolNothingFound = 3;

}  // namespace vtvr
