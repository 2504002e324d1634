/*
 * Checks the settings screen by setting a fake clock to a chosen Wednesday, filling the
 * configuration and comparing what ShowSettings sends to the session. The configuration is set
 * before the session is opened. The sessions built with true are expected to give CR LF line ends,
 * the plain one LF and UTF-8.
 */
#include "console/settings_display.h"

#include "support/menu_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr {
namespace {

using test::MenuSession;

// An hour takes two columns, so both headings are 48 wide: 20 characters before the first 1 put
// hour 10 at column 20, which is slot 20.
constexpr const char* kTensRow = "  ( Time of day )   1 1 1 1 1 1 1 1 1 1 2 2 2 2 ";
constexpr const char* kUnitsRow = "0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 ";
constexpr const char* kLegend = "\"*\" denotes valid times to call-back, \"^\" denotes current time slot.";

// Every line gets its CR LF, the last one too, so the result can be compared with the whole
// output.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Wednesday 3 January 2024 (weekday 3).
DateTime Wednesday(int hour, int minute) { return DateTime{2024, 1, 3, hour, minute, 0, 0}; }

TEST(SettingsDisplay, ShowsTodaysRowsWithTheCaretUnderTheCurrentHalfHour) {
  MenuSession s(true);
  s.t.clock.Set(Wednesday(9, 40));  // half hour 19
  s.ctx.config.CallBackAttempts = 4;
  s.ctx.config.LdValidation = true;
  // Long distance: Wednesdays 08:00-18:00 only; Tuesday allowed all day, so
  // a wrong weekday bit would show.
  s.ctx.config.LdCallBackTimes.fill(0x04);
  // Slot 16 starts at 08:00 and slot 35 at 17:30, so the last allowed half hour ends at 18:00.
  // 0x08 is 1 shifted by weekday 3.
  for (std::size_t i = 16; i < 36; ++i) s.ctx.config.LdCallBackTimes[i] = 0x08;
  s.ctx.config.LocalCallBackTimes.fill(0xFF);
  s.Open();
  ShowSettings(s.ctx);

  // 16 blanks, 20 stars and 12 blanks make up the 48 columns; the blanks come from the 0x04 slots,
  // which allow another day only.
  const std::string ldRow = std::string(16, ' ') + std::string(20, '*') + std::string(12, ' ');
  EXPECT_EQ(s.Output(), Joined({
                            "",
                            "Current settings:",
                            "  4 call-back attempts will be made.",
                            "  Long distance validation enabled",
                            "",
                            kTensRow,
                            kUnitsRow,
                            ldRow + "  Long distance call back times",
                            std::string(48, '*') + "  Local call back times",
                            std::string(19, ' ') + "^",
                            kLegend,
                        }));
}

TEST(SettingsDisplay, LongDistanceOffDropsItsRowAndSaysNot) {
  // The blanks are the expected slot number. 23:45 and 00:10 cover both ends of the row, and 11:59
  // and 12:00 the step from slot 23 to 24.
  struct Case {
    int hour, minute;
    std::size_t blanks;
  } cases[] = {{23, 45, 47}, {0, 10, 0}, {12, 0, 24}, {11, 59, 23}};
  for (const Case& c : cases) {
    MenuSession s(true);
    s.t.clock.Set(Wednesday(c.hour, c.minute));
    s.ctx.config.LdValidation = false;
    s.ctx.config.LocalCallBackTimes.fill(0);
    s.ctx.config.LocalCallBackTimes[0] = 0x08;
    // 0xF7 has all bits but 0x08, so the last column must stay blank although the slot is not
    // zero.
    s.ctx.config.LocalCallBackTimes[47] = 0xF7;  // every day but Wednesday
    s.Open();
    ShowSettings(s.ctx);
    std::string out = s.Output();
    EXPECT_NE(out.find("  Long distance validation NOT enabled\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Long distance call back times"), std::string::npos);
    // The searched text starts with a line end and runs through the legend, so it also proves that
    // the local row begins at column 0 and the caret line follows it directly.
    EXPECT_NE(out.find("\r\n*" + std::string(47, ' ') + "  Local call back times\r\n" +
                       std::string(c.blanks, ' ') + "^\r\n" + kLegend + "\r\n"),
              std::string::npos)
        << c.hour << ":" << c.minute << "\n" << out;
  }
}

TEST(SettingsDisplay, DebugLineShowsTheStoredInitStringAndLevels) {
  MenuSession s;
  s.t.clock.Set(Wednesday(10, 0));
  s.ctx.config.ModemInitString = "ATZ&F";
  // A different text in the session state shows that the debug line prints the configuration's
  // string and not this one.
  s.ctx.state.ModemInit = "AT&F1 from the node section";
  s.ctx.config.MinSecurity = 10;
  s.ctx.config.MaxSecurity = 15;
  s.ctx.config.ValidatedSecurity = 20;
  s.Open();
  ShowSettings(s.ctx);
  // The same session is shown first without and then with DebugMode, so the flag alone brings the
  // block in.
  EXPECT_EQ(s.Output().find("Debug Information"), std::string::npos);

  s.ctx.state.DebugMode = true;
  ShowSettings(s.ctx);
  std::string out = s.Output();
  // The 0xFE byte written by ShowSettings is expected here as the three UTF-8 bytes of a black
  // square.
  EXPECT_NE(out.find(std::string(kLegend) + "\n\xE2\x96\xA0 Debug Information:\nATZ&F 10 15 20\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace vtvr
