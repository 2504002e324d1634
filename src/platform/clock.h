#pragma once
// Date, time of day, day numbers, timer ticks, pauses and the door's one
// blocking wait.
#include "platform/wait_source.h"

#include <cstdint>
#include <string>

namespace vtvr {

struct DateTime {
  int year = 1600;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time of day.
  virtual DateTime Now() = 0;
  // Waits; the fake clock only advances its time.
  virtual void Sleep(double seconds) = 0;
  // The door's one blocking wait: returns true as soon as one of `sources`
  // has input (or its line hung up), false once `seconds` have passed
  // (at once for 0 or less). Null entries are skipped. The fake clock
  // advances to the moment a source has input, or by the whole time.
  virtual bool WaitForInput(WaitSources sources, double seconds) = 0;
};

// Days counted from 1 January 1600 (day 0, a Saturday), Gregorian, both
// directions (negative before 1600).
std::int32_t DayNumber(int year, int month, int day);
std::int32_t DayNumber(const DateTime& t);
void DateOfDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);
// 0 = Sunday .. 6 = Saturday: (day number + 6) mod 7.
int Weekday(std::int32_t dayNumber);

std::string TimeText(const DateTime& t);       // "hh:mm:ss"
std::string DateText(const DateTime& t);       // "mm-dd-yy"
std::string MonthDaySlash(const DateTime& t);  // "mm/dd"
std::string MonthDayDash(const DateTime& t);   // "mm-dd"

// Timer ticks: seconds x 1675 / 92, about 18.2 a second.
constexpr std::uint32_t kTicksPerDay = 1573040;
std::uint32_t SecondsToTicks(double seconds);
double TicksToSeconds(std::uint32_t ticks);
// Ticks since midnight of the given time of day, below kTicksPerDay.
std::uint32_t TicksOfDay(const DateTime& t);
// Ticks elapsed from `start` to `now`, counting a wrap at midnight.
std::uint32_t TicksElapsed(std::uint32_t start, std::uint32_t now);

// A pause of `seconds` that takes up nothing. The flag is accepted for the
// callers' sake; the dialer's pauses with the flag set take up the modem's
// responses meanwhile (ModemLink::Pause).
void Delay(Clock& clock, double seconds, bool flag);

}  // namespace vtvr
