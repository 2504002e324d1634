#include "platform/timed_lock.h"

#include "platform/hangup_signal.h"
#include "support/fakes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using Steady = std::chrono::steady_clock;

double SecondsSince(Steady::time_point from) {
  return std::chrono::duration<double>(Steady::now() - from).count();
}

// Two opens of one file are two holders to flock, in one process too.
class TimedLockTest : public ::testing::Test {
 protected:
  TestEnv t;
  int holder = -1;
  int waiter = -1;

  void SetUp() override {
    t.WriteFile("VTVR.IXL", "");
    holder = ::open(t.Path("VTVR.IXL").c_str(), O_RDWR | O_CLOEXEC);
    waiter = ::open(t.Path("VTVR.IXL").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_GE(waiter, 0);
  }
  void TearDown() override {
    ::close(holder);
    ::close(waiter);
  }
};

TEST_F(TimedLockTest, AFreeLockIsHadAtOnceAndThenHeldAgainstOthers) {
  EXPECT_EQ(LockWholeFileWithin(waiter, 0), 0);
  EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(LockWholeFileWithin(holder, 0), EAGAIN);
}

// The waiter is woken by the release, not by a later look: it has the lock
// after the holder let go and long before its own limit.
TEST_F(TimedLockTest, AWaitEndsWhenTheHolderLetsGo) {
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  Steady::time_point released;
  std::thread holding([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    released = Steady::now();
    ::flock(holder, LOCK_UN);
  });
  const Steady::time_point asked = Steady::now();
  const int rc = LockWholeFileWithin(waiter, 30.0);
  const Steady::time_point had = Steady::now();
  holding.join();
  EXPECT_EQ(rc, 0);
  EXPECT_GE(had, released);
  EXPECT_LT(std::chrono::duration<double>(had - asked).count(), 10.0);
  EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), -1) << "the waiter holds it now";
}

// A holder that keeps it: the wait ends at its limit with EAGAIN, and the
// timer that cut it short is gone with the signal's handling given back
// (a timer signal arriving later at its default handling ends the process).
TEST_F(TimedLockTest, AWaitForAHeldLockEndsAtItsLimit) {
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  for (const double limit : {0.05, 0.3}) {
    SCOPED_TRACE(limit);
    const Steady::time_point asked = Steady::now();
    EXPECT_EQ(LockWholeFileWithin(waiter, limit), EAGAIN);
    const double waited = SecondsSince(asked);
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, limit + 2.0);
  }
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGRTMIN, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the timer's repeat
  EXPECT_EQ(::flock(holder, LOCK_UN), 0);
  EXPECT_EQ(LockWholeFileWithin(waiter, 1.0), 0);
}

// The signal in someone else's use is left alone: the wait then looks
// again and again, and still ends with the release or at its limit.
TEST_F(TimedLockTest, ASignalInOtherUseIsLeftAloneAndTheWaitStillWorks) {
  struct sigaction theirs {};
  theirs.sa_handler = SIG_IGN;
  sigemptyset(&theirs.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGRTMIN, &theirs, &saved), 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const Steady::time_point asked = Steady::now();
  EXPECT_EQ(LockWholeFileWithin(waiter, 0.1), EAGAIN);
  EXPECT_GE(SecondsSince(asked), 0.1);
  std::thread holding([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::flock(holder, LOCK_UN);
  });
  EXPECT_EQ(LockWholeFileWithin(waiter, 30.0), 0);
  holding.join();
  struct sigaction now {};
  ::sigaction(SIGRTMIN, &saved, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// The door's SIGHUP handler restarts the calls it interrupts, so the
// signal alone never ends a blocking flock: the wait's own look at `stop`
// sees the flag and ends it without the lock, long before the limit.
TEST_F(TimedLockTest, AHangUpDuringTheWaitEndsItWithoutTheLock) {
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ProcessHangupSignal hangup;
  std::atomic<int> looks{0};
  std::thread caller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGHUP);
  });
  const Steady::time_point asked = Steady::now();
  const int rc = LockWholeFileWithin(waiter, 60.0, [&] {
    ++looks;
    return hangup.Received();
  });
  caller.join();
  EXPECT_EQ(rc, ECANCELED);
  EXPECT_GT(looks.load(), 0);
  EXPECT_LT(SecondsSince(asked), 30.0);
  EXPECT_EQ(::flock(holder, LOCK_UN), 0);
  EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "the waiter took nothing";
  EXPECT_EQ(::flock(holder, LOCK_UN), 0);
  // A stop that never says so leaves the wait as it was: had on release.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::thread holding([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ::flock(holder, LOCK_UN);
  });
  EXPECT_EQ(LockWholeFileWithin(waiter, 30.0, [] { return false; }), 0);
  holding.join();
}

}  // namespace
}  // namespace vtvr
