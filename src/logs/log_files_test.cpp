/*
 * Checks the logs by the exact bytes they leave on disk. The single-session tests write through
 * the log functions with a fake clock and compare whole files, record tail locks through a
 * wrapping file system, or inject file errors and expect DoorExit. The last test forks several
 * processes that append to the same directory at once, then reads the logs back after all have
 * ended and looks for each line exactly once. Its helpers split a log at CR LF and count its
 * lines.
 */
#include "logs/log_files.h"

#include "shared/door_exit.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"
#include "shared/shared_text_file.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vtvr {
namespace {

// File system that notes every byte-range lock and unlock, by file name.
class LockRecordingFs : public FileSystem {
 public:
  // The offset and length stand as they were passed to the file. The defaulted comparison lets a
  // test check the whole sequence of calls with one EXPECT_EQ.
  struct Call {
    std::string path;
    bool lock;
    std::int64_t offset, length;
    bool operator==(const Call&) const = default;
  };

  // The wrapped file system is held by reference and must outlive this one.
  explicit LockRecordingFs(FileSystem& inner) : inner_(inner) {}

  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override {
    std::unique_ptr<File> f;
    int rc = inner_.Open(path, mode, f);
    // Only a file that did open is wrapped; on an error `out` stays as the caller had it. Each
    // recorder gets the same `calls`, so locks on different files appear in one list in the order
    // they were made.
    if (rc == 0) out = std::make_unique<Recorder>(std::move(f), std::string(path), calls);
    return rc;
  }
  bool Exists(std::string_view p) override { return inner_.Exists(p); }
  bool IsDirectory(std::string_view p) override { return inner_.IsDirectory(p); }
  int FileSize(std::string_view p, std::int64_t& s) override { return inner_.FileSize(p, s); }
  int Remove(std::string_view p) override { return inner_.Remove(p); }
  int Rename(std::string_view a, std::string_view b) override { return inner_.Rename(a, b); }
  int List(std::string_view d, std::vector<DirEntry>& o) override { return inner_.List(d, o); }
  std::string Resolve(std::string_view p) override { return inner_.Resolve(p); }

  // Open files refer to this list, so they must be closed before the file system goes.
  std::vector<Call> calls;

 private:
  // Passes each call on to the real file and notes only the byte-range locks.
  class Recorder : public File {
   public:
    Recorder(std::unique_ptr<File> f, std::string path, std::vector<Call>& calls)
        : f_(std::move(f)), path_(std::move(path)), calls_(calls) {}
    int Read(void* b, std::size_t n, std::size_t& got) override { return f_->Read(b, n, got); }
    int Write(const void* b, std::size_t n) override { return f_->Write(b, n); }
    int Seek(std::int64_t o) override { return f_->Seek(o); }
    std::int64_t Tell() const override { return f_->Tell(); }
    int Size(std::int64_t& s) override { return f_->Size(s); }
    int Truncate(std::int64_t s) override { return f_->Truncate(s); }
    int Sync() override { return f_->Sync(); }
    int Lock(std::int64_t o, std::int64_t l) override {
      // Noted before the call is passed on, so a lock that is refused is in the list too.
      calls_.push_back({path_, true, o, l});
      return f_->Lock(o, l);
    }
    int Unlock(std::int64_t o, std::int64_t l) override {
      calls_.push_back({path_, false, o, l});
      return f_->Unlock(o, l);
    }
    // Whole-file locks are passed on without a note, which leaves the list to the tail locks
    // alone.
    int LockExclusive() override { return f_->LockExclusive(); }
    int TryLockExclusive() override { return f_->TryLockExclusive(); }
    int LockExclusiveWithin(double seconds, const WaitStop& stop) override { return f_->LockExclusiveWithin(seconds, stop); }
    int UnlockExclusive() override { return f_->UnlockExclusive(); }
    int Handle() const override { return f_->Handle(); }

