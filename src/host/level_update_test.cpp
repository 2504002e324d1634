/*
 * Runs UpdateUserRecord on a user file on disk and compares the file's bytes, the screen lines and
 * the exit code with what is expected. The fixture builds a small file whose record 1 is the
 * caller's, and the helpers decode single fields straight from the bytes, without UserRecord. The
 * locking tests let a second writer, a second open or a second process get at the same record, to
 * show that the door reads and writes only under the lock. PackedExpiration is also tested by
 * itself, on the edges of its range.
 */
#include "host/level_update.h"

#include "host/user_file.h"
#include "platform/clock.h"
#include "shared/door_exit.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// Record n starts at n * kRec, so the level of record 1, at offset 114, is byte 315 + 114 = 429 of
// the file.
constexpr std::size_t kRec = UserRecord::kSize;

// Works out the expected value without the limits PackedExpiration applies, so it fits only the
// years 1980..2107. For 30 December 2000: 20 * 512 + 12 * 32 + 30 = 10654, or 0x299E, which gives
// 0x299E0000.
std::uint32_t Packed(int year, int month, int day) {
  return static_cast<std::uint32_t>((year - 1980) * 512 + month * 32 + day) << 16;
}

// The expiration is four bytes from offset 152, lowest first: 0x11223344 lies in the file as 44 33
// 22 11.
std::uint32_t ExpirationIn(const std::string& file, std::size_t recordNo) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast to uint8_t comes first because char can be signed: a byte of 0x80 or more would
    // otherwise fill the upper bits with ones.
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[recordNo * kRec + 152 + i])) << (8 * i);
  }
  return v;
}

// The level is two bytes from offset 114, low byte first. The last cast brings the sign back: F6
// FF gives 0xFFF6, which is -10.
std::int16_t LevelIn(const std::string& file, std::size_t recordNo) {
  auto lo = static_cast<std::uint8_t>(file[recordNo * kRec + 114]);
  auto hi = static_cast<std::uint8_t>(file[recordNo * kRec + 115]);
  return static_cast<std::int16_t>(lo | (hi << 8));
}

// Every byte but those of [from, to) of record `recordNo` is as before.
void ExpectOnlyChanged(const std::string& before, const std::string& after, std::size_t recordNo,
                       std::vector<std::pair<std::size_t, std::size_t>> ranges) {
  // Equal sizes are required first, as the loop uses one index for both strings. They also show
  // that no record was appended or cut off.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool allowed = false;
    // The ranges are offsets within the record and exclude their end: {114, 116} allows bytes 114
    // and 115.
    for (auto [from, to] : ranges) {
      allowed = allowed || (i >= recordNo * kRec + from && i < recordNo * kRec + to);
    }
    // Only the first stray byte is reported, so a shifted record does not give hundreds of
    // failures.
    if (!allowed && before[i] != after[i]) {
      ADD_FAILURE() << "byte " << i << " (record " << i / kRec << ", offset " << i % kRec << ") changed";
      return;
    }
  }
}

// Record numbers count from 0, so UserRecordNo 1 is JOHN SMITH, the second of three. Having a
// record on either side lets a write at a wrong offset show up.
struct LevelUpdateTest : ::testing::Test {
  TestEnv t;
  SessionContext ctx{t.env()};
  std::string before;

  LevelUpdateTest() {
    // The caller starts with level 10, below the validated 20, and with an expiration whose four
    // bytes all differ, so that a changed or swapped byte is noticed.
    before = test::UserFileBytes({{"FIRST USER", "100-100-1000", 10},
                                  {"JOHN SMITH", "200-234-5678", 10, 0, "", 0x11223344},
                                  {"LAST USER", "300-300-3000", 50}});
    t.WriteFile("WORK/VTUSERS.DAT", before);
    ctx.config.HostWorkDir = "WORK\\";
    ctx.config.ValidatedSecurity = 20;
    ctx.door.UserName = "JOHN SMITH";
    ctx.door.UserRecordNo = 1;
    t.clock.Set(DateTime{1999, 12, 31, 10, 0, 0, 0});
  }
  std::string After() { return t.ReadFile("WORK/VTUSERS.DAT"); }
};

