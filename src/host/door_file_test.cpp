/*
 * Checks what a door information file becomes when it is read, which bytes change when it is
 * written back, and how bad files are refused. Most tests put text into a TestEnv directory, read
 * it into a HostDoorInfo, change some fields and compare the file after WriteDoorInfo, or after
 * PrepareDoorInfo and Commit. A write needs a successful read before it, because the new file is
 * built from the lines that read kept. The DoorFileTest cases work on one made-up 52-line file and
 * share a single info within a test, while the DropFileTest cases use the package samples with a
 * HostDoorInfo of their own for each read.
 */
#include "host/door_file.h"

#include "support/drop_files.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// A long-form door file; line n is lines[n - 1].
std::vector<std::string> LongForm() {
  return {"COM2:",      "14400",     "8",          "3",         "19200",       "Y",
          "N",          "Y",         "Y",          "JOHN SMITH", "SPRINGFIELD", "200-555-0000",
          "2002345678", "SECRET",    "10",         "42",        "12/01/93",    "3600",
          "60",         "GR",        "23",         "N",         "1,2,3",       "1",
          "12/31/99",   "17",        "Z",          "5",         "9",           "0",
          "9999",       "01/02/65",  "C:\\VT\\",   "C:\\VT\\GEN\\", "SYSOP NAME", "JOHNNY",
          "00:00",      "Y",         "N",          "Y",         "7",           "120",
          "12/01/93",   "21:00",     "20:00",      "999",       "0",           "2048",
          "4096",       "a comment", "3",          "7"};
}

// Puts `end` after the last line too, so a test that wants a file without a final line end has to
// cut it off itself.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// Takes the lines by value and returns the changed copy, so calls can be nested and the caller's
// vector stays as it was. `lineNo` counts from 1 as the file layout does and must name an existing
// line: 0 or a number past the end would index outside the vector.
std::vector<std::string> With(std::vector<std::string> lines, std::size_t lineNo, std::string value) {
  lines[lineNo - 1] = std::move(value);
  return lines;
}

// `info` lives for the whole test, and a refused read leaves it untouched, so a test that reads
// several files resets it before each one. Otherwise values from an earlier file could satisfy the
// checks.
struct DoorFileTest : ::testing::Test {
  TestEnv t;
  HostDoorInfo info;

  // Replaces the file on each call and returns ReadDoorInfo's result. The name matters: it matches
  // neither DOOR32.SYS nor DORINFOn.DEF, so the text is read in the DOOR.SYS layout.
  int Read(const std::string& content) {
    t.WriteFile("VTDOORS.DAT", content);
    info.DoorFilePath = "VTDOORS.DAT";
    return ReadDoorInfo(t.env().fs, info);
  }
};

TEST_F(DoorFileTest, LongFormFieldsWithEitherLineEnd) {
  for (std::string end : {"\r\n", "\n"}) {
    HostDoorInfo fresh;
    // Without this reset the second round could pass on the values the first one left behind.
    info = fresh;
    ASSERT_EQ(Read(Join(LongForm(), end)), 0);
    EXPECT_EQ(info.ComPort, 2);
    EXPECT_EQ(info.BaudRate, 14400);
    EXPECT_EQ(info.Node, 3);
    EXPECT_EQ(info.PortSpeed, 19200);
    EXPECT_FALSE(info.SpeedLocked);
    EXPECT_EQ(info.UserName, "JOHN SMITH");
    EXPECT_EQ(info.UserInfo, "SPRINGFIELD");
    EXPECT_EQ(info.PhoneNumber, "200-234-5678");
    EXPECT_EQ(info.UserPassword, "SECRET");
    EXPECT_EQ(info.SecurityLevel, 10);
    EXPECT_EQ(info.MinutesLeft, 60);
    EXPECT_TRUE(info.Ansi);
    EXPECT_EQ(info.UserRecordNo, 16);
    EXPECT_EQ(info.BirthDate, "01/02/65");
    EXPECT_EQ(info.UserLongA, 120);
    EXPECT_EQ(info.UserLongB, 2048);
    EXPECT_EQ(info.HostVersion, 0x30);
    EXPECT_EQ(info.LineEnd, end);
    EXPECT_EQ(info.RawLines, LongForm());
  }
}

TEST_F(DoorFileTest, ShortFormLeavesTheLongFieldsEmpty) {
  std::vector<std::string> lines = LongForm();
  // 31 lines is the shortest file accepted as the short form;
  // ShortOrGarbledFilesAreRefusedAndChangeNothing shows that 30 are refused.
  lines.resize(31);
  // These two belong to the long form. Filling them first shows that a successful read clears what
  // the file does not provide instead of leaving an earlier caller's data in place.
  info.BirthDate = "stale";
  info.UserLongA = 5;
  ASSERT_EQ(Read(Join(lines)), 0);
  EXPECT_EQ(info.UserName, "JOHN SMITH");
  EXPECT_EQ(info.UserRecordNo, 16);
  EXPECT_EQ(info.BirthDate, "");
  EXPECT_EQ(info.UserLongA, 0);
  EXPECT_EQ(info.UserLongB, 0);
}

