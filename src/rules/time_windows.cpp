/*
 * Turns the clock's time into a half-hour slot and a weekday bit, then lets a matching holiday
 * line replace the weekday's verdict.
 */
#include "rules/time_windows.h"

#include "platform/clock.h"
#include "rules/ini_walk.h"
#include "shared/session_context.h"

namespace vtvr {

namespace {
constexpr std::uint8_t kHolidayBit = 0x80;
}  // namespace

bool IsCallBackBlocked(SessionContext& ctx, const TimeSlotMask& mask) {
  const DateTime now = ctx.env.clock.Now();
  int slot = TimeSlotOf(now.hour, now.minute, now.second);
  // The slot indexes the mask, so it is held within 0..47.
  if (slot < 0) slot = 0;
  if (slot > 47) slot = 47;
  const std::uint8_t bits = mask[static_cast<std::size_t>(slot)];
  const int weekday = Weekday(DayNumber(now));
  bool blocked = (bits & (1u << weekday)) == 0;

  const std::string today = MonthDaySlash(now);
  std::string line;
  if (rules_detail::FindInSection(ctx, "Holidays", line, [&](const std::string& l) {
        return l.size() >= 5 && std::string_view(l).substr(0, 5) == today;
      })) {
    // Assigned, not combined: 0x7F blocks on a listed date whatever the weekday.
    blocked = (bits & kHolidayBit) == 0;
  }
  return blocked;
}

}  // namespace vtvr