TEST_F(LevelUpdateTest, RewritesLevelAndExpirationOnly) {
  ctx.config.SetExpiration = true;
  ctx.config.ExpirationDays = 365;
  UpdateUserRecord(ctx);
  const std::string after = After();
  EXPECT_EQ(LevelIn(after, 1), 20);
  // 31 December 1999 + 365 days ends one day short of 31 December 2000, because that year has 366
  // days.
  EXPECT_EQ(ExpirationIn(after, 1), Packed(2000, 12, 30));  // 2000 is a leap year
  ExpectOnlyChanged(before, after, 1, {{114, 116}, {152, 156}});
  EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{"■ Modifying WORK\\VTUSERS.DAT"});
}

TEST_F(LevelUpdateTest, WithoutExpirationOnlyTheLevelChanges) {
  UpdateUserRecord(ctx);
  const std::string after = After();
  EXPECT_EQ(LevelIn(after, 1), 20);
  // With SetExpiration off the field is written back just as it was read.
  EXPECT_EQ(ExpirationIn(after, 1), 0x11223344u);
  ExpectOnlyChanged(before, after, 1, {{114, 116}});
}

TEST_F(LevelUpdateTest, AValidationNeverLowersTheRecordsLevel) {
  // Only a greater value replaces the level. ValidatedSecurity is unsigned, so 0xFFF6 compared as
  // it stands would be 65526 and beat 10; taken as 16 signed bits it is -10 and loses.
  struct Case {
    std::int16_t level;      // the record's level before
    std::uint16_t validated;  // ValidatedSecurity
    std::int16_t after;
  } cases[] = {
      {10, 20, 20},
      {50, 20, 50},
      {20, 20, 20},
      {10, 0xFFF6, 10},  // a word whose 16 signed bits are -10
      {-5, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The file is built anew for each case, so a level raised by one case does not carry over into
    // the next.
    t.WriteFile("WORK/VTUSERS.DAT",
                test::UserFileBytes({{"FIRST USER", "100-100-1000", 10}, {"JOHN SMITH", "200-234-5678", c.level}}));
    ctx.config.ValidatedSecurity = c.validated;
    UpdateUserRecord(ctx);
    EXPECT_EQ(LevelIn(After(), 1), c.after);
  }
}

// A file system whose user file gets a change from "the host" the moment
// the door asks for the record's lock, as when the host writes the record
// just before the door takes it.
class HostWritesBeforeTheLock : public FileSystem {
 public:
  HostWritesBeforeTheLock(FileSystem& inner, std::function<void()> hostWrite)
      : inner_(inner), hostWrite_(std::move(hostWrite)) {}
  // A file that opens is handed out wrapped in Watched; on an error the code is passed on and
  // `out` is left alone.
  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override {
    std::unique_ptr<File> file;
    const int rc = inner_.Open(path, mode, file);
    if (rc == 0) out = std::make_unique<Watched>(std::move(file), hostWrite_);
    return rc;
  }
  bool Exists(std::string_view path) override { return inner_.Exists(path); }
  bool IsDirectory(std::string_view path) override { return inner_.IsDirectory(path); }
  int FileSize(std::string_view path, std::int64_t& size) override { return inner_.FileSize(path, size); }
  int Remove(std::string_view path) override { return inner_.Remove(path); }
  int Rename(std::string_view from, std::string_view to) override { return inner_.Rename(from, to); }
  int List(std::string_view dir, std::vector<DirEntry>& out) override { return inner_.List(dir, out); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }

 private:
  // Holds the callback by reference, so the files opened through one file system share a single
  // host write. The file system must therefore outlive the files it opened.
  class Watched : public File {
   public:
    Watched(std::unique_ptr<File> inner, std::function<void()>& hostWrite)
        : inner_(std::move(inner)), hostWrite_(hostWrite) {}
    int Read(void* buf, std::size_t n, std::size_t& got) override { return inner_->Read(buf, n, got); }
    int Write(const void* buf, std::size_t n) override { return inner_->Write(buf, n); }
    int Seek(std::int64_t offset) override { return inner_->Seek(offset); }
    std::int64_t Tell() const override { return inner_->Tell(); }
    int Size(std::int64_t& size) override { return inner_->Size(size); }
    int Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    int Sync() override { return inner_->Sync(); }
    int Lock(std::int64_t offset, std::int64_t length) override {
      // The callback is emptied before it is called, so the host writes once only, and a repeated
      // Lock goes straight to the inner file.
      if (hostWrite_) std::exchange(hostWrite_, nullptr)();
      return inner_->Lock(offset, length);
    }
    int Unlock(std::int64_t offset, std::int64_t length) override { return inner_->Unlock(offset, length); }
    int Handle() const override { return inner_->Handle(); }

   private:
    std::unique_ptr<File> inner_;
    std::function<void()>& hostWrite_;
  };
  FileSystem& inner_;
  std::function<void()> hostWrite_;
};

TEST_F(LevelUpdateTest, AChangeTheHostMadeBeforeTheLockIsKept) {
  // The host sets a byte of its own in the caller's record (offset 200, a
  // field the door does not know) and moves the expiration.
  HostWritesBeforeTheLock fs(t.realFs, [&] {
    // Works on the file through the test environment and not through the watched file system, so
    // it does not set off another host write.
    std::string file = t.ReadFile("WORK/VTUSERS.DAT");
    file[kRec + 200] = '\x5A';
    file[kRec + 152] = '\x01';
    t.WriteFile("WORK/VTUSERS.DAT", file);
  });
  // Same parts as the fixture's environment except for the file system, so this session's opens go
  // through the wrapper.
  Env env{t.clock, fs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  SessionContext locked(env);
  // The new session starts with its own settings, so the caller and the configuration are copied.
  // The host's write happens only when Lock is called on the watched file, hence LockingActive.
  locked.config = ctx.config;
  locked.door = ctx.door;
  locked.locks->LockingActive = true;
  UpdateUserRecord(locked);
  const std::string after = After();
  EXPECT_EQ(after[kRec + 200], '\x5A') << "the host's change was undone";
  // SetExpiration is off, so the door has no change of its own for this field: a 0x44 here would
  // come from a copy read before the lock.
  EXPECT_EQ(after[kRec + 152], '\x01') << "the host's change was undone";
  EXPECT_EQ(LevelIn(after, 1), 20);
}

TEST_F(LevelUpdateTest, NegativeExpirationDaysLieInThePast) {
  ctx.config.SetExpiration = true;
  // -30 is held in the word as 65506, and UpdateUserRecord casts it back to -30. From 15 January
  // 2000, 15 days lead to 31 December and 15 more to 16 December 1999.
  ctx.config.ExpirationDays = static_cast<std::uint16_t>(-30);
  t.clock.Set(DateTime{2000, 1, 15, 0, 0, 0, 0});
  UpdateUserRecord(ctx);
  EXPECT_EQ(ExpirationIn(After(), 1), Packed(1999, 12, 16));
}

TEST_F(LevelUpdateTest, RecordOfAnotherNameIsLeftAlone) {
  ctx.door.UserName = "JANE DOE";
  UpdateUserRecord(ctx);
  EXPECT_EQ(After(), before);
  // Two lines, because "Modifying" is shown before the record is read; the name is compared later,
  // inside RewriteUserRecord, which adds the second.
  ASSERT_EQ(t.screen.Lines().size(), 2u);
  EXPECT_NE(t.screen.Lines()[1].find("not changed"), std::string::npos) << t.screen.Lines()[1];

  // The name is compared without regard to case.
  ctx.door.UserName = "john smith";
  UpdateUserRecord(ctx);
  EXPECT_EQ(LevelIn(After(), 1), 20);
}

TEST_F(LevelUpdateTest, RecordNumberOutsideTheFileIsAReadError) {
  // The file holds records 0 to 2, which is 945 bytes. Record 3 would start at 945, just at the
  // end, so it is the first number refused.
  for (std::int32_t recordNo : {3, 1000000}) {
    ctx.door.UserRecordNo = recordNo;
    try {
      UpdateUserRecord(ctx);
      // Reached only when UpdateUserRecord returns; the expected way out is the DoorExit thrown
      // with EIO.
      ADD_FAILURE() << "record " << recordNo << " did not stop the program";
    } catch (const DoorExit& e) {
      EXPECT_EQ(e.code, EIO) << recordNo;
    }
    EXPECT_EQ(After(), before) << recordNo;
  }
}

TEST_F(LevelUpdateTest, NothingIsTouchedWithoutAUserFileOrARecord) {
  // A DORINFO file names no record (-1): the file stays and a line says so.
  ctx.door.UserRecordNo = -1;
  UpdateUserRecord(ctx);
  EXPECT_EQ(After(), before);
  // CallerRecordKnown ends the update before the "Modifying" line, so its own notice is the only
  // one.
  ASSERT_EQ(t.screen.Lines().size(), 1u);
  EXPECT_NE(t.screen.Lines()[0].find("names no user record"), std::string::npos) << t.screen.Lines()[0];

  // UserFile=none: not even a missing file is opened.
  ctx.door.UserRecordNo = 1;
  ctx.host.NoUserFile = true;
  // The fault serves as a trap: an attempt to open the user file would use it up and show in
  // Injected().
  t.fs.Inject(FaultFileSystem::Op::kOpen, "VTUSERS", 1, EIO, 0);
  UpdateUserRecord(ctx);
  EXPECT_EQ(t.fs.Injected(), 0);
  EXPECT_EQ(t.screen.Lines().size(), 1u);
}

TEST_F(LevelUpdateTest, WriteErrorEndsTheProgramWithItsNumber) {
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTUSERS", 1, ENOSPC);
  try {
    UpdateUserRecord(ctx);
    ADD_FAILURE() << "no stop";
  } catch (const DoorExit& e) {
    // The error number of the failed write becomes the exit code, after RewriteUserRecord has
    // given up the lock.
    EXPECT_EQ(e.code, ENOSPC);
  }
  EXPECT_EQ(After(), before);
}

TEST_F(LevelUpdateTest, WaitsWhileAnotherOpenHoldsTheRecord) {
  ctx.locks->LockingActive = true;
  std::unique_ptr<File> other;
  ASSERT_EQ(t.realFs.Open("WORK/VTUSERS.DAT", OpenMode::kReadWrite, other), 0);
  // Takes bytes 315 to 629, record 1. Both opens are in this process, so the test needs locks that
  // belong to the open file: classic POSIX record locks do not conflict within one process.
  ASSERT_EQ(other->Lock(static_cast<std::int64_t>(kRec), static_cast<std::int64_t>(kRec)), 0);
  int notices = 0;
  // Replaces the session's notifier, so it calls FileLockedNotice itself to put the line on the
  // screen.
  ctx.locks->RetryNotifier = [&](int error) {
    FileLockedNotice(ctx, error);
    // The other node lets go after 12 seconds.
    if (++notices == 3) other->Unlock(static_cast<std::int64_t>(kRec), static_cast<std::int64_t>(kRec));
  };
  UpdateUserRecord(ctx);
  EXPECT_EQ(notices, 3);
  // Three refusals at 5 seconds each, counted by the test clock without real waiting.
  EXPECT_DOUBLE_EQ(t.clock.TotalSlept(), 15.0);
  EXPECT_EQ(t.screen.Lines(),
            (std::vector<std::string>{"■ Modifying WORK\\VTUSERS.DAT", "File locked, retrying...",
                                      "File locked, retrying...", "File locked, retrying..."}));
  EXPECT_EQ(LevelIn(After(), 1), 20);
  // The lock of the neighbouring record does not get in the way.
  ASSERT_EQ(other->Lock(0, static_cast<std::int64_t>(kRec)), 0);
}

TEST_F(LevelUpdateTest, WaitsForAnotherProcessHoldingTheRecord) {
  ctx.locks->LockingActive = true;
  const std::string path = t.Path("WORK/VTUSERS.DAT");
  // The child sends L when it holds the lock and U when it has let go, through toParent; the
  // parent sends R through toChild to ask for the release.
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The other node: holds record 1 until told, and checks that nobody
    // wrote it meanwhile.
    ::alarm(30);
    ::close(toChild[1]);
    ::close(toParent[0]);
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kRec);
    fl.l_len = static_cast<off_t>(kRec);
    // F_SETLK does not wait: a lock that cannot be had at once ends the child with 2, the code for
    // trouble with the test's own setup.
    if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) _exit(2);
    if (::write(toParent[1], "L", 1) != 1) _exit(2);
    char c = 0;
    // The end of the pipe reads as 0 and is no error here, so the child also goes on when the
    // parent closes its side without sending R.
    if (::read(toChild[0], &c, 1) < 0) _exit(2);
    char buf[kRec];
    if (::pread(fd, buf, kRec, static_cast<off_t>(kRec)) != static_cast<ssize_t>(kRec)) _exit(2);
    // The comparison comes before the unlock, while nobody else may write the record, so a
    // difference means that the lock was not respected.
    if (std::memcmp(buf, before.data() + kRec, kRec) != 0) _exit(3);
    fl.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &fl);
    if (::write(toParent[1], "U", 1) != 1) _exit(2);
    // _exit leaves at once, so the child runs neither the rest of the test nor the cleanup of the
    // objects it shares with the parent by copy.
    _exit(0);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  char c = 0;
  // Waits for L first, since UpdateUserRecord could otherwise get to the record before the child
  // has locked it.
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  int notices = 0;
  ctx.locks->RetryNotifier = [&](int error) {
    FileLockedNotice(ctx, error);
    // Only the first notice talks to the child. Waiting for U makes sure that the lock is gone
    // before the next try, so exactly one notice is expected.
    if (++notices == 1) {
      char r = 0;
      if (::write(toChild[1], "R", 1) != 1 || ::read(toParent[0], &r, 1) != 1) ADD_FAILURE() << "pipe";
    }
  };
  UpdateUserRecord(ctx);
  ::close(toChild[1]);
  // The pipe closed above wakes a child that was never sent R, so waitpid does not hang when no
  // notice came.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(toParent[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the record was written while the other node held it";
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(t.screen.Lines().back(), "File locked, retrying...");
  EXPECT_EQ(LevelIn(After(), 1), 20);
}