TEST_F(DoorFileTest, LineValueMappings) {
  // One altered file and the fields it should affect. Each check looks at just those fields, as
  // the rest of the file is the unchanged long form.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::function<void(const HostDoorInfo&)> check;
  };
  auto v = LongForm();
  std::vector<std::string> withVersion = v;
  withVersion.push_back("2.4");
  std::vector<std::string> badVersion = v;
  badVersion.push_back("whatever");
  const std::vector<Case> cases = {
      {"COM0: is local", With(v, 1, "COM0:"),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.ComPort, 0); EXPECT_EQ(i.BaudRate, 0); }},
      {"Y form locks at 19200", With(v, 5, "Y"),
       [](const HostDoorInfo& i) { EXPECT_TRUE(i.SpeedLocked); EXPECT_EQ(i.PortSpeed, 19200); }},
      {"N form runs at the caller's speed", With(v, 5, "N"),
       [](const HostDoorInfo& i) { EXPECT_FALSE(i.SpeedLocked); EXPECT_EQ(i.PortSpeed, 14400); }},
      {"ten digits written freely", With(v, 13, "(200) 234-5678"),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.PhoneNumber, "200-234-5678"); }},
      {"eleven digits as written", With(v, 13, "1-200-234-5678"),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.PhoneNumber, "1-200-234-5678"); }},
      {"NG is no ANSI", With(v, 20, "NG"), [](const HostDoorInfo& i) { EXPECT_FALSE(i.Ansi); }},
      {"7E is no ANSI", With(v, 20, "7E"), [](const HostDoorInfo& i) { EXPECT_FALSE(i.Ansi); }},
      {"blanks around values", With(With(v, 15, "  25 "), 10, " JOHN SMITH  "),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.SecurityLevel, 25); EXPECT_EQ(i.UserName, "JOHN SMITH"); }},
      {"minutes beyond 16 bits", With(v, 19, "99999"),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.MinutesLeft, 32767); }},
      {"long name cut", With(v, 10, std::string(40, 'N')),
       [](const HostDoorInfo& i) { EXPECT_EQ(i.UserName.size(), 30u); }},
      {"host version line", withVersion, [](const HostDoorInfo& i) { EXPECT_EQ(i.HostVersion, 0x24); }},
      {"unreadable version line", badVersion, [](const HostDoorInfo& i) { EXPECT_EQ(i.HostVersion, 0x30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info = HostDoorInfo{};
    ASSERT_EQ(Read(Join(c.lines)), 0);
    // The checks use EXPECT inside a lambda, so a failure is reported under the traced case name
    // and the remaining cases still run.
    c.check(info);
  }
}

TEST_F(DoorFileTest, ShortOrGarbledFilesAreRefusedAndChangeNothing) {
  auto v = LongForm();
  std::vector<std::string> thirty = v;
  // One line short of the 31 that the short form needs.
  thirty.resize(30);
  struct Case {
    const char* name;
    std::string content;
  };
  // Unlike an overlong name or too many minutes, these faults refuse the whole file. A node of 300
  // does not fit in a byte, and record number 0 has no place in a count that starts at 1. "17x"
  // shows that a number followed by other text is not accepted for its leading digits.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"thirty lines", Join(thirty)},
      {"no COM line", Join(With(v, 1, "MODEM"))},
      {"COM without number", Join(With(v, 1, "COM:"))},
      {"speed not a number", Join(With(v, 2, "fast"))},
      {"negative speed", Join(With(v, 2, "-300"))},
      {"node beyond a byte", Join(With(v, 4, "300"))},
      {"port speed garbled", Join(With(v, 5, "maybe"))},
      {"level not a number", Join(With(v, 15, "ten"))},
      {"minutes empty", Join(With(v, 19, ""))},
      {"record number 0", Join(With(v, 26, "0"))},
      {"record number garbled", Join(With(v, 26, "17x"))},
      {"long-form counter garbled", Join(With(v, 42, "lots"))},
      {"binary", std::string(400, '\x01')},
      {"too large", std::string(70000, '\n')},
  };
  for (const Case& c : cases) {
    info = HostDoorInfo{};
    info.UserName = "Unknown";
    EXPECT_NE(Read(c.content), 0) << c.name;
    EXPECT_EQ(info.UserName, "Unknown") << c.name;
    EXPECT_EQ(info.BaudRate, 0) << c.name;
  }
  info.DoorFilePath = "NOSUCH.DAT";
  EXPECT_NE(ReadDoorInfo(t.env().fs, info), 0);
}

