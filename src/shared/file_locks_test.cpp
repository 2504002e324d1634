/*
 * Checks the region lock, the tail lock, the block read with retries and the open-error line. Most
 * tests use a scripted file that records its lock calls and decides by the fake clock when the
 * lock becomes free, so the retry pauses take no real time. The last test repeats the contention
 * case with a forked child that holds a real lock, and two pipes keep both processes in step. Lock
 * counts, notices and slept seconds are tied together by the 5-second pause and the limit of 20
 * attempts.
 */
#include "shared/file_locks.h"

#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vtvr {
namespace {

// A file whose lock is held by "another node" until the fake clock has slept
// `heldFor` seconds, and whose reads fail the first `readFailures` times.
class ScriptedFile : public File {
 public:
  // The default handle is not 0, because 0 would make the lock table entry look free.
  ScriptedFile(FakeClock& clock, double heldFor, int handle = 7)
      : clock_(clock), heldFor_(heldFor), handle_(handle) {}

  int Read(void* buf, std::size_t n, std::size_t& got) override {
    ++reads;
    if (readFailures > 0) {
      --readFailures;
      got = 0;
      return EACCES;
    }
    std::size_t left = data.size() - static_cast<std::size_t>(pos_);
    got = std::min(n, left);
    std::memcpy(buf, data.data() + pos_, got);
    pos_ += static_cast<std::int64_t>(got);
    return 0;
  }
  int Write(const void*, std::size_t) override { return 0; }
  int Seek(std::int64_t offset) override {
    pos_ = offset;
    return 0;
  }
  std::int64_t Tell() const override { return pos_; }
  int Size(std::int64_t& size) override {
    size = static_cast<std::int64_t>(data.size());
    return 0;
  }
  int Truncate(std::int64_t) override { return 0; }
  int Sync() override { return 0; }
  int Lock(std::int64_t offset, std::int64_t length) override {
    locks.emplace_back(offset, length);
    // The answer depends on the time slept, not on the number of calls. With heldFor 12, the
    // attempts at 0, 5 and 10 seconds get EAGAIN and the one at 15 succeeds.
    return clock_.TotalSlept() < heldFor_ ? EAGAIN : 0;
  }
  int Unlock(std::int64_t offset, std::int64_t length) override {
    unlocks.emplace_back(offset, length);
    return 0;
  }
  int Handle() const override { return handle_; }

  std::vector<std::pair<std::int64_t, std::int64_t>> locks, unlocks;
  std::string data;
  int readFailures = 0;
  int reads = 0;

