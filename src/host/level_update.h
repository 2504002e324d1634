#pragma once
// Makes a validated caller's new security level (and, when configured, the
// expiration date) permanent in the host's user file.
#include <cstdint>

namespace vtvr {

struct SessionContext;

// The expiration value for a day number (days from 1 January 1600): the DOS
// packed date in the upper 16 bits ((year - 1980) * 512 + month * 32 + day),
// time 00:00:00 in the lower. The packed form holds the years 1980..2107: an
// earlier day gives 1 January 1980, a later one 31 December 2107.
std::uint32_t PackedExpiration(std::int32_t dayNumber);

// "■ Modifying " + the user file's path on the local screen, then the
// caller's record (UserRecordNo), as read under its lock, is given
// ValidatedSecurity (unless its level is higher already: a validation never
// lowers one) and, with SetExpiration, the expiration of today +
// ExpirationDays (taken as a signed 16-bit count), and rewritten. Nothing
// with [Host] UserFile=none, or when the door information names no record.
// True when the record was rewritten.
bool UpdateUserRecord(SessionContext& ctx);

}  // namespace vtvr
