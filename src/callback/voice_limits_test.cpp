#include "callback/voice_limits.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

constexpr std::string_view kFile = "VTVR.VOX";

struct VoiceLimitsTest : ::testing::Test {
  TestEnv t;
  VoiceLimitsTest() { t.clock.Set(DateTime{2026, 12, 31, 10, 0, 0, 0}); }
  VoiceLimit Take(std::string_view digits, int numberLimit = 2, int dailyLimit = 3) {
    return TakeVoiceCall(t.fs, t.clock, kFile, digits, numberLimit, dailyLimit, 1.0, {});
  }
};

TEST_F(VoiceLimitsTest, CallsAreCountedPerNumberAndPerDay) {
  EXPECT_EQ(Take("2345678"), VoiceLimit::kAllowed);
  EXPECT_EQ(Take("2345678"), VoiceLimit::kAllowed);
  EXPECT_EQ(Take("2345678"), VoiceLimit::kNumberLimit);
  EXPECT_EQ(Take("12015551234"), VoiceLimit::kAllowed);
  EXPECT_EQ(Take("12015550000"), VoiceLimit::kDailyLimit);
  EXPECT_EQ(t.ReadFile(kFile), "2026-12-31 2345678\r\n2026-12-31 2345678\r\n2026-12-31 12015551234\r\n");
}

// Another node's lines of the day count; yesterday's are dropped, and so is
// anything that is not a line of the file.
TEST_F(VoiceLimitsTest, TodaysLinesOfEveryNodeCountAndOldOnesGo) {
  t.WriteFile(kFile, "2026-12-30 2345678\r\n2026-12-30 2345678\r\n2026-12-31 2345678\r\ngarbage\r\n2026-12-31\r\n");
  EXPECT_EQ(Take("2345678"), VoiceLimit::kAllowed);
  EXPECT_EQ(Take("2345678"), VoiceLimit::kNumberLimit);
  EXPECT_EQ(t.ReadFile(kFile), "2026-12-31 2345678\r\n2026-12-31 2345678\r\n");
}

// A node holding the lock keeps the others waiting a bounded time only.
TEST_F(VoiceLimitsTest, ALockHeldByAnotherNodeEndsTheWaitAsBusy) {
  std::unique_ptr<File> other;
  ASSERT_EQ(t.realFs.Open(t.Path(std::string(kFile)), OpenMode::kAppend, other), 0);
  ASSERT_EQ(other->Lock(0, 1), 0);
  EXPECT_EQ(Take("2345678"), VoiceLimit::kBusy);
  other->Unlock(0, 1);
  EXPECT_EQ(Take("2345678"), VoiceLimit::kAllowed);
}

// The caller's line is watched during the wait: its loss ends the wait at
// the next try, and nothing is entered.
TEST_F(VoiceLimitsTest, AnAbortDuringTheLockWaitEndsItAtOnce) {
  std::unique_ptr<File> other;
  ASSERT_EQ(t.realFs.Open(t.Path(std::string(kFile)), OpenMode::kAppend, other), 0);
  ASSERT_EQ(other->Lock(0, 1), 0);
  int asked = 0;
  const DateTime start = t.clock.Now();
  EXPECT_EQ(TakeVoiceCall(t.fs, t.clock, kFile, "2345678", 2, 3, 10.0, [&] { return ++asked == 3; }),
            VoiceLimit::kAborted);
  EXPECT_EQ(asked, 3);
  EXPECT_LT(t.clock.Now().second - start.second, 1);
  other->Unlock(0, 1);
  EXPECT_EQ(t.ReadFile(kFile), "");
}

}  // namespace
}  // namespace vtvr