   private:
    std::unique_ptr<File> f_;
    std::string path_;
    std::vector<Call>& calls_;
  };
  FileSystem& inner_;
};

class LogFilesTest : public ::testing::Test {
 protected:
  // The expected texts below spell out these values: 21:05:33 on 12-24-93, node 3, JOHN DOE. A
  // test that needs a later time advances the clock itself.
  LogFilesTest() : ctx(t.env()) {
    t.clock.Set(DateTime{1993, 12, 24, 21, 5, 33, 0});
    ctx.door.Node = 3;
    ctx.door.UserName = "JOHN DOE";
    ctx.door.PhoneNumber = "555-123-4567";
  }
  // Declared before `ctx`, which is built from its environment: members are built in this order
  // and destroyed in the reverse one.
  TestEnv t;
  SessionContext ctx;
};

TEST_F(LogFilesTest, TraceFileStartsWithNodeLineOnNewerHostsOnly) {
  struct Case {
    std::uint8_t hostVersion;
    std::string expected;
  };
  // 0x30 is the first version with a node line, 0x41 a later one and 0x22 an earlier one.
  for (const Case& c : {Case{0x30, "Node 3\r\nfirst\r\nsecond\r\n"},
                        Case{0x41, "Node 3\r\nfirst\r\nsecond\r\n"},
                        Case{0x22, "first\r\nsecond\r\n"}}) {
    SCOPED_TRACE(c.hostVersion);
    ctx.door.HostVersion = c.hostVersion;
    // The heading goes into an empty file only, so each case must start without the trace of the
    // one before. In the first case there is nothing to remove, and the result is ignored.
    t.fs.Remove("VTVR.3");
    TraceLine(ctx, "first");
    TraceLine(ctx, "second");
    EXPECT_EQ(t.ReadFile("VTVR.3"), c.expected);
  }
}

TEST_F(LogFilesTest, TraceLinesAreCutTo80AndSkippedWithoutTraceLog) {
  ctx.door.HostVersion = 0x22;
  // The text has 84 characters; the 80th is the "b", so "cdef" is lost.
  TraceLine(ctx, std::string(79, 'a') + "bcdef");
  EXPECT_EQ(t.ReadFile("VTVR.3"), std::string(79, 'a') + "b\r\n");

  ctx.config.TraceLog = false;
  // Another node number gives a trace file that nothing has written yet, so its absence shows that
  // the line was skipped.
  ctx.door.Node = 4;
  TraceLine(ctx, "nothing");
  EXPECT_FALSE(t.FileExists("VTVR.4"));
}

// Continuation lines end at a blank, or after a "/" inside a long path, so
// that no name is cut in two; every character arrives.
TEST(TraceWrappedTest, LinesEndBetweenNamesNeverInside) {
  const std::string indent = "    ";
  const std::string text =
      "the BBS reads nothing back from /home/bbs/sbbs/node1/door32.sys; UserFile=none; no ValidatedCommand";
  // With 76 characters to a line, the last blank among the first 77 is at position 64. The first
  // line takes 64 characters, the blank goes, and the other 34 form the second line.
  const std::vector<std::string> lines = TraceWrapped(indent, text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], indent + "the BBS reads nothing back from /home/bbs/sbbs/node1/door32.sys;");
  EXPECT_EQ(lines[1], indent + "UserFile=none; no ValidatedCommand");
  // There is no blank here, and 78 characters fit beside the indent. The last slash among them is
  // at position 61, so the first line takes 62 characters, and the slash before "door.sys" comes
  // too late to count.
  const std::string path = "/" + std::string(60, 'a') + "/" + std::string(30, 'b') + "/door.sys";
  EXPECT_EQ(TraceWrapped("  ", path),
            (std::vector<std::string>{"  /" + std::string(60, 'a') + "/", "  " + std::string(30, 'b') + "/door.sys"}));
  // A word with neither blank nor slash is cut at the width: 78 and 22 characters, which with the
  // indent make lines of 80 and 24.
  for (const std::string& line : TraceWrapped("  ", std::string(100, 'x'))) EXPECT_LE(line.size(), kTraceLineMax);
  EXPECT_TRUE(TraceWrapped("  ", "").empty());
}

