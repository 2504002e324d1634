#include "platform/timed_lock.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vtvr {

namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec Span(std::int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

int TryOnce(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return EAGAIN;
    if (errno != EINTR) return errno;
  }
  return 0;
}

constexpr auto kStopLookNs = static_cast<std::int64_t>(kStopLookSeconds * 1e9);

// Without a timer of its own (the signal taken by someone else, no timer
// to be had), the lock is looked at every millisecond until the deadline.
int PollUntil(int fd, std::int64_t deadline, const std::function<bool()>& stop) {
  std::int64_t nextStopLook = MonotonicNs() + kStopLookNs;
  for (;;) {
    const int rc = TryOnce(fd);
    if (rc != EAGAIN) return rc;
    const std::int64_t now = MonotonicNs();
    if (stop && now >= nextStopLook) {
      if (stop()) return ECANCELED;
      nextStopLook = now + kStopLookNs;
    }
    const std::int64_t left = deadline - now;
    if (left <= 0) return EAGAIN;
    const timespec pause = Span(left < 1000000 ? left : 1000000);
    ::nanosleep(&pause, nullptr);
  }
}

void Interrupted(int /*signal*/) {}

}  // namespace

int LockWholeFileWithin(int fd, double seconds, const std::function<bool()>& stop) {
  const int first = TryOnce(fd);
  if (first != EAGAIN || seconds <= 0) return first;
  const auto span = static_cast<std::int64_t>(seconds * 1e9);
  const std::int64_t deadline = MonotonicNs() + span;

  // A blocking flock, cut short at the deadline by a signal to this thread
  // whose handler does nothing and does not restart the call. The timer
  // repeats every 10 ms after the deadline, in case its first signal came
  // before the call began; with `stop`, it also cuts the call short every
  // kStopLookSeconds for a look. The signal's handling and this thread's
  // mask are given back as they were.
  const int signal = SIGRTMIN;
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
      (previous.sa_flags & SA_SIGINFO) != 0) {
    return PollUntil(fd, deadline, stop);
  }
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigset_t mask;
  if (::sigaction(signal, &action, nullptr) != 0) return PollUntil(fd, deadline, stop);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &mask);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = ::gettid();
#else
  event._sigev_un._tid = ::gettid();
#endif
  timer_t timer{};
  int rc = 0;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    rc = PollUntil(fd, deadline, stop);
  } else {
    itimerspec when{};
    const bool looks = stop && span > kStopLookNs;
    when.it_value = Span(looks ? kStopLookNs : span > 0 ? span : 1);
    when.it_interval = Span(looks ? kStopLookNs : 10000000);
    // A timer that cannot be armed would leave the wait without its end.
    if (::timer_settime(timer, 0, &when, nullptr) != 0) {
      ::timer_delete(timer);
      ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
      ::sigaction(signal, &previous, nullptr);
      return PollUntil(fd, deadline, stop);
    }
    for (;;) {
      if (::flock(fd, LOCK_EX) == 0) {
        rc = 0;
        break;
      }
      if (errno != EINTR) {
        rc = errno;
        break;
      }
      if (MonotonicNs() >= deadline) {
        rc = TryOnce(fd);
        break;
      }
      if (stop && stop()) {
        rc = ECANCELED;
        break;
      }
    }
    // A signal the timer sent before it went is taken here, while the
    // handler is still in place.
    ::timer_delete(timer);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(signal, &previous, nullptr);
  return rc;
}

}  // namespace vtvr