 private:
  FakeClock& clock_;
  double heldFor_;
  int handle_;
  std::int64_t pos_ = 0;
};

// Counts exact matches only; a line with extra text around the notice is not counted.
int CountLines(const MemoryScreen& screen, const std::string& text) {
  int n = 0;
  for (const auto& l : screen.Lines()) n += l == text ? 1 : 0;
  return n;
}

class LockRegionTest : public ::testing::Test {
 protected:
  // Locking is off in a new lock table, and LockRegion would return before touching the file. The
  // context is built from the environment of t, so t has to be declared before ctx.
  LockRegionTest() : ctx(t.env()) { ctx.locks->LockingActive = true; }
  TestEnv t;
  SessionContext ctx;
};

TEST_F(LockRegionTest, RegionHeldTwelveSecondsGivesThreeNoticesThenTheLock) {
  ScriptedFile f(t.clock, 12.0);
  LockRegion(ctx, f, 315 * 4, 315);

  EXPECT_EQ(CountLines(t.screen, "File locked, retrying..."), 3);
  EXPECT_EQ(ctx.locks->RetryCount, 3);
  EXPECT_DOUBLE_EQ(t.clock.TotalSlept(), 15.0);
  // Three refused attempts plus the granted one. Each asks for the same range, which starts at 315
  // * 4 = 1260.
  ASSERT_EQ(f.locks.size(), 4u);
  EXPECT_EQ(f.locks.back(), std::make_pair(std::int64_t{1260}, std::int64_t{315}));
  EXPECT_EQ(ctx.locks->entries[0].handle, 7);

  UnlockRegion(ctx, f);
  ASSERT_EQ(f.unlocks.size(), 1u);
  EXPECT_EQ(f.unlocks[0], std::make_pair(std::int64_t{1260}, std::int64_t{315}));
  EXPECT_EQ(ctx.locks->entries[0].handle, 0);
}

TEST_F(LockRegionTest, GivesUpAfterTwentyAttemptsAndKeepsTheEntry) {
  // The lock is held far beyond the 100 seconds that all retries take together, so no attempt can
  // succeed.
  ScriptedFile f(t.clock, 1e9);
  std::vector<int> codes;
  ctx.locks->RetryNotifier = [&](int code) { codes.push_back(code); };
  LockRegion(ctx, f, 0, 10);

  EXPECT_EQ(f.locks.size(), 20u);
  EXPECT_EQ(codes, std::vector<int>(20, EAGAIN));
  EXPECT_EQ(ctx.locks->RetryCount, 20);
  // Twenty pauses of 5 seconds: the final failure is followed by a pause as well.
  EXPECT_DOUBLE_EQ(t.clock.TotalSlept(), 100.0);
  EXPECT_TRUE(t.screen.Lines().empty());  // the custom notifier replaced the notice
  EXPECT_EQ(ctx.locks->entries[0].handle, 7);
}

// The entry must stay free too, otherwise a lock taken after locking is switched on would find
// fewer free entries.
TEST_F(LockRegionTest, InactiveLockingTouchesNothing) {
  ctx.locks->LockingActive = false;
  ScriptedFile f(t.clock, 0);
  LockRegion(ctx, f, 0, 10);
  UnlockRegion(ctx, f);
  EXPECT_TRUE(f.locks.empty());
  EXPECT_TRUE(f.unlocks.empty());
  EXPECT_EQ(ctx.locks->entries[0].handle, 0);
}

TEST_F(LockRegionTest, SixthLockFindsTheTableFullAndUnknownUnlockDoesNothing) {
  std::vector<std::unique_ptr<ScriptedFile>> files;
  for (int i = 1; i <= 6; ++i) {
    // Handles run from 1 to 6, so each file can be told apart in the table and none looks like a
    // free entry.
    files.push_back(std::make_unique<ScriptedFile>(t.clock, 0, i));
    LockRegion(ctx, *files.back(), i * 100, 10);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(files[i]->locks.size(), 1u) << i;
  // With no free entry, LockRegion returns before its first attempt, so the file sees no lock
  // call.
  EXPECT_TRUE(files[5]->locks.empty());

  UnlockRegion(ctx, *files[5]);  // holds no entry
  EXPECT_TRUE(files[5]->unlocks.empty());

  // Freeing an entry in the middle makes room for the next lock there.
  UnlockRegion(ctx, *files[2]);
  EXPECT_EQ(ctx.locks->entries[2].handle, 0);
  LockRegion(ctx, *files[5], 600, 10);
  EXPECT_EQ(files[5]->locks.size(), 1u);
  // The search takes the first free entry, which is now the one in the middle, and handle 6
  // belongs to files[5].
  EXPECT_EQ(ctx.locks->entries[2].handle, 6);
}

TEST(TailLockTest, LocksFromTheLastByteOnwardAndSkipsAnEmptyFile) {
  FakeClock clock;
  ScriptedFile f(clock, 0);
  EXPECT_EQ(LockTail(f, 0), 0);
  EXPECT_EQ(UnlockTail(f, 0), 0);
  EXPECT_TRUE(f.locks.empty());
  EXPECT_TRUE(f.unlocks.empty());

  LockTail(f, 200);
  UnlockTail(f, 200);
  ASSERT_EQ(f.locks.size(), 1u);
  // The last byte of a 200-byte file is at offset 199; length 0 carries the lock on to the end of
  // the file and beyond.
  EXPECT_EQ(f.locks[0], std::make_pair(std::int64_t{199}, std::int64_t{0}));
  EXPECT_EQ(f.unlocks[0], std::make_pair(std::int64_t{199}, std::int64_t{0}));
}

TEST_F(LockRegionTest, ReadWithRetryRepeatsFromTheSamePositionWithoutPause) {
  ScriptedFile f(t.clock, 0);
  // The ten leading letters make a wrong restart visible: a retry from offset 0 would return them
  // instead of the digits.
  f.data = std::string(10, 'a') + "0123456789ABCDEFGHIJ";
  f.Seek(10);
  f.readFailures = 3;
  char buf[8] = {};
  std::size_t got = 0;
  int err = -1;
  EXPECT_TRUE(ReadWithRetry(ctx, f, buf, 4, 2, got, &err));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_EQ(err, 0);
  // Three failed reads and the successful fourth; the clock below shows that no pause came between
  // them.
  EXPECT_EQ(ctx.locks->RetryCount, 4);
  EXPECT_DOUBLE_EQ(t.clock.TotalSlept(), 0.0);

  // Near the end only the whole records count.
  f.Seek(24);
  // Six of the 30 bytes remain after offset 24. The read asks for 8, gets 6 and reports 6 / 4 = 1
  // whole record, which is still a success.
  EXPECT_TRUE(ReadWithRetry(ctx, f, buf, 4, 2, got));
  EXPECT_EQ(got, 1u);

  f.readFailures = 100;
  EXPECT_FALSE(ReadWithRetry(ctx, f, buf, 4, 2, got, &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(ctx.locks->RetryCount, MaxLockTries);
  // Each attempt makes a single read call when that call fails, so exactly 20 of the 100 scripted
  // failures are used up.
  EXPECT_EQ(f.readFailures, 100 - MaxLockTries);
}

TEST_F(LockRegionTest, ReportOpenErrorWritesOnlyForAnError) {
  EXPECT_FALSE(ReportOpenError(ctx, 0, "VTVR.TRM", "for reading"));
  EXPECT_TRUE(t.screen.Lines().empty());
  EXPECT_TRUE(ReportOpenError(ctx, ENOENT, "VTVR.TRM", "for reading"));
  EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{"Error opening VTVR.TRM for reading"});
}

// A clock for the parent of the two-process test: each pause tells the child
// how much time has passed and waits for its answer, so the child lets go of
// its lock at a chosen moment of the parent's retries.
class PipedClock : public Clock {
 public:
  PipedClock(int toChild, int fromChild) : to_(toChild), from_(fromChild) {}
  DateTime Now() override { return DateTime{2000, 1, 1, 12, 0, 0, 0}; }
  // Sends the total time so far, not the length of this pause, then blocks until the child has
  // answered. A lock the child drops at that moment is therefore free before the parent's next
  // attempt.
  void Sleep(double seconds) override {
    elapsed_ += seconds;
    ASSERT_EQ(write(to_, &elapsed_, sizeof elapsed_), static_cast<ssize_t>(sizeof elapsed_));
    char ack = 0;
    ASSERT_EQ(read(from_, &ack, 1), 1);
  }
  bool WaitForInput(WaitSources, double seconds) override {
    Sleep(seconds);
    return false;
  }

 private:
  int to_, from_;
  double elapsed_ = 0;
};

TEST(LockRegionTwoProcessTest, WaitsForARecordAnotherProcessHolds) {
  TestEnv t;
  // Three records of 315 bytes; the second one, at offset 315, is the one both processes want.
  t.WriteFile("VTUSERS.DAT", std::string(315 * 3, 'x'));
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The other node: holds record 2 until 12 seconds have passed.
    close(toChild[1]);
    close(fromChild[0]);
    PosixFileSystem fs(t.Dir());
    std::unique_ptr<File> f;
    // The child leaves through _exit, so it does not run destructors or exit handlers inherited
    // from the parent. The different codes show in the final status which step failed.
    if (fs.Open("VTUSERS.DAT", OpenMode::kReadWrite, f) != 0 || f->Lock(315, 315) != 0) _exit(2);
    char ack = 'L';
    if (write(fromChild[1], &ack, 1) != 1) _exit(3);
    double elapsed = 0;
    // Ends when the parent closes its writing end. The child closed its own copy of that end
    // first; with it open, read would never see the end of the pipe and the parent would wait
    // forever.
    while (read(toChild[0], &elapsed, sizeof elapsed) == static_cast<ssize_t>(sizeof elapsed)) {
      // The totals arrive as 5, 10 and 15, so the lock is dropped at 15, before the answer is
      // sent. Afterwards f is null and later messages are only answered.
      if (elapsed >= 12.0 && f) {
        f->Unlock(315, 315);
        f.reset();
      }
      if (write(fromChild[1], &ack, 1) != 1) _exit(4);
    }
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  char ready = 0;
  // Waits until the child holds its lock; otherwise the parent's first attempt could come too
  // early and succeed.
  ASSERT_EQ(read(fromChild[0], &ready, 1), 1);

  PipedClock clock(toChild[1], fromChild[0]);
  // Takes everything from the test environment except the clock, so that the pauses of LockRegion
  // go through the pipes.
  Env env{clock, t.fs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  SessionContext ctx(env);
  ctx.locks->LockingActive = true;
  std::unique_ptr<File> f;
  ASSERT_EQ(t.fs.Open("VTUSERS.DAT", OpenMode::kReadWrite, f), 0);
  LockRegion(ctx, *f, 315, 315);
  EXPECT_EQ(CountLines(t.screen, "File locked, retrying..."), 3);
  EXPECT_EQ(ctx.locks->RetryCount, 3);
  UnlockRegion(ctx, *f);

  // Lets the child's read loop end; this has to come before waitpid, or both processes would wait
  // for each other.
  close(toChild[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(fromChild[0]);
}

}  // namespace
}  // namespace vtvr
