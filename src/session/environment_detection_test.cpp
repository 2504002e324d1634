/*
 * Runs the detection against a fake file system whose lock or open call can be made to fail, then
 * checks the screen lines, the session flags and the lock table together. A contended lock must
 * count as working sharing, while an unsupported lock or an unopenable probe file must not.
 */
#include "session/environment_detection.h"

#include "shared/file_locks.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

struct DetectCase {
  const char* label;
  bool debug;
  int lockError;  // injected into the probe's lock; 0 = none
  bool share;
  std::vector<std::string> lines;
};

TEST(EnvironmentDetectionTest, ReportsWhatItFindsAndSwitchesLockingOn) {
  // The code writes the byte 0xFE, and the fake screen gives it back as U+25A0, so the expected
  // lines use that character.
  const std::vector<DetectCase> cases = {
      {"locks work", false, 0, true, {"\u25A0 Share detected."}},
      {"debug mode", true, 0, true, {"\u25A0 Auto-detecting software", "\u25A0 Share detected."}},
      {"another node probing", false, EAGAIN, true, {"\u25A0 Share detected."}},
      {"no lock support", false, ENOLCK, false, {}},
      {"no lock support, debug", true, EOPNOTSUPP, false, {"\u25A0 Auto-detecting software"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestEnv t;
    SessionContext ctx(t.env());
    ctx.state.DebugMode = c.debug;
    if (c.lockError != 0) t.fs.Inject(FaultFileSystem::Op::kLock, "", 1, c.lockError);
    DetectEnvironment(ctx);
    EXPECT_EQ(t.screen.Lines(), c.lines);
    EXPECT_EQ(ctx.state.SharePresent, c.share);
    EXPECT_EQ(ctx.locks->LockingActive, c.share);
    EXPECT_TRUE(ctx.state.DetectionDone);
    std::vector<DirEntry> left;
    ASSERT_EQ(t.fs.List("", left), 0);
    // The message calls front() on the list, which is valid because the macro evaluates it only
    // when the check fails, that is, when the list has an entry.
    EXPECT_TRUE(left.empty()) << "probe file left behind: " << left.front().name;
  }
}

TEST(EnvironmentDetectionTest, DirectoryWithoutWriteAccessMeansNoSharing) {
  TestEnv t;
  SessionContext ctx(t.env());
  t.fs.Inject(FaultFileSystem::Op::kOpen, "", 1, EACCES);
  EXPECT_FALSE(SharePresent(ctx));
  EXPECT_FALSE(ctx.locks->LockingActive);
}

}  // namespace
}  // namespace vtvr