TEST_F(LogFilesTest, MergeCopiesTheTraceIntoTheActivityLogAndDeletesIt) {
  ctx.door.HostVersion = 0x30;
  TraceLine(ctx, "User: JOHN DOE attempting validation on 12-24-93 at 21:05:33 on Node 3");
  TraceLine(ctx, "  Local log on");
  // Adds the "Door Close" line to the trace before copying it, which is why that line ends each
  // run in the log.
  MergeTraceLog(ctx);
  EXPECT_FALSE(t.FileExists("VTVR.3"));
  EXPECT_EQ(t.ReadFile("VTVR.LOG"),
            "VTVR 1.4c Log File\r\n"
            "Node 3\r\n"
            "User: JOHN DOE attempting validation on 12-24-93 at 21:05:33 on Node 3\r\n"
            "  Local log on\r\n"
            "Door Close at 21:05:33\r\n");

  // A second run appends without a second heading.
  t.clock.Advance(60);
  // The first merge deleted the trace, so this line starts a new file and "Node 3" appears again.
  TraceLine(ctx, "  Local log on");
  MergeTraceLog(ctx);
  EXPECT_EQ(t.ReadFile("VTVR.LOG"),
            "VTVR 1.4c Log File\r\n"
            "Node 3\r\n"
            "User: JOHN DOE attempting validation on 12-24-93 at 21:05:33 on Node 3\r\n"
            "  Local log on\r\n"
            "Door Close at 21:05:33\r\n"
            "Node 3\r\n"
            "  Local log on\r\n"
            "Door Close at 21:06:33\r\n");
}

TEST_F(LogFilesTest, LeftoverTraceOfAnInterruptedRunIsMergedAtTheNextClose) {
  // The interrupted run left its trace (Ctrl-Z terminated by an old editor);
  // the log ends with a Ctrl-Z as well. Lines beyond 255 are cut.
  t.WriteFile("VTVR.3", "Node 3\r\nold run\r\n" + std::string(300, 'L') + "\r\n\x1A");
  t.WriteFile("VTVR.LOG", "VTVR 1.4c Log File\r\nearlier\r\n\x1A");
  // Goes behind the leftover lines. The file is not empty, so no second "Node 3" is written, and
  // the expected log shows that neither Ctrl-Z survives.
  TraceLine(ctx, "new run");
  MergeTraceLog(ctx);
  EXPECT_EQ(t.ReadFile("VTVR.LOG"), "VTVR 1.4c Log File\r\nearlier\r\nNode 3\r\nold run\r\n" +
                                        std::string(255, 'L') +
                                        "\r\nnew run\r\nDoor Close at 21:05:33\r\n");
  EXPECT_FALSE(t.FileExists("VTVR.3"));
}

TEST_F(LogFilesTest, NoTraceFileMeansNothingIsMerged) {
  // This also suppresses the "Door Close" line, which would otherwise create a trace file. The
  // merge then finds none to open and returns before it touches VTVR.LOG.
  ctx.config.TraceLog = false;
  MergeTraceLog(ctx);
  EXPECT_FALSE(t.FileExists("VTVR.LOG"));
}

TEST_F(LogFilesTest, PhoneNumberLogsGetHeadingsWhenNewAndOneLinePerEntry) {
  ctx.door.UserRecordNo = 6;  // the host's record 7
  LogPhoneNumber(ctx, true);
  // The same entry goes to the other file, which is new as well and gets its own two heading
  // lines.
  LogPhoneNumber(ctx, false);
  t.clock.Advance(1);
  ctx.door.UserRecordNo = -1;  // a door file that names no record
  LogPhoneNumber(ctx, true);
  EXPECT_EQ(t.ReadFile("VTVR.VAL"),
            "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n"
            "555-123-4567 at 21:05:33 on 12-24-93 : JOHN DOE #7\r\n"
            "555-123-4567 at 21:05:34 on 12-24-93 : JOHN DOE\r\n");
  EXPECT_EQ(t.ReadFile("VTVR.NVL"),
            "VTVR 1.4c Phone Number Log File: \r\nNot Validated\r\n"
            "555-123-4567 at 21:05:33 on 12-24-93 : JOHN DOE #7\r\n");

  t.fs.Remove("VTVR.VAL");
  // With the file gone the headings are written anew. The clock still stands one second on and the
  // record is still -1, so the entry equals the last one.
  LogPhoneNumber(ctx, true);
  EXPECT_EQ(t.ReadFile("VTVR.VAL"),
            "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n"
            "555-123-4567 at 21:05:34 on 12-24-93 : JOHN DOE\r\n");
}