TEST_F(DoorFileTest, WriteBackUnchangedKeepsTheFileByteForByte) {
  // Each variant has a detail that splitting into lines and joining again could lose: the kind of
  // line end, a trailing 0x1A byte, a missing last line end, and lines beyond the ones the layout
  // uses.
  const std::string variants[] = {
      Join(LongForm()),
      Join(LongForm(), "\n"),
      Join(LongForm()) + "\x1A",
      Join(LongForm()).substr(0, Join(LongForm()).size() - 2),  // no final line end
      Join(LongForm()) + "2.4\r\nextra line\r\n",
  };
  for (const std::string& content : variants) {
    info = HostDoorInfo{};
    ASSERT_EQ(Read(content), 0);
    ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
    EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
    // The temporary is the door file's path with .$$$ added; after a finished write it must be
    // gone.
    EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
  }
}

TEST_F(DoorFileTest, WriteBackRewritesOnlyTheChangedFieldsLines) {
  auto v = LongForm();
  ASSERT_EQ(Read(Join(v)), 0);
  info.BaudRate = 2400;
  info.PhoneNumber = "300-555-1212";
  info.SecurityLevel = 20;
  info.MinutesLeft = 45;
  info.Ansi = false;
  info.UserLongA = 130;
  info.UserLongB = 3000;
  info.UserName = "SOMEONE ELSE";  // not handed back
  ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);

  auto expected = v;
  expected[1] = "2400";
  expected[12] = "300-555-1212";
  expected[14] = "20";
  expected[17] = "2700";
  expected[18] = "45";
  expected[19] = "NG";
  expected[41] = "130";
  expected[47] = "3000";
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(expected));

  // Read back, the file gives the new values.
  HostDoorInfo again;
  // A fresh object is used so that the values can only come from the file just written.
  again.DoorFilePath = "VTDOORS.DAT";
  ASSERT_EQ(ReadDoorInfo(t.env().fs, again), 0);
  EXPECT_EQ(again.SecurityLevel, 20);
  EXPECT_EQ(again.MinutesLeft, 45);
  EXPECT_FALSE(again.Ansi);
}

TEST_F(DoorFileTest, ControlBytesInAFieldNeverSplitTheFilesLines) {
  auto v = LongForm();
  ASSERT_EQ(Read(Join(v)), 0);
  // The length 15 covers 7 characters, CR LF, 5 more characters and the 0x1A. Written out as they
  // are, CR and LF would start a new line and push the password and everything after it down by
  // one. The control bytes are dropped and the rest is joined, giving 300-555-1212.
  info.PhoneNumber = std::string("300-555\r\n-1212\x1a", 15);
  ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(v, 13, "300-555-1212")));
}

// Line 14 is the caller's password: a door file the BBS keeps for its own
// user only stays so after the rewrite, owner and group included.
TEST_F(DoorFileTest, WriteBackKeepsTheFilesModeAndOwner) {
  ASSERT_EQ(Read(Join(LongForm())), 0);
  ASSERT_EQ(::chmod(t.Path("VTDOORS.DAT").c_str(), 0600), 0);
  // Giving a file to another owner takes root rights, so the owner and group are checked only when
  // the tests run as root; the mode is checked in either case.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(t.Path("VTDOORS.DAT").c_str(), 65534, 65534), 0);
  }
  // Gives the write a line to change, so the checks below look at a file that really has new
  // content.
  info.SecurityLevel = 20;
  ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
  // The write replaces the file by a rename, so this is a newly created file. Its mode and owner
  // are right only if they were carried over from the old one.
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("VTDOORS.DAT").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(LongForm(), 15, "20")));
}

TEST_F(DoorFileTest, FailedWriteBackLeavesTheOldFile) {
  const std::string content = Join(LongForm());
  ASSERT_EQ(Read(content), 0);
  info.SecurityLevel = 20;
  // Makes a write fail as on a full disk. The error must come back unchanged, the old file must
  // stay whole, and the half-written temporary must be removed.
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTDOORS", 1, ENOSPC);
  EXPECT_EQ(WriteDoorInfo(t.env().fs, info), ENOSPC);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));

  // An info that was never read has no kept lines to write. It must be refused, since writing it
  // would replace the door file with an empty one.
  HostDoorInfo neverRead;
  neverRead.DoorFilePath = "VTDOORS.DAT";
  EXPECT_NE(WriteDoorInfo(t.env().fs, neverRead), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
}

