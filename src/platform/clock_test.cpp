#include "platform/clock.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

struct KnownDay {
  int year, month, day;
  std::int32_t number;
  int weekday;  // 0 = Sunday
};

TEST(DayNumberTest, KnownDatesBothWays) {
  const KnownDay days[] = {
      {1600, 1, 1, 0, 6},         {1600, 3, 1, 60, 3},       {1599, 12, 31, -1, 5},
      {1599, 12, 25, -7, 6},      {1599, 1, 1, -365, 5},     {1583, 10, 15, -5922, 6},
      {1, 1, 1, -584022, 1},      {1900, 2, 28, 109631, 3},  {1900, 3, 1, 109632, 4},
      {1999, 12, 31, 146096, 5},  {2000, 3, 1, 146157, 3},   {2024, 2, 29, 154922, 4},
  };
  for (const KnownDay& k : days) {
    SCOPED_TRACE(std::to_string(k.year) + "-" + std::to_string(k.month) + "-" + std::to_string(k.day));
    EXPECT_EQ(DayNumber(k.year, k.month, k.day), k.number);
    EXPECT_EQ(Weekday(k.number), k.weekday);
    int y = 0, m = 0, d = 0;
    DateOfDayNumber(k.number, y, m, d);
    EXPECT_EQ(y, k.year);
    EXPECT_EQ(m, k.month);
    EXPECT_EQ(d, k.day);
  }
}

TEST(DayNumberTest, AddingDaysCrossesLeapYearsAndCenturies) {
  int y = 0, m = 0, d = 0;
  DateOfDayNumber(DayNumber(1999, 12, 31) + 365, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20001230);

  // Every day from 1500 to 2500 converts back to itself and follows the
  // day before it.
  int py = 0, pm = 0, pd = 0;
  DateOfDayNumber(DayNumber(1500, 1, 1) - 1, py, pm, pd);
  for (std::int32_t n = DayNumber(1500, 1, 1); n <= DayNumber(2500, 12, 31); ++n) {
    DateOfDayNumber(n, y, m, d);
    ASSERT_EQ(DayNumber(y, m, d), n);
    const bool nextDay = (y == py && m == pm && d == pd + 1);
    const bool nextMonth = (y == py && m == pm + 1 && d == 1);
    const bool nextYear = (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << y << "-" << m << "-" << d;
    py = y;
    pm = m;
    pd = d;
  }
}

TEST(DayNumberTest, OutOfRangeMonthAndDayCarryOver) {
  EXPECT_EQ(DayNumber(2000, 13, 1), DayNumber(2001, 1, 1));
  EXPECT_EQ(DayNumber(2000, 0, 1), DayNumber(1999, 12, 1));
  EXPECT_EQ(DayNumber(2001, 2, 29), DayNumber(2001, 3, 1));
}

TEST(PictureTest, TwoDigitFields) {
  const DateTime t{2007, 3, 9, 8, 5, 4, 0};
  EXPECT_EQ(TimeText(t), "08:05:04");
  EXPECT_EQ(DateText(t), "03-09-07");
  EXPECT_EQ(MonthDaySlash(t), "03/09");
  EXPECT_EQ(MonthDayDash(t), "03-09");
  EXPECT_EQ(DateText(DateTime{1999, 12, 31}), "12-31-99");
  EXPECT_EQ(DateText(DateTime{2000, 1, 1}), "01-01-00");
}

TEST(TicksTest, Conversions) {
  EXPECT_EQ(SecondsToTicks(10), 182u);  // 16750 / 92 = 182.07
  EXPECT_EQ(SecondsToTicks(1), 18u);
  EXPECT_EQ(SecondsToTicks(0), 0u);
  EXPECT_EQ(SecondsToTicks(-3), 0u);
  EXPECT_NEAR(TicksToSeconds(182), 9.996, 0.001);
  EXPECT_NEAR(TicksToSeconds(SecondsToTicks(60)), 60, 0.06);
}

TEST(TicksTest, TicksOfDayStayBelowADayAndRiseSteadily) {
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 12, 0, 0, 0}), kTicksPerDay / 2);
  const std::uint32_t last = TicksOfDay(DateTime{2000, 1, 1, 23, 59, 59, 99});
  EXPECT_LT(last, kTicksPerDay);
  EXPECT_GT(last, kTicksPerDay - 2);
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 0, 1, 0, 0}), 1092u);  // 60 s x 18.2065
}

TEST(TicksTest, ElapsedCountsTheWrapAtMidnight) {
  EXPECT_EQ(TicksElapsed(100, 282), 182u);
  EXPECT_EQ(TicksElapsed(kTicksPerDay - 10, 5), 15u);
  const std::uint32_t before = TicksOfDay(DateTime{2000, 1, 1, 23, 59, 55, 0});
  const std::uint32_t after = TicksOfDay(DateTime{2000, 1, 2, 0, 0, 5, 0});
  EXPECT_NEAR(TicksElapsed(before, after), SecondsToTicks(10), 1);  // each end truncated
}

TEST(FakeClockTest, DelayAdvancesTimeAcrossMidnightAndCountsIt) {
  FakeClock clock(DateTime{1999, 12, 31, 23, 59, 58, 0});
  Delay(clock, 2.5, false);
  const DateTime t = clock.Now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
  Delay(clock, 5.0, true);
  EXPECT_DOUBLE_EQ(clock.TotalSlept(), 7.5);
  EXPECT_EQ(clock.SleepCalls(), 2);
  clock.Advance(60);
  EXPECT_EQ(clock.Now().minute, 1);
  EXPECT_DOUBLE_EQ(clock.TotalSlept(), 7.5);
}

}  // namespace
}  // namespace vtvr
