#include "host/level_update.h"

#include "host/user_file.h"
#include "platform/clock.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {
constexpr int kFirstPackedYear = 1980;
constexpr int kLastPackedYear = 2107;  // 7 bits of years from 1980
}  // namespace

std::uint32_t PackedExpiration(std::int32_t dayNumber) {
  const std::int32_t first = DayNumber(kFirstPackedYear, 1, 1);
  const std::int32_t last = DayNumber(kLastPackedYear, 12, 31);
  if (dayNumber < first) dayNumber = first;
  if (dayNumber > last) dayNumber = last;
  int year = 0, month = 0, day = 0;
  DateOfDayNumber(dayNumber, year, month, day);
  auto packedDate = static_cast<std::uint32_t>((year - kFirstPackedYear) * 512 + month * 32 + day);
  return packedDate << 16;  // time 00:00:00
}

bool UpdateUserRecord(SessionContext& ctx) {
  if (!CallerRecordKnown(ctx)) return false;  // the level goes back with the door information only
  const ConfigRecord& cfg = ctx.config;
  ctx.env.screen.WriteLine("\xFE Modifying " + UserFilePath(ctx));

  // The changes go into the record as read under its lock, so that what the
  // host wrote into it meanwhile stays.
  RewriteUserRecord(ctx, ctx.door.UserRecordNo, [&](UserRecord& record) {
    // A validation never lowers a level (the record's 16 signed bits).
    const auto validated = static_cast<std::int16_t>(cfg.ValidatedSecurity);
    if (validated > record.SecurityLevel) record.SecurityLevel = validated;
    if (cfg.SetExpiration) {
      // The setting is a word holding a signed count of days, so that an
      // expiration can lie in the past.
      auto days = static_cast<std::int16_t>(cfg.ExpirationDays);
      record.Expiration = PackedExpiration(DayNumber(ctx.env.clock.Now()) + days);
    }
  });

  // The host's memory-resident copy of the record would get the expiration
  // and the conference bytes here. A Linux process cannot reach another
  // program's memory, so the search for that copy always finds nothing and
  // nothing is changed or shown; the host takes the new level from the door
  // information written back at door close and the rest from the user file.
  return true;
}

}  // namespace vtvr