// Written ahead, the new file shows only from its commit on; one never
// committed, or whose rename fails, leaves the old file and no temporary.
TEST_F(DoorFileTest, APreparedWriteBackShowsOnlyAtItsCommit) {
  const std::string content = Join(LongForm());
  ASSERT_EQ(Read(content), 0);
  info.SecurityLevel = 20;
  {
    // The inner scope ends without a Commit, so the destructor has to remove the temporary. Within
    // the scope the old file and the finished temporary exist side by side.
    PreparedDoorFile prepared;
    PrepareDoorInfo(t.env().fs, info, prepared);
    EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
    EXPECT_TRUE(t.FileExists("VTDOORS.DAT.$$$"));
  }
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
  {
    PreparedDoorFile prepared;
    PrepareDoorInfo(t.env().fs, info, prepared);
    // The preparation has already succeeded here, so the error can only come from the rename
    // inside Commit. The destructor then clears away the temporary that was not renamed.
    t.fs.Inject(FaultFileSystem::Op::kRename, "VTDOORS", 1, EIO);
    EXPECT_EQ(prepared.Commit(), EIO);
  }
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
  // A failed commit leaves nothing that blocks the next attempt: the same `info` can be prepared
  // again and committed without another read.
  PreparedDoorFile prepared;
  PrepareDoorInfo(t.env().fs, info, prepared);
  EXPECT_EQ(prepared.Commit(), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(LongForm(), 15, "20")));
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
}

// Two runs on one door file (two sessions on one node directory), each
// with its write prepared ahead: neither takes the other's temporary.
// The one that comes second is refused while the first is pending, so the
// first commits what it wrote, and a first that is dropped (its grant
// refused) leaves the door file as it was. A temporary no run holds is
// stale and goes.
TEST_F(DoorFileTest, APendingPreparedWriteIsNotTakenByAnotherRun) {
  const std::string content = Join(LongForm());
  ASSERT_EQ(Read(content), 0);
  HostDoorInfo first = info;
  first.SecurityLevel = 20;
  HostDoorInfo second = info;
  second.SecurityLevel = 30;
  {
    PreparedDoorFile pending;
    PrepareDoorInfo(t.env().fs, first, pending);
    {
      // PrepareDoorInfo returns nothing, so the refusal is kept in `other` and shows at its
      // Commit. Its destructor runs before the next check and must not remove a temporary that
      // belongs to `pending`.
      PreparedDoorFile other;
      PrepareDoorInfo(t.env().fs, second, other);
      EXPECT_EQ(other.Commit(), EBUSY);
    }
    EXPECT_TRUE(t.FileExists("VTDOORS.DAT.$$$")) << "the pending temporary stays";
    // The one-step write meets the same lock and is refused as well, rather than writing over the
    // pending temporary.
    EXPECT_EQ(WriteDoorInfo(t.env().fs, second), EBUSY);
    EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
  }
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content) << "the dropped write shows nowhere";
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
  {
    PreparedDoorFile pending;
    PrepareDoorInfo(t.env().fs, first, pending);
    // This time the refused object is still alive when the first one commits, which must not
    // disturb that commit.
    PreparedDoorFile other;
    PrepareDoorInfo(t.env().fs, second, other);
    EXPECT_EQ(pending.Commit(), 0);
  }
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(LongForm(), 15, "20")));
  // Left by a run cut short: taken by nobody, removed by the next write.
  t.WriteFile("VTDOORS.DAT.$$$", "stale");
  // A leftover file alone does not count as pending; only one that a run holds open and locked
  // does. The write therefore replaces the stale temporary and goes through with level 30.
  EXPECT_EQ(WriteDoorInfo(t.env().fs, second), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(LongForm(), 15, "30")));
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
}

TEST(FindFileTest, PlacesTheDoorFileIsLookedFor) {
  TestEnv t;
  t.WriteFile("VTDOORS.DAT", "here");
  t.WriteFile("NODE1/VTDOORS.DAT", "node 1");
  t.WriteFile("NODE2/VTMAIN.DAT", "node 2");
  t.WriteFile("NODE3/DOOR.SYS", "node 3");
  FileSystem& fs = t.env().fs;
  struct Case {
    const char* place;
    const char* name;
    const char* found;
  };
  // The answer keeps the place as it was spelled, backslashes included, although the files were
  // created with forward slashes. A place that is itself a file wins over the name asked for, as
  // with NODE3\DOOR.SYS. NODE2 holds only VTMAIN.DAT, and asking for VTDOORS.DAT there finds
  // nothing: no other name is tried in its stead.
  const Case cases[] = {
      {"", "VTDOORS.DAT", "VTDOORS.DAT"},
      {"", "VTMAIN.DAT", ""},
      {"NODE1", "VTDOORS.DAT", "NODE1/VTDOORS.DAT"},
      {"NODE1\\", "VTDOORS.DAT", "NODE1\\VTDOORS.DAT"},
      {"NODE2", "VTDOORS.DAT", ""},
      {"NODE2", "VTMAIN.DAT", "NODE2/VTMAIN.DAT"},
      {"NODE3\\DOOR.SYS", "VTDOORS.DAT", "NODE3\\DOOR.SYS"},
      {"NODE4", "VTDOORS.DAT", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFile(fs, c.place, c.name), c.found) << c.place << " " << c.name;
  }
}


