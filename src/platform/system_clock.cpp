#include "platform/system_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace vtvr {

DateTime SystemClock::Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  const std::time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &tm);
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as :59
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

void SystemClock::Sleep(double seconds) {
  if (!(seconds > 0)) return;
  timespec req{};
  const double whole = std::floor(seconds);
  req.tv_sec = static_cast<std::time_t>(whole);
  req.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  if (req.tv_nsec >= 1000000000L) req.tv_nsec = 999999999L;
  timespec rem{};
  while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // namespace vtvr
