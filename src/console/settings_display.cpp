/*
 * Prints the caller's call-back settings as a grid of 48 columns, one for each half hour of the
 * day. The clock is read once, and that reading gives both the weekday bit used to test the time
 * masks and the column of the caret. The hour headings, the mask rows and the caret line all start
 * at column 0, so a change to the width of one must be made to all.
 */
#include "console/settings_display.h"

#include "config/config_record.h"
#include "console/door_console.h"
#include "platform/clock.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

// One character per half hour: "*" where the mask allows today's weekday.
void WriteSlotRow(DoorConsole& console, const TimeSlotMask& mask, int weekday, std::string_view label) {
  // Bit n of a slot stands for weekday n: on weekday 3 the bit is 0x08, so a slot of 0x0C gives a
  // star and 0x04 a blank.
  const auto bit = static_cast<std::uint8_t>(1u << weekday);
  for (std::uint8_t slot : mask) console.Write((slot & bit) != 0 ? "*" : " ");
  console.WriteLine(label);
}

}  // namespace

void ShowSettings(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;
  const ConfigRecord& config = ctx.config;
  const bool longDistance = LongDistanceCallBackEnabled(config);

  const DateTime now = ctx.env.clock.Now();
  const int weekday = Weekday(DayNumber(now));
  int slot = TimeSlotOf(now.hour, now.minute, now.second);
  // The clamp keeps the caret under the 48 columns; a negative slot would otherwise become a huge
  // string length in the cast below.
  if (slot < 0) slot = 0;
  if (slot > 47) slot = 47;

  console.WriteLine("");
  console.WriteLine("Current settings:");
  console.WriteLine("  " + std::to_string(config.CallBackAttempts) + " call-back attempts will be made.");
  console.WriteLine(std::string("  Long distance validation ") + (longDistance ? "" : "NOT ") + "enabled");
  console.WriteLine("");
  console.WriteLine("  ( Time of day )   1 1 1 1 1 1 1 1 1 1 2 2 2 2 ");
  console.WriteLine("0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 ");
  if (longDistance) WriteSlotRow(console, config.LdCallBackTimes, weekday, "  Long distance call back times");
  WriteSlotRow(console, config.LocalCallBackTimes, weekday, "  Local call back times");
  // As many blanks as the slot number put the caret in its column: 09:40 is slot 19, so 19 blanks
  // come first.
  console.WriteLine(std::string(static_cast<std::size_t>(slot), ' ') + "^");
  console.WriteLine("\"*\" denotes valid times to call-back, \"^\" denotes current time slot.");
  if (ctx.state.DebugMode) {
    console.WriteLine("\xFE Debug Information:");
    console.WriteLine(config.ModemInitString.str() + " " + std::to_string(config.MinSecurity) + " " +
                      std::to_string(config.MaxSecurity) + " " + std::to_string(config.ValidatedSecurity));
  }
}

}  // namespace vtvr
