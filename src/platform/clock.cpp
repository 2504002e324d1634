/*
 * Converts between calendar dates, day numbers and timer ticks, and formats dates and times as
 * two-digit text. Dates pass through a count of days from 1 March of year 0, which is then shifted
 * so that 1 January 1600 is day 0. Divisions that may meet negative values round down, so dates
 * before that day work too.
 */
#include "platform/clock.h"

#include <cmath>
#include <cstdio>

namespace vtvr {
namespace {

// C++ division rounds toward zero: -1 / 400 is 0, whereas here it is -1, which leaves FloorMod a
// remainder of 399.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Days from 1 March of year 0 (proleptic Gregorian), for any year.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as the end of the year before, so the leap day is the last day of a
  // counted year and shifts no other month.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;                                 // 0..399
  // March is month 0 here. April is month 1, giving (153 + 2) / 5 = 31, the days of March before
  // it.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // 0..365
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // 0..146096
  return era * 146097 + doe;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
  // 400-year era.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

const std::int64_t kDay0 = DaysFromCivil(1600, 1, 1);

std::string TwoDigits(std::int64_t v) {
  char buf[8];
  // Only the last two digits are kept: 1993 becomes 93.
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(FloorMod(v, 100)));
  return buf;
}

}  // namespace

std::int32_t DayNumber(int year, int month, int day) {
  // A month outside 1..12 carries into the year; a day beyond the month's
  // length runs on into the next month.
  std::int64_t y = year + FloorDiv(month - 1, 12);
  // Month 13 of 1993 becomes January 1994, and month 0 becomes December of the year before.
  std::int64_t m = FloorMod(month - 1, 12) + 1;
  return static_cast<std::int32_t>(DaysFromCivil(y, m, 1) + (day - 1) - kDay0);
}

std::int32_t DayNumber(const DateTime& t) { return DayNumber(t.year, t.month, t.day); }

void DateOfDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
  std::int64_t y = 0, m = 0, d = 0;
  CivilFromDays(dayNumber + kDay0, y, m, d);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// Day 0, 1 January 1600, was a Saturday and gives 6, so Sunday is 0.
int Weekday(std::int32_t dayNumber) { return static_cast<int>(FloorMod(std::int64_t{dayNumber} + 6, 7)); }

std::string TimeText(const DateTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}
std::string DateText(const DateTime& t) {
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year);
}
std::string MonthDaySlash(const DateTime& t) { return TwoDigits(t.month) + "/" + TwoDigits(t.day); }
std::string MonthDayDash(const DateTime& t) { return TwoDigits(t.month) + "-" + TwoDigits(t.day); }

std::uint32_t SecondsToTicks(double seconds) {
  // Written as a negation so that a NaN also gives 0.
  if (!(seconds > 0)) return 0;
  const double ticks = std::floor(seconds * 1675.0 / 92.0);
  // Capped before the cast, because converting a double too large for the target type is
  // undefined.
  if (ticks >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(ticks);
}

double TicksToSeconds(std::uint32_t ticks) { return static_cast<double>(ticks) * 92.0 / 1675.0; }

std::uint32_t TicksOfDay(const DateTime& t) {
  // The day is spread over exactly kTicksPerDay ticks (18.2065 a second,
  // the same rate as seconds x 1675 / 92 to five digits), so the count
  // rises steadily to midnight and wraps only there.
  const std::int64_t hundredths =
      ((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  // Multiplied before dividing, in 64 bits, so no fraction of a tick is lost early.
  const std::int64_t ticks = FloorMod(hundredths, 8640000) * kTicksPerDay / 8640000;
  return static_cast<std::uint32_t>(ticks);
}

std::uint32_t TicksElapsed(std::uint32_t start, std::uint32_t now) {
  if (now >= start) return now - start;
  // A smaller now means midnight has passed: from 10 ticks before midnight to tick 5 is 15 ticks.
  return static_cast<std::uint32_t>((std::int64_t{kTicksPerDay} - start + now + kTicksPerDay) % kTicksPerDay);
}

void Delay(Clock& clock, double seconds, bool /*flag*/) {
  if (seconds > 0) clock.Sleep(seconds);
}

}  // namespace vtvr