// --- The drop files of the BBS packages ---------------------------------------

struct DropFileTest : ::testing::Test {
  TestEnv t;

  // Writes the file under its package's name and reads it.
  int Read(const test::DropFile& file, HostDoorInfo& info, DoorFileProblem* problem = nullptr) {
    t.WriteFile(file.name, file.Text());
    // The sample's name becomes the path, so it also picks the layout. Tests that rename a sample
    // change how it is read.
    info.DoorFilePath = file.name;
    return ReadDoorInfo(t.env().fs, info, problem);
  }
};

TEST_F(DropFileTest, DoorSysAsEachPackageWritesIt) {
  struct Case {
    test::DropFile file;
    std::uint8_t port;
    std::int32_t baud;
    const char* phone;
    const char* password;
    const char* birthDate;  // as the re-login asks for it; "" = none asked
    std::int16_t minutes;
  };
  const Case cases[] = {
      {test::SynchronetDoorSys(), 1, 38400, "200-234-5678", "SECRET", "01/02/65", 60},
      // The birthday is a day count: no birth date.
      {test::MysticDoorSys(), 1, 38400, "200-234-5678", "SECRET", "", 60},
      // Its placeholders for every caller are no number and no password.
      {test::EnigmaDoorSys(), 1, 57600, "", "", "01/02/65", 256},
      // The data phone line holds the real name: the home phone is taken;
      // the password is WWIV's placeholder X.
      {test::WwivDoorSys(), 1, 38400, "200-234-5678", "", "01/02/65", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name + " " + c.file.lines[3]);
    ASSERT_EQ(c.file.lines.size(), 52u);
    HostDoorInfo info;
    ASSERT_EQ(Read(c.file, info), 0);
    EXPECT_EQ(info.Kind, DoorFileKind::kDoorSys);
    EXPECT_EQ(info.ComPort, c.port);
    EXPECT_EQ(info.BaudRate, c.baud);
    EXPECT_EQ(info.Node, 2);
    EXPECT_EQ(info.UserName, "ADA CALLER");
    EXPECT_EQ(info.OtherName, "Ada");  // line 36
    EXPECT_EQ(info.PhoneNumber, c.phone);
    EXPECT_EQ(info.UserPassword, c.password);
    EXPECT_EQ(info.SecurityLevel, 10);
    EXPECT_EQ(info.MinutesLeft, c.minutes);
    EXPECT_EQ(info.UserRecordNo, 6);
    EXPECT_EQ(info.BirthDate, c.birthDate);
    EXPECT_TRUE(info.Ansi);
    EXPECT_EQ(info.LineEnd, c.file.lineEnd);

    // The raised level goes back on line 15, every other line and every
    // line end as the package wrote them (its empty lines included).
    info.SecurityLevel = 20;
    ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
    test::DropFile expected = c.file;
    expected.lines[14] = "20";
    EXPECT_EQ(t.ReadFile(c.file.name), expected.Text());
  }
}

// The placeholders a package writes for every caller are no number and no
// password; the password only beside that package's placeholder numbers.
TEST_F(DoorFileTest, PlaceholderNumbersAndPasswordsAreNone) {
  struct Case {
    const char* what;
    const char* homePhone;  // line 12
    const char* phone;      // line 13
    const char* password;   // line 14
    const char* readPhone;
    const char* readPassword;
  } cases[] = {
      // Talisman's lines 12 to 14 (Door.cpp, Door::createDropfiles).
      {"Talisman", "00-0000-0000", "00-0000-0000", "SECRET", "", ""},
      {"ENiGMA's numbers, a real password", "123-456-7890", "123-456-7890", "HUNTER2", "", "HUNTER2"},
      {"a real number, the word SECRET", "200-555-0000", "2002345678", "SECRET", "200-234-5678", "SECRET"},
  };
  // The three rows separate the number from the password. SECRET is dropped beside the
  // 00-0000-0000 numbers but kept beside a real one, and HUNTER2 is kept even though both numbers
  // next to it are placeholders.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    info = HostDoorInfo{};
    ASSERT_EQ(Read(Join(With(With(With(LongForm(), 12, c.homePhone), 13, c.phone), 14, c.password))), 0);
    EXPECT_EQ(info.PhoneNumber, c.readPhone);
    EXPECT_EQ(info.UserPassword, c.readPassword);
  }
}

