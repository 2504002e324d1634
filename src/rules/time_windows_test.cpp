/*
 * Checks the call-back windows by setting a fake clock, building a mask and asking
 * IsCallBackBlocked for its verdict. The fixture starts with no INI loaded, so tests that skip
 * LoadIni see weekday bits alone, while the others write a VTVR.INI into the fake file system
 * first. Masks start from one fill byte and have a single slot changed, which ties a wrong verdict
 * to that slot.
 */
#include "rules/time_windows.h"

#include "config/ini_file.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

DateTime At(int year, int month, int day, int hour, int minute, int second) {
  DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

class TimeWindowTest : public ::testing::Test {
 protected:
  TimeWindowTest() : ctx(env.env()) {}

  void LoadIni(std::string_view text) {
    env.WriteFile("VTVR.INI", text);
    // The file must be written first, since Load reads it from the fake file system.
    ctx.ini = IniFile::Load(env.fs, env.screen, "VTVR.INI", 0x11);
    ASSERT_TRUE(ctx.ini);
  }

  bool BlockedAt(const DateTime& t, const TimeSlotMask& mask) {
    env.clock.Set(t);
    return IsCallBackBlocked(ctx, mask);
  }

  static TimeSlotMask Mask(std::uint8_t fill) {
    TimeSlotMask m;
    m.fill(fill);
    return m;
  }

  // Declared before ctx, because members are built in declaration order and ctx takes env.env().
  TestEnv env;
  SessionContext ctx;
};

// 15 March 2024 is a Friday.
TEST_F(TimeWindowTest, HalfHourSlotBoundaries) {
  struct Case {
    int hour, minute, second;
    int allowedSlot;
    bool blocked;
  };
  const Case cases[] = {
      {0, 0, 0, 0, false},     {0, 0, 0, 1, true},      {0, 29, 59, 0, false},
      {0, 30, 0, 0, true},     {23, 59, 59, 47, false}, {23, 59, 59, 46, true},
      {23, 30, 0, 47, false},  {12, 29, 59, 24, false}, {12, 29, 59, 25, true},
      {12, 30, 0, 25, false},  {12, 30, 0, 24, true},   {12, 0, 0, 24, false},
      {11, 59, 59, 24, true},
  };
  for (const auto& c : cases) {
    TimeSlotMask mask = Mask(0);
    // 0xFF allows every weekday and holidays, leaving the slot index to decide: 12:29:59 lies in
    // slot 24, so opening only slot 25 blocks.
    mask[static_cast<std::size_t>(c.allowedSlot)] = 0xFF;
    EXPECT_EQ(BlockedAt(At(2024, 3, 15, c.hour, c.minute, c.second), mask), c.blocked)
        << c.hour << ":" << c.minute << ":" << c.second << " slot " << c.allowedSlot;
  }
}

TEST_F(TimeWindowTest, WeekdayBitOfTheCurrentSlotDecides) {
  // 10..16 March 2024: Sunday to Saturday.
  for (int weekday = 0; weekday < 7; ++weekday) {
    const DateTime t = At(2024, 3, 10 + weekday, 9, 45, 0);
    TimeSlotMask only = Mask(0);
    // 9:45 falls in slot 19 (9 * 2 + 1). For weekday 3 this byte is 0x08 and the inverted one
    // below is 0xF7.
    only[19] = static_cast<std::uint8_t>(1u << weekday);
    TimeSlotMask allBut = Mask(0xFF);
    allBut[19] = static_cast<std::uint8_t>(~(1u << weekday));
    EXPECT_FALSE(BlockedAt(t, only)) << "weekday " << weekday;
    EXPECT_TRUE(BlockedAt(t, allBut)) << "weekday " << weekday;
  }
}

TEST_F(TimeWindowTest, DefaultMaskNeverBlocks) {
  LoadIni("[Holidays]\n12/25\n");
  for (const DateTime& t : {At(2024, 3, 15, 0, 0, 0), At(2024, 3, 16, 23, 59, 59),
                            At(2024, 12, 25, 12, 30, 0)}) {
    // 12/25 is listed, so its pass depends on bit 7 being set in the default mask as well.
    EXPECT_FALSE(BlockedAt(t, ConfigRecord::AllSlots()));
  }
}

TEST_F(TimeWindowTest, OnAListedHolidayBit7AloneDecides) {
  LoadIni(
      "[Holidays]\n"
      "01/01 New Year\n"
      "1/5 written without leading zeros\n"
      "07/0\n"
      "12/25 Christmas ; a remark\n"
      "[Other]\n"
      "03/15\n");
  struct Case {
    DateTime when;
    std::uint8_t slotByte;
    bool blocked;
  };
  const Case cases[] = {
      {At(2024, 12, 25, 8, 0, 0), 0x7F, true},   // holiday, every weekday allowed, bit 7 clear
      {At(2024, 12, 25, 8, 0, 0), 0x80, false},  // holiday, no weekday, bit 7 set
      {At(2024, 1, 1, 8, 0, 0), 0x80, false},
      {At(2024, 3, 15, 8, 0, 0), 0x7F, false},   // not a holiday: bit 7 ignored
      {At(2024, 3, 15, 8, 0, 0), 0x80, true},    // a line in another section is no holiday
      {At(2024, 1, 5, 8, 0, 0), 0x80, true},     // "1/5" is not 5 January
      {At(2024, 7, 1, 8, 0, 0), 0x80, true},     // a line shorter than five never matches
  };
  for (const auto& c : cases) {
    TimeSlotMask mask = Mask(0);
    // All cases run at 8:00, which is slot 16.
    mask[16] = c.slotByte;
    EXPECT_EQ(BlockedAt(c.when, mask), c.blocked)
        << MonthDaySlash(c.when) << " byte " << int(c.slotByte);
  }
}

TEST_F(TimeWindowTest, EveryCallSeesTheHolidaysFromTheFirstLine) {
  LoadIni("[Holidays]\n07/04\n12/25\n");
  TimeSlotMask holidaysOnly = Mask(0x80);
  // The long-distance window and then the local one, as the flow asks.
  for (int call = 0; call < 3; ++call) {
    // 07/04 is the first entry and 12/25 the second, so a walk that resumed after the previous
    // match would miss 07/04 in the next round, and 0x80 alone would then block.
    EXPECT_FALSE(BlockedAt(At(2024, 7, 4, 10, 0, 0), holidaysOnly)) << "call " << call;
    EXPECT_FALSE(BlockedAt(At(2024, 12, 25, 10, 0, 0), holidaysOnly)) << "call " << call;
  }
}

}  // namespace
}  // namespace vtvr