// The holder field reads back as written, and old lines (a name alone) read
// as a name without a record; a name that looks like a record field keeps it.
TEST(PhoneLogHolderTest, ReadsBackWhatIsWrittenAndOldLines) {
  // A name that only resembles a record field, such as "NO. #1A", needs no " #-", because "1A" is
  // not all digits. "ADA #-" does need it, since it would otherwise read back as "ADA".
  struct Case {
    std::string_view name;
    std::int32_t recordNo;
    std::string_view written;
  } cases[] = {
      {"ADA CALLER", 6, "ADA CALLER #7"},
      {"ADA CALLER", -1, "ADA CALLER"},
      {"ADA #7", -1, "ADA #7 #-"},
      {"ADA #7", 2, "ADA #7 #3"},
      {"ADA #-", -1, "ADA #- #-"},
      {"NO. #1A", -1, "NO. #1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(PhoneLogHolder(c.name, c.recordNo), c.written);
    const PhoneLogHolderParts parts = ParsePhoneLogHolder(c.written);
    EXPECT_EQ(parts.name, c.name);
    // Records are written counting from 1, so 6 reads back as 7, while -1 stays -1.
    EXPECT_EQ(parts.record, c.recordNo < 0 ? -1 : c.recordNo + 1);
  }
  // Eleven digits are one more than a record may have, so the whole field is taken as the name.
  EXPECT_EQ(ParsePhoneLogHolder("JOHN DOE #99999999999").record, -1);  // no record number
}

TEST_F(LogFilesTest, LongDistanceEntryIsWrittenInTwoStepsAsOneLine) {
  ctx.door.UserInfo = "SPRINGFIELD, IL";
  // The opening is 60 characters: 5 for the date, a blank, 31 for the padded user info, 12 for the
  // phone number, a blank, 8 for the time and 2 for " -". The closing adds 11 and makes 71, so the
  // entry would also pass the cut at 80 in one piece.
  AppendText(ctx, "VTVR.LD", LongDistanceEntryOpening(ctx));
  // 125 seconds are two minutes and five seconds, so the call ends at 21:07:38.
  t.clock.Advance(125);
  AppendText(ctx, "VTVR.LD", LongDistanceEntryClosing(ctx));
  EXPECT_EQ(t.ReadFile("VTVR.LD"),
            "12-24 SPRINGFIELD, IL                555-123-4567 21:05:33 - 21:07:38\r\n");

  AppendText(ctx, "VTVR.RCT", IncomingDataHeading(ctx.door.PhoneNumber.view()));
  AppendText(ctx, "VTVR.RCT", "ATZ\r\n");
  // Cut to 80, then every control byte but a closing CR LF left out.
  AppendText(ctx, "VTVR.RCT", "x\x1b[2J\x1a\ry" + std::string(85, 'x'));
  // The last text has 8 characters before its 85 x's, so the cut at 80 keeps 72 of them. Only then
  // do the ESC, the Ctrl-Z and the CR go, leaving 77 characters.
  EXPECT_EQ(t.ReadFile("VTVR.RCT"),
            "Incoming data from phone: 555-123-4567\r\nATZ\r\nx[2Jy" + std::string(72, 'x'));
}

TEST_F(LogFilesTest, NoControlByteFromTheDoorFileReachesALog) {
  ctx.door.UserName = "ADA\x1b[5m\x07 CALLER";
  ctx.door.PhoneNumber = "555\x1b]0;x\x07\r12";
  ctx.door.UserInfo = "River\x1b[2J\rFAKE";
  TraceLine(ctx, "User: " + ctx.door.UserName.str());
  LogPhoneNumber(ctx, true);
  AppendText(ctx, "VTVR.LD", LongDistanceEntryOpening(ctx) + LongDistanceEntryClosing(ctx));
  AppendText(ctx, "VTVR.RCT", IncomingDataHeading(ctx.door.PhoneNumber.view()));
  for (const std::string& name : {TraceFileName(ctx.door.Node), std::string("VTVR.VAL"), std::string("VTVR.LD"),
                                  std::string("VTVR.RCT")}) {
    const std::string text = t.ReadFile(name);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Read as unsigned, since a byte of 128 or more could be negative as a plain char and fail
      // the check for 32.
      const auto b = static_cast<unsigned char>(text[i]);
      // CR and LF pass only as a pair; a lone one of either fails like any other control byte.
      const bool lineEnd = (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                           (b == '\n' && i > 0 && text[i - 1] == '\r');
      EXPECT_TRUE(b >= 32 || lineEnd) << name << ": byte " << static_cast<int>(b) << " at " << i;
    }
  }
  // Only the ESC and the BEL are dropped; the printable "[5m" stays. The record number was not set
  // here, and its starting value is written as 1.
  EXPECT_NE(t.ReadFile("VTVR.VAL").find(" : ADA[5m CALLER #1\r\n"), std::string::npos) << t.ReadFile("VTVR.VAL");
}

TEST_F(LogFilesTest, TailLocksFollowShareDetectionExceptForTheMerge) {
  LockRecordingFs fs(t.fs);
  Env env{t.clock, fs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  // A session of its own, because the recording file system has to be in the environment it is
  // built from. The inner one is the fixture's, so both see the same files.
  SessionContext c(env);
  c.door = ctx.door;
  t.WriteFile("VTVR.LD", "0123456789");  // 10 bytes: last byte at 9
  t.WriteFile("VTVR.VAL", "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n");  // 46 bytes

  AppendText(c, "VTVR.LD", "x");
  LogPhoneNumber(c, true);
  TraceLine(c, "trace");
  // The three writes were made without SHARE and must not have touched a tail lock.
  EXPECT_TRUE(fs.calls.empty());

  MergeTraceLog(c);  // VTVR.LOG is new: no last byte to lock from
  c.state.SharePresent = true;
  AppendText(c, "VTVR.LD", "y");
  LogPhoneNumber(c, true);
  std::int64_t logSize = 0;
  // Read before the merge that is to be checked, since the lock's offset comes from the log's size
  // before that merge writes. The TraceLine in between goes to the trace file only.
  ASSERT_EQ(t.fs.FileSize("VTVR.LOG", logSize), 0);
  TraceLine(c, "trace");
  MergeTraceLog(c);

  using Call = LockRecordingFs::Call;
  // The entry written before SHARE was set adds 52 bytes: 39 up to the name, 8 for "JOHN DOE", 3
  // for " #1" and 2 for the line end.
  const std::int64_t valSize = 46 + 52;
  // VTVR.LD had 10 bytes and got one more, so its last byte is at 10. Each unlock repeats the
  // offset of its lock although the file has grown in between.
  EXPECT_EQ(fs.calls, (std::vector<Call>{
                          {"VTVR.LD", true, 10, 0},
                          {"VTVR.LD", false, 10, 0},
                          {"VTVR.VAL", true, valSize - 1, 0},
                          {"VTVR.VAL", false, valSize - 1, 0},
                          {"VTVR.LOG", true, logSize - 1, 0},
                          {"VTVR.LOG", false, logSize - 1, 0},
                      }));
}

TEST_F(LogFilesTest, WriteFailureEndsTheRunAndKeepsTheTrace) {
  TraceLine(ctx, "kept");
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.LOG", 1, ENOSPC);
  try {
    MergeTraceLog(ctx);
    FAIL() << "no run-time error";
  } catch (const DoorExit& e) {
    // The exit carries the error number of the failed write unchanged.
    EXPECT_EQ(e.code, ENOSPC);
  }
  EXPECT_TRUE(t.FileExists("VTVR.3"));

  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.NVL", 1, EIO);
  EXPECT_THROW(LogPhoneNumber(ctx, false), DoorExit);
  // Here opening the trace fails, which AppendTraceLine only returns as a number; TraceLine turns
  // it into the end of the run.
  t.fs.Inject(FaultFileSystem::Op::kOpen, "VTVR.3", 1, EACCES);
  EXPECT_THROW(TraceLine(ctx, "x"), DoorExit);
}

// A file error elsewhere ends the run without door close, but the session's
// lines reach VTVR.LOG all the same, the error's own line last.
TEST_F(LogFilesTest, ARunTimeErrorOnAnotherFileMergesTheTraceBeforeTheEnd) {
  ctx.door.HostVersion = 0x22;
  TraceLine(ctx, "  the session so far");
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.NVL", 1, EIO);
  EXPECT_THROW(LogPhoneNumber(ctx, false), DoorExit);
  EXPECT_FALSE(t.FileExists("VTVR.3"));
  const std::string log = t.ReadFile("VTVR.LOG");
  // The error line must follow the session's line directly, with nothing between. The 5 is the
  // injected EIO.
  EXPECT_NE(log.find("  the session so far\r\nRuntime error 5 on file VTVR.NVL"), std::string::npos) << log;
  EXPECT_NE(log.find("Door Close at 21:05:33\r\n"), std::string::npos) << log;
}

// --- Several nodes appending to the shared logs at the same time ----------

constexpr int kWriters = 8;
// Eight writers make 4000 tags, half of which go to VTVR.VAL and half to VTVR.NVL.
constexpr int kLinesEach = 500;

// Different for each writer and line, so a lost, doubled or torn line can be told from the others.
std::string Tag(int writer, int line) {
  return "W" + std::to_string(writer) + " L" + std::to_string(line);
}

// One node: kLinesEach entries into every shared log, each through the
// operation that writes it in a run.
int RunWriter(const std::string& dir, int writer, bool share) {
  // The clock is never advanced, so every entry has the same time and the lines differ by their
  // tags alone.
  FakeClock clock(DateTime{1993, 12, 24, 21, 5, 33, 0});
  // Each process opens the shared directory with a file system of its own, so nothing but the
  // files themselves connects the writers.
  PosixFileSystem fs(dir);
  MemoryScreen screen;
  FakeKeyboard keyboard;
  FakeSpeaker speaker;
  FakeSerialFactory serial;
  FakeRandom random;
  FakeEnvironment environment;
  Env env{clock, fs, screen, keyboard, speaker, serial, random, environment};
  SessionContext ctx(env);
  // Each writer has its own node number, from 1 to 8, and so a trace file that no other writer
  // uses.
  ctx.door.Node = static_cast<std::uint8_t>(writer + 1);
  ctx.door.PhoneNumber = "555-123-4567";
  ctx.door.UserRecordNo = -1;  // the phone log lines end with the tag
  ctx.door.HostVersion = 0x22;  // no "Node" line: the trace holds only our lines
  ctx.state.SharePresent = share;
  ctx.locks->LockingActive = share;
  try {
    for (int i = 0; i < kLinesEach; ++i) {
      const std::string tag = Tag(writer, i);
      ctx.door.UserName = tag;
      LogPhoneNumber(ctx, (i % 2) == 0);
      AppendText(ctx, "VTVR.LD", tag + " long distance\r\n");
      AppendText(ctx, "VTVR.RCT", tag + " data\r\n");
      TraceLine(ctx, tag);
      // Merging after every line gives 500 short merges for each writer, each adding the tag and a
      // "Door Close" line and removing the trace.
      MergeTraceLog(ctx);
      SharedTextFile note(fs, "HEYSYSOP.LOG");
      if (note.Append() != 0 || note.WriteLine("NODE " + tag + "...") != 0 ||
          note.WriteLine(" The security level of " + tag + " was changed to") != 0 ||
          note.WriteLine("   20 per VTVR utility") != 0 || note.WriteLine("") != 0 ||
          note.Close() != 0) {
        // Tells a failed note apart from a run-time error, which ends with 10 plus its number.
        return 3;
      }
    }
  } catch (const DoorExit& e) {
    return 10 + e.code;
  }
  return 0;
}

std::vector<std::string> SplitCrLf(const std::string& text, bool& clean) {
  std::vector<std::string> lines;
  clean = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // Text after the last CR LF is kept as a line but marks the text as not clean. An empty text
      // is clean and has no lines.
      clean = false;
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Every expected line exactly once, nothing else; `headings` first.
void ExpectExactlyOnce(const std::string& text, const std::vector<std::string>& headings,
                       const std::vector<std::string>& expected) {
  bool clean = false;
  std::vector<std::string> lines = SplitCrLf(text, clean);
  EXPECT_TRUE(clean) << "text does not end with a line end";
  // Needed before the loop below, which reads one line for each heading.
  ASSERT_GE(lines.size(), headings.size());
  for (std::size_t i = 0; i < headings.size(); ++i) EXPECT_EQ(lines[i], headings[i]);
  std::map<std::string, int> count;
  for (std::size_t i = headings.size(); i < lines.size(); ++i) ++count[lines[i]];
  int wrong = 0;
  for (const auto& e : expected) {
    auto it = count.find(e);
    if (it == count.end() || it->second != 1) {
      if (++wrong <= 5) ADD_FAILURE() << "line \"" << e << "\" found "
                                      << (it == count.end() ? 0 : it->second) << " times";
    } else {
      // A line found once is taken out, so what is left was not expected or came more than once.
      // For the same reason `expected` must not hold a line twice.
      count.erase(it);
    }
  }
  for (const auto& [line, n] : count) {
    // The counter goes on from the loop above, so a badly damaged log prints only a few messages;
    // the final check fails however many were left out.
    if (++wrong <= 10) ADD_FAILURE() << "unexpected line \"" << line << "\" x" << n;
  }
  EXPECT_EQ(wrong, 0);
}

class ConcurrentAppendTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrentAppendTest, EveryLineOfEveryNodeArrivesWholeAndOnce) {
  const bool share = GetParam();
  TestEnv t;
  // VTVR.LD was left by an old run ending in a Ctrl-Z.
  t.WriteFile("VTVR.LD", "old entry\r\n\x1A");

  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child without running the destructors and exit handlers it inherited, which
    // are the parent's business.
    if (pid == 0) _exit(RunWriter(t.Dir(), w, share));
    pids.push_back(pid);
  }
  // All writers must have ended before the logs are read. A child stopped by a signal fails here
  // just like one with a status other than 0.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }

  std::vector<std::string> val, nvl, ld{"old entry"}, rct, log, note;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLinesEach; ++i) {
      const std::string tag = Tag(w, i);
      const std::string entry = "555-123-4567 at 21:05:33 on 12-24-93 : " + tag;
      ((i % 2) == 0 ? val : nvl).push_back(entry);
      ld.push_back(tag + " long distance");
      rct.push_back(tag + " data");
    }
  }
  ExpectExactlyOnce(t.ReadFile("VTVR.VAL"), {"VTVR 1.4c Phone Number Log File: ", "Validated"},
                    val);
  ExpectExactlyOnce(t.ReadFile("VTVR.NVL"),
                    {"VTVR 1.4c Phone Number Log File: ", "Not Validated"}, nvl);
  // The old entry takes the place of a heading, so it is left out of the expected lines.
  ExpectExactlyOnce(t.ReadFile("VTVR.LD"), {"old entry"}, {ld.begin() + 1, ld.end()});
  ExpectExactlyOnce(t.ReadFile("VTVR.RCT"), {}, rct);

  // VTVR.LOG: each run's two lines stay together; the "Door Close" lines are
  // all alike, so they are checked by position.
  bool clean = false;
  std::vector<std::string> lines = SplitCrLf(t.ReadFile("VTVR.LOG"), clean);
  EXPECT_TRUE(clean);
  // One heading and two lines for each of the 4000 merges, 8001 in all.
  ASSERT_EQ(lines.size(), 1u + 2u * kWriters * kLinesEach);
  EXPECT_EQ(lines[0], "VTVR 1.4c Log File");
  std::vector<std::string> runs;
  // A tag line and its "Door Close" must be neighbours; a line of another node between them would
  // shift the pairs and fail.
  for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i + 1], "Door Close at 21:05:33") << "line " << i + 1;
    runs.push_back(lines[i]);
  }
  std::vector<std::string> tags;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLinesEach; ++i) tags.push_back(Tag(w, i));
  }
  // Put back into CR LF text, because ExpectExactlyOnce takes a whole log and splits it itself.
  std::string joined;
  for (const auto& r : runs) joined += r + "\r\n";
  ExpectExactlyOnce(joined, {}, tags);
  for (int w = 0; w < kWriters; ++w) EXPECT_FALSE(t.FileExists("VTVR." + std::to_string(w + 1)));

  // HEYSYSOP.LOG: every four-line note whole and once.
  lines = SplitCrLf(t.ReadFile("HEYSYSOP.LOG"), clean);
  EXPECT_TRUE(clean);
  ASSERT_EQ(lines.size(), 4u * kWriters * kLinesEach);
  std::string notes;
  // Each group of four becomes one line, so a note mixed with another gives a line that is not
  // expected. The fourth line is empty, which is why the expected text ends in "|".
  for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
    notes += lines[i] + "|" + lines[i + 1] + "|" + lines[i + 2] + "|" + lines[i + 3] + "\r\n";
  }
  std::vector<std::string> expectedNotes;
  for (const auto& tag : tags) {
    expectedNotes.push_back("NODE " + tag + "...| The security level of " + tag +
                            " was changed to|   20 per VTVR utility|");
  }
  ExpectExactlyOnce(notes, {}, expectedNotes);
}

// Runs the test without and with SHARE: the lines must arrive whole even when the tail locks are
// off.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutShare, ConcurrentAppendTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Share" : "NoShare"; });

}  // namespace
}  // namespace vtvr