TEST_F(DropFileTest, SynchronetsPaddedShortFormIsReadAndWrittenAsTheShortForm) {
  for (const char* end : {"\n", "\r\n"}) {  // a native program's line ends, and a DOS program's
    test::DropFile file = test::SynchronetGapDoorSys();
    file.lineEnd = end;
    HostDoorInfo info;
    DoorFileProblem problem;
    ASSERT_EQ(Read(file, info, &problem), 0) << problem.what;
    EXPECT_EQ(info.UserName, "ADA CALLER");
    EXPECT_EQ(info.SecurityLevel, 10);
    EXPECT_EQ(info.UserRecordNo, 6);
    EXPECT_EQ(info.BirthDate, "");  // line 32 is empty: no birth date asked
    EXPECT_EQ(info.UserLongA, 0);

    // Synchronet reads back lines 15, 23, 25, 29 and 30 of this type
    // (xtrn_sec.cpp, moduserdat): the level arrives on line 15; a raised
    // counter of line 42 is not written into the padding.
    info.SecurityLevel = 20;
    info.UserLongA = 30;
    ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
    test::DropFile expected = file;
    expected.lines[14] = "20";
    EXPECT_EQ(t.ReadFile(file.name), expected.Text());
  }
  // A 52-line file with something past line 31 is the long form: its line
  // 42 must be a number.
  test::DropFile file = test::SynchronetGapDoorSys();
  file.lines[35] = "Ada";
  HostDoorInfo info;
  DoorFileProblem problem;
  EXPECT_EQ(Read(file, info, &problem), EINVAL);
  EXPECT_EQ(problem.line, 42u);
}

TEST_F(DropFileTest, DoorSysPortLineForms) {
  // COM may be in any case and the colon may be left out. A number without COM is accepted only as
  // 0; a bare 2 is among the refused forms below.
  const std::pair<const char*, int> accepted[] = {
      {"COM2:", 2}, {"COM2", 2}, {"com2", 2}, {"0", 0}, {"COM0", 0}, {"COM0:", 0}, {"COM12:", 12}};
  for (auto [line, port] : accepted) {
    test::DropFile file = test::SynchronetDoorSys();
    file.lines[0] = line;
    HostDoorInfo info;
    ASSERT_EQ(Read(file, info), 0) << line;
    EXPECT_EQ(info.ComPort, port) << line;
    EXPECT_EQ(info.BaudRate, port == 0 ? 0 : 38400) << line;  // port 0 is the local keyboard
  }
  for (const char* line : {"COM", "COMX:", "COM1::", "2", "LOCAL", "COM-1"}) {
    test::DropFile file = test::SynchronetDoorSys();
    file.lines[0] = line;
    HostDoorInfo info;
    DoorFileProblem problem;
    EXPECT_EQ(Read(file, info, &problem), EINVAL) << line;
    EXPECT_EQ(problem.line, 1u) << line;
  }
}

TEST_F(DropFileTest, BirthDatesTakeTheReLoginsForm) {
  // Day and month may have one digit and the year two or four, so 1/2/1965 becomes 01/02/65. Both
  // separators must be the same, which rules out 01/02-65, and a three-digit year or a month of 13
  // gives no date. A date that cannot be used empties the field but does not refuse the file.
  const std::pair<const char*, const char*> cases[] = {
      {"01/02/65", "01/02/65"}, {"1/2/1965", "01/02/65"}, {"01-02-1965", "01/02/65"}, {"12/31/00", "12/31/00"},
      {"00/00/00", ""},         {"2438763", ""},          {"13/01/65", ""},           {"01/02/965", ""},
      {"01/02-65", ""},         {"", ""}};
  for (auto [line, expected] : cases) {
    test::DropFile file = test::SynchronetDoorSys();
    file.lines[31] = line;
    HostDoorInfo info;
    ASSERT_EQ(Read(file, info), 0) << line;
    EXPECT_EQ(info.BirthDate, expected) << line;
  }
}

