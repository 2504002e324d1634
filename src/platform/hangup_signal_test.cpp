/*
 * Raises real signals in the test process to check that ProcessHangupSignal catches SIGHUP,
 * respects an ignored one and restores the old handler; an inner block ends its life before the
 * handlers are compared or put back.
 */
#include "platform/hangup_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(HangupSignalTest, SighupIsAFlagAndABrokenPipeAnError) {
  struct sigaction before {};
  ::sigaction(SIGHUP, nullptr, &before);
  {
    ProcessHangupSignal hangup;
    EXPECT_FALSE(hangup.Received());
    ASSERT_EQ(::raise(SIGHUP), 0);  // would end the test run without the handler
    EXPECT_TRUE(hangup.Received());
    hangup.Clear();
    EXPECT_FALSE(hangup.Received());

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    // With the read end closed this write raises SIGPIPE, which by default ends the process; the
    // installed handler lets it return with an error.
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
  }
  struct sigaction after {};
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(HangupSignalTest, AnIgnoredSighupStaysIgnored) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &before);
  {
    ProcessHangupSignal hangup;
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::raise(SIGHUP);
    EXPECT_FALSE(hangup.Received());
  }
  ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace vtvr
