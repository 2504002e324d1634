#pragma once
// The call-back validation of one session: qualification, the dial string
// and access code, hang-up, the call-back, the caller's second log-on and,
// on success, the new security level with its logs and notes.
#include "config/config_record.h"

#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// Runs once per session when the main menu asked for the call-back. The
// outcome is left in the door information and the session state; the
// session flow then ends the door after the console's ExitRequest.
void ValidateCaller(SessionContext& ctx);

// Keeps only the characters of a phone number: digits and "-". Whatever the
// door information or VTVR.LST holds, nothing else of a number ever reaches
// a dial command.
std::string DialableCharacters(std::string_view number);

// The string handed to the dialer (at most 14 characters): the number with
// the own area code removed (unless long distance with DialOwnAreaCodeLd),
// then LdDialPrefix (long distance) or LocalSpecialPrefix in front. Number
// and prefixes pass through DialableCharacters.
std::string BuildDialNumber(const ConfigRecord& config, std::string_view phoneNumber,
                            bool longDistance, bool localSpecial);

// True when the dial string, after the settings' prefix that BuildDialNumber
// put in front (LdDialPrefix long distance, LocalSpecialPrefix for a
// [LocalSpecial] number) and a long-distance 1, begins with 0 or 1 or a
// service code (N11: 211 ... 911), or has fewer than three digits: such a
// string reaches an operator or a service, not a caller, and is never sent.
bool DialsAServiceCode(const ConfigRecord& config, std::string_view dialNumber, bool longDistance,
                       bool localSpecial);

// A fresh access code: with AccessCodeFromList a [Codes] line (the
// generated form when the section is empty), else "S" and 7 capital letters
// drawn from the system's random source.
std::string MakeAccessCode(SessionContext& ctx);

}  // namespace vtvr
