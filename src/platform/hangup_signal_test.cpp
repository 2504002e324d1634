#include "platform/hangup_signal.h"

#include "platform/system_clock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

struct sigaction Handler(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now;
}

// Sets `sig` to be ignored for the scope, as a starter (nohup, a BBS) can.
class IgnoredByTheStarter {
 public:
  explicit IgnoredByTheStarter(int sig) : sig_(sig) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(sig_, &ignore, &before_);
  }
  ~IgnoredByTheStarter() { ::sigaction(sig_, &before_, nullptr); }

 private:
  int sig_;
  struct sigaction before_ {};
};

TEST(HangupSignalTest, SighupIsAFlagAndABrokenPipeAnError) {
  const struct sigaction before = Handler(SIGHUP);
  {
    ProcessHangupSignal hangup;
    EXPECT_FALSE(hangup.Received());
    EXPECT_STREQ(hangup.Name(), "");
    ASSERT_EQ(::raise(SIGHUP), 0);  // would end the test run without the handler
    EXPECT_TRUE(hangup.Received());
    EXPECT_FALSE(hangup.EndRequested());
    EXPECT_STREQ(hangup.Name(), "SIGHUP");
    hangup.Clear();
    EXPECT_FALSE(hangup.Received());

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
  }
  EXPECT_EQ(Handler(SIGHUP).sa_handler, before.sa_handler);
}

// A BBS that starts its door with SIGHUP ignored still tells it of the
// hang-up that way: the door catches it, and gives the ignore back only for
// a serial line (KeepInheritedIgnore), whose carrier is DCD.
TEST(HangupSignalTest, AnIgnoredSighupIsCaughtUntilASerialLineKeepsTheIgnore) {
  {
    IgnoredByTheStarter starter(SIGHUP);
    ProcessHangupSignal hangup;
    EXPECT_TRUE(hangup.HangupWasIgnored());
    EXPECT_NE(Handler(SIGHUP).sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(hangup.Received());

    hangup.KeepInheritedIgnore();
    EXPECT_FALSE(hangup.Received()) << "a hang-up before the line was known is forgotten";
    EXPECT_EQ(Handler(SIGHUP).sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_FALSE(hangup.Received());
  }
  ProcessHangupSignal hangup;  // a SIGHUP the starter did not ignore is never ignored
  hangup.KeepInheritedIgnore();
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_TRUE(hangup.Received()) << "only an inherited ignore is kept";
}

TEST(HangupSignalTest, SigtermAndSigintAreRequestsToEndThatStay) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    const struct sigaction before = Handler(sig);
    {
      ProcessHangupSignal hangup;
      ASSERT_EQ(::raise(sig), 0);  // would end the test run without the handler
      EXPECT_TRUE(hangup.EndRequested());
      EXPECT_FALSE(hangup.Received());
      EXPECT_STREQ(hangup.Name(), sig == SIGTERM ? "SIGTERM" : "SIGINT");
      ::raise(SIGHUP);
      hangup.Clear();  // the echo of the door's own hang-up, never a request to end
      EXPECT_TRUE(hangup.EndRequested());
      EXPECT_STREQ(hangup.Name(), sig == SIGTERM ? "SIGTERM" : "SIGINT");
    }
    EXPECT_EQ(Handler(sig).sa_handler, before.sa_handler);
  }
  IgnoredByTheStarter starter(SIGTERM);
  ProcessHangupSignal hangup;
  EXPECT_EQ(Handler(SIGTERM).sa_handler, SIG_IGN) << "an ignored SIGTERM stays ignored";
}

// The door's one wait wakes as soon as a signal comes, from poll as from no
// source at all, and a wait after that one blocks again.
TEST(HangupSignalTest, ASignalWakesTheWaitAtOnce) {
  ProcessHangupSignal hangup;
  SystemClock clock;
  clock.SetWakeDescriptor(hangup.WakeDescriptor());
  ASSERT_GE(hangup.WakeDescriptor(), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct Source : WaitSource {
    int fd;
    explicit Source(int f) : fd(f) {}
    int WaitDescriptor() const override { return fd; }
    bool HasInput() override { return false; }
  } line(fds[0]);
  WaitSource* sources[] = {&line};

  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t self = ::getpid();
    std::thread later([self, sig] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(self, sig);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(clock.WaitForInput(sources, 5.0));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    later.join();
    EXPECT_LT(waited, 1.0) << "the signal did not wake the wait";
  }
  EXPECT_FALSE(clock.WaitForInput(sources, 0.05)) << "the wake was not taken up";
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vtvr