TEST_F(DropFileTest, AnUnreadableDoorSysSaysWhereAndWhat) {
  struct Case {
    std::size_t lineNo;  // the line changed (0 = the file cut to 20 lines)
    const char* value;
    std::size_t line;    // the line reported
    const char* what;
  };
  const Case cases[] = {
      {2, "fast", 2, "\"fast\" is not a speed"},
      {4, "300", 4, "is not a node number"},
      {5, "maybe", 5, "is not a port speed"},
      {15, "ten", 15, "is not a security level"},
      {26, "0", 26, "is not a record number"},
      {42, "lots", 42, "is not a number"},
      {0, "", 21, "missing: the file has 20 lines"},
  };
  for (const Case& c : cases) {
    test::DropFile file = test::SynchronetDoorSys();
    if (c.lineNo == 0) file.lines.resize(20);
    else file.lines[c.lineNo - 1] = c.value;
    HostDoorInfo info;
    info.UserName = "Unknown";
    DoorFileProblem problem;
    EXPECT_EQ(Read(file, info, &problem), EINVAL) << c.lineNo;
    EXPECT_EQ(problem.line, c.line) << c.lineNo;
    // Looks for a part of the message only, so its wording can grow around the phrase without
    // breaking the test.
    EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.what;
    EXPECT_EQ(info.UserName, "Unknown");
  }
  EXPECT_EQ(DoorFileProblemText("/bbs/node2/door.sys", {0, 26, "\"0\" is not a record number (1 or more)"}),
            "/bbs/node2/door.sys line 26: \"0\" is not a record number (1 or more)");
  // A DOOR32.SYS or DORINFO file under a name of the sysop's choosing is
  // read in the DOOR.SYS layout: the message says so, not only "too short".
  for (test::DropFile file : {test::EnigmaDoor32Sys(), test::MysticDorInfo()}) {
    // The added prefix and ending keep the name from matching any special layout, so the content
    // is taken for DOOR.SYS.
    file.name = "drop_" + file.name + ".txt";
    HostDoorInfo info;
    DoorFileProblem problem;
    EXPECT_EQ(Read(file, info, &problem), EINVAL) << file.name;
    EXPECT_NE(problem.what.find("read as DOOR.SYS by its name"), std::string::npos) << problem.what;
    EXPECT_NE(problem.what.find("DOOR32.SYS"), std::string::npos) << problem.what;
  }
  HostDoorInfo missing;
  // A file that cannot be opened has no line to blame: `line` stays 0 and `error` carries the same
  // number that is returned.
  missing.DoorFilePath = "NOSUCH.SYS";
  DoorFileProblem problem;
  EXPECT_EQ(ReadDoorInfo(t.env().fs, missing, &problem), ENOENT);
  EXPECT_EQ(problem.line, 0u);
  EXPECT_EQ(problem.error, ENOENT);
}

TEST_F(DropFileTest, Door32SysAsEachPackageWritesIt) {
  struct Case {
    test::DropFile file;
    std::int32_t commType;
    std::int64_t handle;
    std::int32_t baud;  // 0: comm type 0 is a local session
    std::int16_t minutes;
  };
  const Case cases[] = {
      {test::SynchronetDoor32Sys(), 0, -1, 0, 60},
      {test::MysticDoor32Sys(), 2, 0, 38400, 60},
      {test::EnigmaDoor32Sys(), 2, -1, 115200, 546},
      {test::WwivDoor32Sys(), 0, 0, 0, 3600},  // WWIV writes seconds there
      {test::TalismanDoor32Sys(), 2, 0, 38400, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.lines[3]);
    HostDoorInfo info;
    // This layout has no phone number, so a successful read must clear the one from before.
    info.PhoneNumber = "stale";
    ASSERT_EQ(Read(c.file, info), 0);
    EXPECT_EQ(info.Kind, DoorFileKind::kDoor32);
    EXPECT_EQ(info.CommType, c.commType);
    EXPECT_EQ(info.CommHandle, c.handle);
    EXPECT_EQ(info.BaudRate, c.baud);
    // The layout gives a comm type and a handle but no port number, so the port only tells a local
    // session, 0, from a remote one, 1.
    EXPECT_EQ(info.ComPort, c.commType == 0 ? 0 : 1);
    EXPECT_EQ(info.UserName, "Ada");  // the alias, as the caller logs on
    EXPECT_EQ(info.OtherName, "Ada Caller");
    EXPECT_EQ(info.UserRecordNo, 6);
    EXPECT_EQ(info.SecurityLevel, 10);
    EXPECT_EQ(info.MinutesLeft, c.minutes);
    EXPECT_EQ(info.Node, 2);
    EXPECT_TRUE(info.Ansi);
    EXPECT_EQ(info.PhoneNumber, "");
    EXPECT_EQ(info.UserPassword, "");

    // Its host reads nothing back: the file stays as written.
    info.SecurityLevel = 20;
    ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
    EXPECT_EQ(t.ReadFile(c.file.name), c.file.Text());
  }

  test::DropFile noAlias = test::MysticDoor32Sys();
  noAlias.lines[6] = "";
  HostDoorInfo info;
  ASSERT_EQ(Read(noAlias, info), 0);
  EXPECT_EQ(info.UserName, "Ada Caller");

  const std::tuple<std::size_t, const char*, std::size_t> bad[] = {
      {1, "3", 1}, {2, "socket", 2}, {3, "fast", 3}, {5, "0", 5}, {8, "", 8}, {11, "300", 11}, {0, "", 11}};
  for (auto [lineNo, value, line] : bad) {
    test::DropFile file = test::MysticDoor32Sys();
    if (lineNo == 0) file.lines.resize(10);
    else file.lines[lineNo - 1] = value;
    DoorFileProblem problem;
    HostDoorInfo refused;
    EXPECT_EQ(Read(file, refused, &problem), EINVAL) << lineNo;
    EXPECT_EQ(problem.line, line) << lineNo << " " << problem.what;
  }
}

