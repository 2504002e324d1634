#include "platform/posix_process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vtvr {
namespace {

using Words = std::vector<std::string>;

TEST(PosixProcessRunnerTest, ArgumentsArriveAsGivenWithoutAShell) {
  PosixProcessRunner runner;
  // printf gets the hostile word as its data argument, not as a command line.
  const ProcessResult r = runner.Run({"printf", "[%s]\\n", "; rm -rf $(id) \"q\" 'b'  z"}, 10);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.firstLine, "[; rm -rf $(id) \"q\" 'b'  z]");
}

TEST(PosixProcessRunnerTest, StatusFirstLineAndClosedInput) {
  PosixProcessRunner runner;
  struct Case {
    Words argv;
    int exitStatus;
    const char* firstLine;
  } cases[] = {
      {{"/bin/sh", "-c", "printf 'one\\r\\ntwo\\n'"}, 0, "one"},
      {{"/bin/sh", "-c", "echo to stderr >&2 && exit 3"}, 3, "to stderr"},
      // Standard input is closed: read finds its end at once.
      {{"/bin/sh", "-c", "read x || echo got-eof"}, 0, "got-eof"},
      {{"/bin/true"}, 0, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runner.Run(c.argv, 10);
    EXPECT_EQ(r.startError, 0) << c.argv.back();
    EXPECT_FALSE(r.timedOut) << c.argv.back();
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.argv.back();
    EXPECT_EQ(r.firstLine, c.firstLine) << c.argv.back();
  }
}

TEST(PosixProcessRunnerTest, MissingProgramAndSignal) {
  PosixProcessRunner runner;
  ProcessResult r = runner.Run({"/nonexistent/tool", "x"}, 10);
  EXPECT_EQ(r.startError, ENOENT);
  EXPECT_FALSE(r.Succeeded());
  r = runner.Run({}, 10);
  EXPECT_EQ(r.startError, ENOENT);
  r = runner.Run({"/bin/sh", "-c", "kill -TERM $$"}, 10);
  EXPECT_EQ(r.signal, 15);
  EXPECT_FALSE(r.Succeeded());
}

TEST(PosixProcessRunnerTest, AnOverrunningProgramIsStoppedWithItsChildren) {
  PosixProcessRunner runner;
  const auto start = std::chrono::steady_clock::now();
  // The child ignores SIGTERM, so the kill after the grace period ends it;
  // its own child (the sleep) goes with the process group.
  const ProcessResult r = runner.Run({"/bin/sh", "-c", "trap '' TERM; echo started; sleep 30; sleep 30"}, 0.5);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.firstLine, "started");
  EXPECT_LT(seconds, 5.0);
}

// True when the process no longer runs (gone, or a zombie nobody reaped).
bool Ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// A program that leaves a background child behind does not leave it
// running after the door: once the program has ended (by itself or at the
// time limit), the rest of its process group is sent SIGTERM, then SIGKILL.
TEST(PosixProcessRunnerTest, WhatTheProgramLeavesRunningEndsWithIt) {
  PosixProcessRunner runner;
  struct Case {
    const char* script;  // prints the background child's process id first
    double limit;
    bool timedOut;
  } cases[] = {
      {"sleep 30 & echo $!", 10, false},
      {"(trap '' TERM; exec sleep 30) & echo $!", 10, false},  // only SIGKILL ends it
      {"(trap '' TERM; exec sleep 30) & echo $!; sleep 30", 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = runner.Run({"/bin/sh", "-c", c.script}, c.limit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.timedOut, c.timedOut);
    EXPECT_EQ(r.Succeeded(), !c.timedOut);
    const pid_t child = static_cast<pid_t>(std::stol(r.firstLine));
    ASSERT_GT(child, 1);
    const bool ended = Ended(child);
    if (!ended) ::kill(child, SIGKILL);  // no stray sleep after a failed test
    EXPECT_TRUE(ended);
    EXPECT_LT(seconds, 5.0);
  }
}

TEST(PosixProcessRunnerTest, TheDoorsOpenFilesAreNotInherited) {
  const int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec, like a handle a BBS passes
  ASSERT_GE(fd, 3);
  PosixProcessRunner runner;
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd) + " && echo open || echo closed";
  const ProcessResult r = runner.Run({"/bin/sh", "-c", probe}, 10);
  ::close(fd);
  EXPECT_EQ(r.firstLine, "closed");
}

}  // namespace
}  // namespace vtvr
