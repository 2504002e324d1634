/*
 * Checks calendar arithmetic, text formats, tick conversion and the blocking wait. The date tests
 * go from date to day number and back, and the tick tests cover truncation and the wrap at
 * midnight. The wait tests run WaitForInput on SystemClock with real pipes and a typing thread,
 * then on FakeClock with input due at a simulated time. PipeSource can end a wait through its
 * descriptor or its buffered flag, TimedSource only through HasInput.
 */
#include "platform/clock.h"

#include "platform/system_clock.h"
#include "support/fakes.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

struct KnownDay {
  int year, month, day;
  std::int32_t number;
  int weekday;  // 0 = Sunday
};

// The negative numbers catch a plain C++ remainder in Weekday: for -7, (-7 + 6) % 7 is -1, while
// Saturday, 6, is expected. 1900 steps from 28 February straight to 1 March, but 1600 has a 29
// February (31 + 29 = 60).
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
  // 2000 has 366 days, so 365 days after 31 December 1999 falls one short of the year's end.
  DateOfDayNumber(DayNumber(1999, 12, 31) + 365, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20001230);

  // Every day from 1500 to 2500 converts back to itself and follows the
  // day before it.
  int py = 0, pm = 0, pd = 0;
  // Starts the "previous day" at 31 December 1499, so that the first pass of the loop has
  // something to follow.
  DateOfDayNumber(DayNumber(1500, 1, 1) - 1, py, pm, pd);
  for (std::int32_t n = DayNumber(1500, 1, 1); n <= DayNumber(2500, 12, 31); ++n) {
    DateOfDayNumber(n, y, m, d);
    // ASSERT rather than EXPECT: one wrong day ends the test instead of repeating the failure over
    // some 365,000 days.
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
  // 1675 / 92 is 18.2; the fraction is dropped, not rounded.
  EXPECT_EQ(SecondsToTicks(1), 18u);
  EXPECT_EQ(SecondsToTicks(0), 0u);
  EXPECT_EQ(SecondsToTicks(-3), 0u);
  EXPECT_NEAR(TicksToSeconds(182), 9.996, 0.001);
  // 60 s is 1092.39 ticks, cut to 1092, which is 59.98 s. A round trip loses less than one tick
  // (0.055 s), hence the tolerance.
  EXPECT_NEAR(TicksToSeconds(SecondsToTicks(60)), 60, 0.06);
}

TEST(TicksTest, TicksOfDayStayBelowADayAndRiseSteadily) {
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 0, 0, 0, 0}), 0u);
  // Exactly 786520. Noon through SecondsToTicks would be 43200 x 1675 / 92 = 786521, so the time
  // of day has to be scaled to kTicksPerDay instead.
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 12, 0, 0, 0}), kTicksPerDay / 2);
  const std::uint32_t last = TicksOfDay(DateTime{2000, 1, 1, 23, 59, 59, 99});
  EXPECT_LT(last, kTicksPerDay);
  // Together with the check above this leaves only 1573039, the last tick of the day.
  EXPECT_GT(last, kTicksPerDay - 2);
  EXPECT_EQ(TicksOfDay(DateTime{2000, 1, 1, 0, 1, 0, 0}), 1092u);  // 60 s x 18.2065
}

TEST(TicksTest, ElapsedCountsTheWrapAtMidnight) {
  EXPECT_EQ(TicksElapsed(100, 282), 182u);
  // 10 ticks up to midnight and 5 after it.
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
  // 23:59:58 plus 2.5 s is 00:00:00.50.
  EXPECT_EQ(t.hundredths, 50);
  Delay(clock, 5.0, true);
  EXPECT_DOUBLE_EQ(clock.TotalSlept(), 7.5);
  EXPECT_EQ(clock.SleepCalls(), 2);
  clock.Advance(60);
  EXPECT_EQ(clock.Now().minute, 1);
  // Advance moves the time without counting as sleep, so the total is still 2.5 + 5.0.
  EXPECT_DOUBLE_EQ(clock.TotalSlept(), 7.5);
}

// --- The one wait ---