TEST_F(DropFileTest, DorInfoAsEachPackageWritesIt) {
  struct Case {
    test::DropFile file;
    const char* name;
    std::int32_t baud;
  };
  // The layout has two name lines, which are joined for ADA CALLER. When both hold the same word
  // it is taken once, giving Ada and not Ada Ada.
  const Case cases[] = {
      {test::SynchronetDorInfo(), "ADA CALLER", 38400},
      {test::MysticDorInfo(), "Ada", 38400},
      {test::EnigmaDorInfo(), "Ada", 57600},  // the first word on both name lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.lines[0]);
    HostDoorInfo info;
    ASSERT_EQ(Read(c.file, info), 0);
    EXPECT_EQ(info.Kind, DoorFileKind::kDorInfo);
    EXPECT_EQ(info.UserName, c.name);
    EXPECT_EQ(info.ComPort, 1);
    EXPECT_EQ(info.BaudRate, c.baud);
    EXPECT_EQ(info.SecurityLevel, 10);
    EXPECT_TRUE(info.Ansi);
    EXPECT_EQ(info.UserRecordNo, -1);  // the layout names no record
    EXPECT_EQ(info.CommType, -1);
    info.SecurityLevel = 20;
    // As with DOOR32.SYS, the write reports success but leaves the file alone, even though the
    // level was changed.
    ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
    EXPECT_EQ(t.ReadFile(c.file.name), c.file.Text());
  }

  // Port 0 makes the session local, and the speed is 0 with it.
  test::DropFile local = test::SynchronetDorInfo();
  local.lines[3] = "COM0";
  local.lines[4] = "0 BAUD,N,8,1";
  HostDoorInfo info;
  ASSERT_EQ(Read(local, info), 0);
  EXPECT_EQ(info.ComPort, 0);
  EXPECT_EQ(info.BaudRate, 0);

  const std::tuple<std::size_t, const char*, std::size_t> bad[] = {
      {4, "MODEM", 4}, {5, "fast BAUD", 5}, {5, "2400BAUD", 5}, {10, "yes", 10}, {0, "", 12}};
  for (auto [lineNo, value, line] : bad) {
    test::DropFile file = test::MysticDorInfo();
    if (lineNo == 0) file.lines.resize(11);
    else file.lines[lineNo - 1] = value;
    DoorFileProblem problem;
    HostDoorInfo refused;
    EXPECT_EQ(Read(file, refused, &problem), EINVAL) << lineNo;
    EXPECT_EQ(problem.line, line) << lineNo << " " << problem.what;
  }
}

TEST(DoorFileKindTest, TheNameSelectsTheLayout) {
  // Only the last part of the path counts, after either kind of slash, so a directory called
  // door32.sys changes nothing. That part must match as a whole, which leaves mydoor32.sys in the
  // DOOR.SYS layout. DORINFO needs a character before .DEF, a digit or a letter as in
  // DORINFOA.DEF; without one the name falls back to DOOR.SYS too.
  const std::pair<const char*, DoorFileKind> cases[] = {
      {"VTDOORS.DAT", DoorFileKind::kDoorSys},       {"/bbs/node1/door.sys", DoorFileKind::kDoorSys},
      {"/bbs/node1/door32.sys", DoorFileKind::kDoor32}, {"C:\\BBS\\DOOR32.SYS", DoorFileKind::kDoor32},
      {"dorinfo1.def", DoorFileKind::kDorInfo},      {"/x/DORINFOA.DEF", DoorFileKind::kDorInfo},
      {"DORINFO.DEF", DoorFileKind::kDoorSys},       {"mydoor32.sys", DoorFileKind::kDoorSys},
      {"door32.sys/VTDOORS.DAT", DoorFileKind::kDoorSys}};
  for (auto [path, kind] : cases) EXPECT_EQ(DoorFileKindOf(path), kind) << path;
}

}  // namespace
}  // namespace vtvr
