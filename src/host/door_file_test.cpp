#include "host/door_file.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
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

std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

std::vector<std::string> With(std::vector<std::string> lines, std::size_t lineNo, std::string value) {
  lines[lineNo - 1] = std::move(value);
  return lines;
}

struct DoorFileTest : ::testing::Test {
  TestEnv t;
  HostDoorInfo info;

  int Read(const std::string& content) {
    t.WriteFile("VTDOORS.DAT", content);
    info.DoorFilePath = "VTDOORS.DAT";
    return ReadDoorInfo(t.env().fs, info);
  }
};

TEST_F(DoorFileTest, LongFormFieldsWithEitherLineEnd) {
  for (std::string end : {"\r\n", "\n"}) {
    HostDoorInfo fresh;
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
  lines.resize(31);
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
    c.check(info);
  }
}

TEST_F(DoorFileTest, ShortOrGarbledFilesAreRefusedAndChangeNothing) {
  auto v = LongForm();
  std::vector<std::string> thirty = v;
  thirty.resize(30);
  struct Case {
    const char* name;
    std::string content;
  };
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
  again.DoorFilePath = "VTDOORS.DAT";
  ASSERT_EQ(ReadDoorInfo(t.env().fs, again), 0);
  EXPECT_EQ(again.SecurityLevel, 20);
  EXPECT_EQ(again.MinutesLeft, 45);
  EXPECT_FALSE(again.Ansi);
}

TEST_F(DoorFileTest, ControlBytesInAFieldNeverSplitTheFilesLines) {
  auto v = LongForm();
  ASSERT_EQ(Read(Join(v)), 0);
  info.PhoneNumber = std::string("300-555\r\n-1212\x1a", 15);
  ASSERT_EQ(WriteDoorInfo(t.env().fs, info), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), Join(With(v, 13, "300-555-1212")));
}

TEST_F(DoorFileTest, FailedWriteBackLeavesTheOldFile) {
  const std::string content = Join(LongForm());
  ASSERT_EQ(Read(content), 0);
  info.SecurityLevel = 20;
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTDOORS", 1, ENOSPC);
  EXPECT_EQ(WriteDoorInfo(t.env().fs, info), ENOSPC);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));

  HostDoorInfo neverRead;
  neverRead.DoorFilePath = "VTDOORS.DAT";
  EXPECT_NE(WriteDoorInfo(t.env().fs, neverRead), 0);
  EXPECT_EQ(t.ReadFile("VTDOORS.DAT"), content);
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

}  // namespace
}  // namespace vtvr