// A source with a descriptor: the read end of a pipe.
class PipeSource : public WaitSource {
 public:
  PipeSource() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int WaitDescriptor() const override { return fds_[0]; }
  // Tells only of the buffered flag: after Put this stays false, and the wait has to notice the
  // byte through the descriptor.
  bool HasInput() override { return buffered; }
  void Put() { EXPECT_EQ(::write(fds_[1], "k", 1), 1); }
  bool buffered = false;

 private:
  int fds_[2];
};

// A source without one, whose input comes at a time of the fake clock.
class TimedSource : public WaitSource {
 public:
  TimedSource(FakeClock& clock, int atSecond) : clock_(clock), at_(atSecond) {}
  int WaitDescriptor() const override { return -1; }
  // Compares just the seconds field, so a source set to 30 has input from :30 to :59 of any
  // minute, and one set to 99 never has any.
  bool HasInput() override { return clock_.Now().second >= at_; }

 private:
  FakeClock& clock_;
  int at_;
};

TEST(WaitForInputTest, SystemClockWakesForInputAtOnceAndOtherwiseAtTheDeadline) {
  SystemClock clock;
  PipeSource quiet, key;
  // The null entry sits before `key`, so skipping it must not end the scan of the list.
  WaitSource* sources[] = {&quiet, nullptr, &key};
  using Steady = std::chrono::steady_clock;

  auto start = Steady::now();
  EXPECT_FALSE(clock.WaitForInput(sources, 0.1));
  EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(100));

  // A key during a long wait ends it within a millisecond or so.
  std::thread typist([&] {
    // Gives the main thread time to be inside the wait before the byte arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    key.Put();
  });
  start = Steady::now();
  EXPECT_TRUE(clock.WaitForInput(sources, 10.0));
  const auto woke = Steady::now() - start;
  // Joined before `typist` goes out of scope; destroying a joinable std::thread ends the program.
  typist.join();
  // The typist may have begun its 50 ms before `start` was taken, so the lower bound allows 5 ms
  // less.
  EXPECT_GE(woke, std::chrono::milliseconds(45));
  EXPECT_LT(woke, std::chrono::milliseconds(500));

  // Input read ahead into the process counts without the descriptor.
  PipeSource ahead;
  // Nothing is written to this pipe, so a wait that looked at descriptors alone would run the full
  // 10 s.
  ahead.buffered = true;
  WaitSource* one[] = {&ahead};
  start = Steady::now();
  EXPECT_TRUE(clock.WaitForInput(one, 10.0));
  EXPECT_LT(Steady::now() - start, std::chrono::milliseconds(100));
}

TEST(WaitForInputTest, FakeClockAdvancesToTheInputOrByTheWholeTime) {
  FakeClock clock(DateTime{2000, 1, 1, 12, 0, 0, 0});
  const auto realStart = std::chrono::steady_clock::now();
  TimedSource late(clock, 30);
  WaitSource* sources[] = {&late};
  EXPECT_TRUE(clock.WaitForInput(sources, 60.0));
  EXPECT_EQ(clock.Now().second, 30);
  EXPECT_EQ(clock.Now().hundredths, 0);
  // Already there: no time passes.
  EXPECT_TRUE(clock.WaitForInput(sources, 60.0));
  EXPECT_EQ(clock.Now().second, 30);

  TimedSource never(clock, 99);
  WaitSource* none[] = {&never};
  // No input comes, so the clock moves by the whole minute, from 12:00:30 to 12:01:30.
  EXPECT_FALSE(clock.WaitForInput(none, 60.0));
  EXPECT_EQ(clock.Now().minute, 1);
  EXPECT_EQ(clock.Now().second, 30);
  // With no sources the wait is a plain sleep.
  EXPECT_FALSE(clock.WaitForInput({}, 2.5));
  // Simulated waiting counts as sleep; the wait that found its input already there added nothing.
  EXPECT_DOUBLE_EQ(clock.TotalSlept(), 30.0 + 60.0 + 2.5);
  // 92.5 simulated seconds must pass without really sleeping.
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vtvr
