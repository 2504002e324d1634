/*
 * Drives the door file search and read against files written into a test directory, then checks
 * the door fields, the local screen and the trace. The order is the same throughout: drop files
 * and INI go to disk, the command line is set if the test has one, LoadIni runs, and ReadHostData
 * comes last because it draws on all of them. A fatal error arrives as a DoorExit exception, whose
 * code tells a missing file (7) from an unreadable one (8). Tests with a table build a new
 * environment per row, so no file or trace carries over into the next.
 */
#include "host/host_data.h"

#include "config/ini_file.h"
#include "session/session_flow.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/drop_files.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

using test::NodeFixture;

class HostDataTest : public ::testing::Test {
 protected:
  // Reads with the given command line; the fatal error code, or 0.
  int Read(std::string_view commandLine) {
    node.WriteIni();
    ctx.cmd = std::make_unique<CommandLine>(commandLine);
    LoadIni(ctx);
    try {
      ReadHostData(ctx, 0);
    } catch (const DoorExit& exit) {
      return exit.code;
    }
    return 0;
  }
  std::string Trace() const { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }

  // Declaration order matters: node and ctx are both initialised from t, so t has to stay first.
  TestEnv t;
  NodeFixture node{t.Dir()};
  SessionContext ctx{t.env()};
};

// The first name present wins, so VTMAIN.DAT counts only when VTDOORS.DAT is absent. With -D the
// search stays in that place: a VTMAIN.DAT in the start directory does not help when -D names
// HOST, and the result is 7.
TEST_F(HostDataTest, WhereTheDoorFileIsLookedFor) {
  struct Case {
    std::vector<std::string> files;
    const char* commandLine;
    int fatal;
    std::string path;
  } cases[] = {
      {{"VTDOORS.DAT"}, "", 0, "VTDOORS.DAT"},
      {{"VTDOORS.DAT", "VTMAIN.DAT"}, "", 0, "VTDOORS.DAT"},
      {{"HOST/VTMAIN.DAT"}, "-D HOST\\", 0, "HOST\\VTMAIN.DAT"},
      {{"HOST/DROP.TXT"}, "-D HOST\\DROP.TXT", 0, "HOST\\DROP.TXT"},
      {{"VTMAIN.DAT"}, "-D HOST\\", 7, ""},
      {{}, "", 7, ""},
  };
  for (const Case& c : cases) {
    TestEnv env;
    NodeFixture n(env.Dir());
    for (const std::string& f : c.files) n.WriteDoorFile(f);
    n.WriteIni();
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>(c.commandLine);
    LoadIni(sc);
    int fatal = 0;
    try {
      ReadHostData(sc, 0);
    } catch (const DoorExit& exit) {
      fatal = exit.code;
    }
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(fatal, c.fatal);
    if (c.fatal == 0) {
      EXPECT_EQ(sc.door.DoorFilePath.view(), c.path);
      EXPECT_EQ(sc.door.UserName, "ADA CALLER");
    } else {
      EXPECT_NE(env.screen.Text().find(NodeFixture::kNoDoorText), std::string::npos);
    }
  }
}

TEST_F(HostDataTest, UnreadableDoorFileIsFatalEight) {
  node.WriteFile("VTDOORS.DAT", "COM1:\r\nfast\r\n");
  EXPECT_EQ(Read(""), 8);
  const std::string screen = t.screen.Text();
  EXPECT_NE(screen.find(NodeFixture::kBadDoorText), std::string::npos);
  // Where and what, for the sysop: on the local screen and in the trace.
  EXPECT_NE(screen.find("\xE2\x96\xA0 VTDOORS.DAT line 3: missing: the file has 2 lines, at least 31\n"),
            std::string::npos)
      << screen;
  const std::string log = t.ReadFile("VTVR.LOG");  // the trace, merged at door close
  // ReportDoorFile strips the blanks and colons before the detail and traces it as a line of its
  // own, hence the line end between path and detail here, where the screen has both on one line.
  EXPECT_NE(log.find("Door information file VTDOORS.DAT\r\nline 3: missing"), std::string::npos) << log;
  // The failed read leaves the default name in place.
  EXPECT_EQ(ctx.door.UserName, "Unknown");
}

