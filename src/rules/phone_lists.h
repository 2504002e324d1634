#pragma once
// The phone lists consulted before a call-back: pre-validated numbers
// ([PreValidated], VTVR.OK, the caller-ID file), numbers never to validate
// ([DoNotValidate], VTVR.BAD) and duplicates of another validated user's
// number (VTVR.IDX, VTVR.VAL, the host user file, with [AllowDuplicate] as
// exceptions). All compare against door.PhoneNumber.
#include "session/exit_codes.h"  // kExitNoReaderMemory: a list file's reader got no buffer
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// True when a line of the text file matches the caller's number as a number
// pattern; `line` gets the matching line, otherwise a single blank. A missing
// file is an empty list. `maxLineLength` cuts each line before the test.
bool ScanListFile(SessionContext& ctx, std::string_view fileName, std::string& line,
                  std::size_t maxLineLength = 255);

// True when the caller's number is pre-validated. A matching line's second
// word (password) must equal the caller's password without regard to case;
// its third word, when a level, replaces ValidatedSecurity for the session.
// Without a list match the caller-ID file (CallerIdFile) is searched for the
// number with or without dashes (ReasonCode 28).
bool IsPreValidated(SessionContext& ctx);

// True when the number is on [DoNotValidate] or in VTVR.BAD.
bool IsDoNotValidate(SessionContext& ctx);

// True when another validated user has the caller's number. Reports
// ReasonCodes 9 (AllowDup), 17 (ScanVal) and 18 (ScanDup). The scan of the
// user file shows its progress to the caller in one line that rewrites
// itself after a carriage return whenever its figure changes.
bool IsDuplicateNumber(SessionContext& ctx);

// The scan's progress line: "(   %) Scanning" before the first figure
// (`percent` < 0), then "( 40%) Scanning".
std::string ScanProgressText(std::int64_t percent);

}  // namespace vtvr
