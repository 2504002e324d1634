/*
 * Reads the local wall-clock time and pauses or waits for input. WaitForInput returns at once if a
 * source already holds input; otherwise it polls the descriptors together, or falls back on Sleep
 * when there are none. Its deadline is on the monotonic clock, so changing the date neither
 * stretches nor cuts a wait.
 */
#include "platform/system_clock.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <vector>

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
  // Nanoseconds to hundredths, cut off: 987654321 gives 98.
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

void SystemClock::Sleep(double seconds) {
  if (!(seconds > 0)) return;
  timespec req{};
  const double whole = std::floor(seconds);
  req.tv_sec = static_cast<std::time_t>(whole);
  req.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  // nanosleep refuses a nanosecond field of a full second, so rounding must not reach it.
  if (req.tv_nsec >= 1000000000L) req.tv_nsec = 999999999L;
  timespec rem{};
  while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

namespace {

double MonotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Milliseconds for poll(), rounded up so that a wait never ends early.
int PollTimeout(double seconds) {
  // Written so that NaN, like zero or less, gives 0.
  if (!(seconds > 0)) return 0;
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

bool SystemClock::WaitForInput(WaitSources sources, double seconds) {
  std::vector<pollfd> fds;
  for (WaitSource* s : sources) {
    if (s == nullptr) continue;
    if (s->HasInput()) return true;
    const int fd = s->WaitDescriptor();
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  // Added last, so that fds.back() below is the wake descriptor.
  if (wakeFd_ >= 0) fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  if (fds.empty()) {
    Sleep(seconds);
    return false;
  }
  const double end = MonotonicSeconds() + (seconds > 0 ? seconds : 0);
  for (;;) {
    // The time left is recomputed each round: a 5 second wait interrupted after 2 goes on for 3.
    const int r = ::poll(fds.data(), fds.size(), PollTimeout(end - MonotonicSeconds()));
    if (r > 0) {
      if (wakeFd_ >= 0 && fds.back().revents != 0) {
        char drain[64];
        // Empties the pipe so old bytes don't end the next wait; needs a non-blocking descriptor.
        while (::read(wakeFd_, drain, sizeof drain) > 0) {
        }
      }
      return true;
    }
    if (r == 0 || errno != EINTR) return false;
  }
}

}  // namespace vtvr