TEST_F(HostDataTest, MissingDoorFileNamesWhereItWasLookedFor) {
  // The directory has to exist: otherwise the detail ends in the system's error text instead of
  // the list of names tried. Without -NODE the node counts as 0, which adds just DORINFO1.DEF to
  // that list.
  t.MakeDir("NODE2");
  EXPECT_EQ(Read("-D NODE2"), 7);
  EXPECT_NE(t.screen.Text().find("-D gives \"NODE2\": none of VTDOORS.DAT, VTMAIN.DAT, DOOR.SYS, DOOR32.SYS, DORINFO1.DEF"),
            std::string::npos)
      << t.screen.Text();
  EXPECT_NE(t.ReadFile("VTVR.LOG").find("none of VTDOORS.DAT"), std::string::npos) << t.ReadFile("VTVR.LOG");
}

// DOOR.SYS is tried before DOOR32.SYS, and both before the DORINFO names. With -NODE 3 the search
// tries DORINFO3.DEF, falls back to DORINFO1.DEF, and the node is still 3, since the option
// outranks the digit in the name.
TEST_F(HostDataTest, TheBbsPackagesDropFilesAreFoundByName) {
  struct Case {
    std::vector<test::DropFile> files;  // written into NODE/
    const char* commandLine;
    std::string path;
    std::uint8_t node;
  } cases[] = {
      {{test::MysticDoor32Sys()}, "-D NODE", "NODE/DOOR32.SYS", 2},  // door32.sys in any case
      {{test::MysticDoor32Sys(), test::WwivDoorSys()}, "-D NODE", "NODE/DOOR.SYS", 2},
      {{test::EnigmaDoor32Sys()}, "-D NODE/door32.sys", "NODE/door32.sys", 2},  // as typed
      {{test::MysticDorInfo()}, "-D NODE", "NODE/DORINFO1.DEF", 1},
      // A DORINFO file names no node: -NODE does, or the digit of its name.
      {{test::SynchronetDorInfo(), test::MysticDorInfo()}, "-NODE 2 -D NODE", "NODE/DORINFO2.DEF", 2},
      {{test::MysticDorInfo()}, "-NODE 3 -D NODE", "NODE/DORINFO1.DEF", 3},
      {{test::SynchronetDorInfo()}, "-D NODE/DORINFO2.DEF", "NODE/DORINFO2.DEF", 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    TestEnv env;
    NodeFixture n(env.Dir());
    for (const test::DropFile& f : c.files) env.WriteFile("NODE/" + f.name, f.Text());
    n.WriteIni();
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>(c.commandLine);
    LoadIni(sc);
    ASSERT_NO_THROW(ReadHostData(sc, 0)) << env.screen.Text();
    EXPECT_EQ(sc.door.DoorFilePath.view(), c.path);
    EXPECT_EQ(sc.door.Node, c.node);
  }
}

// A drop file that calls the session local in a form only BBS packages
// write, which Synchronet and WWIV also write for every remote caller of a
// door run on standard I/O, has the sysop told how to set such a node up,
// on the local screen and in the trace. DOOR.SYS's COM0: (the door's own
// host's form) and a remote port get no such line.
TEST_F(HostDataTest, ALocalSessionThatMayBeAStdioCallerIsPointedOut) {
  // Takes the drop file by value, so the edit stays in the copy; n counts lines from 1 and must
  // not exceed the file's line count.
  auto withLine = [](test::DropFile f, std::size_t n, std::string value) {
    f.lines[n - 1] = std::move(value);
    return f;
  };
  struct Case {
    test::DropFile file;
    std::string sign;  // "" = no warning
  } cases[] = {
      {test::SynchronetDoor32Sys(), "DOOR32.SYS comm type 0"},
      {test::WwivDoor32Sys(), "DOOR32.SYS comm type 0"},
      {withLine(test::WwivDoorSys(), 1, "COM0"), "DOOR.SYS line 1 COM0"},
      {withLine(test::WwivDoorSys(), 1, "0"), "DOOR.SYS line 1 0"},
      {withLine(test::SynchronetDorInfo(), 4, "COM0"), "DORINFO line 4 COM0"},
      {withLine(test::SynchronetDoorSys(), 1, "COM0:"), ""},
      {test::MysticDoor32Sys(), ""},
      {test::WwivDoorSys(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name + " " + c.file.lines[0]);
    TestEnv env;
    NodeFixture n(env.Dir());
    env.WriteFile("NODE/" + c.file.name, c.file.Text());
    n.WriteIni();
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>("-D NODE/" + c.file.name);
    LoadIni(sc);
    ASSERT_NO_THROW(ReadHostData(sc, 0)) << env.screen.Text();
    // Has to follow ReadHostData, which fills the door information the sign is judged on.
    NoteLocalDropFile(sc);
    // The trace file's extension is the node number, and these drop files give node 1 or 2.
    const std::string trace = env.FileExists("VTVR.2") ? env.ReadFile("VTVR.2") : env.ReadFile("VTVR.1");
    if (c.sign.empty()) {
      EXPECT_EQ(env.screen.Text().find("CallerLine"), std::string::npos) << env.screen.Text();
      EXPECT_EQ(trace.find("CallerLine"), std::string::npos) << trace;
    } else {
      EXPECT_NE(env.screen.Text().find("\xE2\x96\xA0 " + c.sign + " says local"), std::string::npos)
          << env.screen.Text();
      EXPECT_NE(env.screen.Text().find("set CallerLine=stdio"), std::string::npos) << env.screen.Text();
      EXPECT_NE(trace.find("  " + c.sign + ": local; a caller on stdio needs CallerLine=stdio"), std::string::npos)
          << trace;
    }
  }
}

// The directory name has 71 characters, within the 127 allowed for -D, so the search finds the
// file. The full path of 83 is then cut to the 67 that DoorFilePath holds, and reading that fails:
// 8, not 7.
TEST_F(HostDataTest, LongPlaceIsCutToThePathField) {
  const std::string dir = "D" + std::string(70, 'X');
  node.WriteDoorFile(dir + "/VTDOORS.DAT");
  EXPECT_EQ(Read("-D " + dir), 8);  // the cut path names no file
  EXPECT_EQ(ctx.door.DoorFilePath.size(), 67u);
}

TEST_F(HostDataTest, DebugLineNamesTheHostVersion) {
  // Held as 0x24, one nibble for each part: 36 / 16 gives 2 and 36 % 16 gives 4.
  node.door.hostVersion = "2.4";
  node.WriteDoorFile();
  ctx.state.DebugMode = true;
  EXPECT_EQ(Read(""), 0);
  EXPECT_NE(t.screen.Text().find("\xE2\x96\xA0 DEBUG: Vantorel version 2.4 detected\n"), std::string::npos);

  // The second run leaves DebugMode at its default and sets no command line, which ReadHostData
  // takes as an empty -D.
  TestEnv quiet;
  NodeFixture n(quiet.Dir());
  n.WriteAll();
  SessionContext sc(quiet.env());
  LoadIni(sc);
  ReadHostData(sc, 0);
  EXPECT_EQ(quiet.screen.Text().find("DEBUG"), std::string::npos);
}

// The label comes from -NODE when given, else from the drop file's node, and selects the INI
// section InitString is read from.
TEST_F(HostDataTest, NodeLabelNamesTheArrivalAndTheInitString) {
  struct Case {
    int node;
    const char* commandLine;
    const char* label;
    const char* init;  // expected ModemInit
  } cases[] = {
      {1, "", "Node1", "AT&F1"},
      {3, "", "Node3", "ATZ3"},
      {3, "-NODE 7", "Node7", "ATX7"},
      {5, "", "Node5", "ATDEFAULT"},  // empty value: the configuration's string
      {6, "", "Node6", "ATDEFAULT"},  // no section
  };
  for (const Case& c : cases) {
    TestEnv env;
    NodeFixture n(env.Dir());
    n.door.node = c.node;
    n.extraIni = "[Node1]\r\nInitString=AT&F1\r\n[Node3]\r\nInitString=ATZ3\r\n[Node7]\r\nInitString=ATX7\r\n"
                 "[Node5]\r\nInitString=\r\n";
    n.WriteAll();
    SessionContext sc(env.env());
    sc.config.ModemInitString = "ATDEFAULT";
    sc.cmd = std::make_unique<CommandLine>(c.commandLine);
    LoadIni(sc);
    ReadHostData(sc, 0);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NodeLabel(sc), c.label);
    EXPECT_EQ(sc.state.ModemInit, c.init);
    // Named by the drop file's node, not the label: in the row with -NODE 7 the arrival line says
    // Node7 but stands in VTVR.3.
    const std::string trace = env.ReadFile("VTVR." + std::to_string(c.node));
    const std::string arrival = "User: ADA CALLER attempting validation on 01-01-00 at 12:00:00 on " +
                                std::string(c.label) + "\r\n";
    EXPECT_NE(trace.find(arrival), std::string::npos) << trace;
    const std::string missing = "No [" + std::string(c.label) + "] section in the INI file";
    // Node 5 gets no notice: its section exists, and an empty InitString is not a missing section.
    EXPECT_EQ(trace.find(missing) != std::string::npos, c.node == 6) << trace;
    EXPECT_EQ(env.screen.Text().find(missing) != std::string::npos, c.node == 6);
  }
}

}  // namespace
}  // namespace vtvr