TEST(PackedExpirationTest, DaysBecomeDosDates) {
  struct Case {
    std::int32_t day;
    std::uint32_t packed;
  };
  // The last day held packs to 127 * 512 + 12 * 32 + 31 = 65439, which still fits in 16 bits. Days
  // out of range, a negative one included, are moved to the nearest limit before they are turned
  // into a date.
  const Case cases[] = {
      {DayNumber(1999, 12, 31) + 365, Packed(2000, 12, 30)},
      {DayNumber(2000, 2, 28) + 1, Packed(2000, 2, 29)},
      {DayNumber(2100, 2, 28) + 1, Packed(2100, 3, 1)},  // 2100 is no leap year
      {DayNumber(1980, 1, 1), Packed(1980, 1, 1)},
      {DayNumber(2107, 12, 31), Packed(2107, 12, 31)},
      // Outside the years the packed form holds: the nearest day it holds.
      {DayNumber(1979, 12, 31), Packed(1980, 1, 1)},
      {DayNumber(1600, 1, 1) - 5000, Packed(1980, 1, 1)},
      {DayNumber(2108, 1, 1), Packed(2107, 12, 31)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackedExpiration(c.day), c.packed) << c.day;
    EXPECT_EQ(PackedExpiration(c.day) & 0xFFFF, 0u);
  }
}

}  // namespace
}  // namespace vtvr
