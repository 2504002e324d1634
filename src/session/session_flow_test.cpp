/*
 * Runs the door's session code against a fake environment and compares what it leaves behind: exit
 * code, screen text, port output, log and host files. A test first changes the fixture's config,
 * door or INI fields, then has WriteAll put them on disk, removes or adds single files, queues
 * keys and starts the run. The order matters, because the session works from the files and not
 * from the fixture's fields. An ending may come as a return value or as a thrown DoorExit, and the
 * tests treat both as one exit code. Tests with a table build a new environment for each row.
 */
#include "session/session_flow.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "rules/caller_list.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vtvr {
namespace {

using test::NodeFixture;

class SessionFlowTest : public ::testing::Test {
 protected:
  // Replaces ctx.cmd, so it has to come before the call under test.
  void CommandLineIs(std::string_view text) { ctx.cmd = std::make_unique<CommandLine>(text); }

  // Runs the session; the exit code, however the run ended.
  int Run() {
    try {
      return RunSession(ctx);
    } catch (const DoorExit& exit) {
      return exit.code;
    }
  }

  bool ScreenHas(std::string_view text) const { return t.screen.Text().find(text) != std::string::npos; }
  std::size_t ScreenPos(std::string_view text) const { return t.screen.Text().find(text); }

  // The order of these three members matters: node and ctx are both built from t, so t must be
  // constructed first and destroyed last.
  TestEnv t;
  NodeFixture node{t.Dir()};
  SessionContext ctx{t.env()};
};

TEST_F(SessionFlowTest, KeyboardAtEndInALocalSessionIsATimeOut) {
  node.WriteAll();
  // No keys are queued, so the fake keyboard is at its end when the session first wants input.
  // That ends the run with 1, not with the 0 of a quit.
  EXPECT_EQ(Run(), 1);
  const std::size_t greeting = ScreenPos("Validating user on Harbor Light BBS");
  ASSERT_NE(greeting, std::string::npos) << t.screen.Text();
  EXPECT_LT(greeting, ScreenPos("Sysop : Mara Quill"));
  EXPECT_LT(greeting, ScreenPos(NodeFixture::kKeyTimeText));
  EXPECT_TRUE(ScreenHas("\xE2\x96\xA0 Exiting to BBS..."));
  // The session lets go of the INI and the call-back entry even when it ends by a time-out. The
  // console object stays in the context, but closed.
  EXPECT_FALSE(ctx.ini);
  EXPECT_FALSE(ctx.console->IsOpen());
  EXPECT_FALSE(ctx.state.callBackEntry);
  EXPECT_EQ(ctx.state.LastOutcome, 1);
  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  ASSERT_FALSE(log.empty());
  // Searching backwards from position 0 can match at the start of the line and nowhere else, so
  // this asks whether the last log line begins with the text.
  EXPECT_EQ(log.back().rfind("Door Close at ", 0), 0u);
}

TEST_F(SessionFlowTest, QuitFromTheMenuLogsItAndEndsNormally) {
  node.WriteAll();
  // These two keys quit at the menu. They are read before the keyboard comes to its end, which is
  // why the key time-out text must be missing below.
  t.keyboard.PushText("QY");
  EXPECT_EQ(Run(), 0) << t.screen.Text();
  EXPECT_EQ(ctx.state.LastOutcome, 0);
  bool quitLogged = false;
  for (const std::string& line : node.ReadLines("VTVR.LOG")) {
    if (line.find(NodeFixture::kUserQuitLog) != std::string::npos) quitLogged = true;
  }
  EXPECT_TRUE(quitLogged);
  EXPECT_FALSE(ScreenHas(NodeFixture::kKeyTimeText));
}

TEST_F(SessionFlowTest, WithoutVtvrDatTheEditorRunsAndNothingElse) {
  node.WriteAll();
  node.Remove("VTVR.DAT");
  node.Remove("VTDOORS.DAT");  // started by hand, not by a BBS
  node.Remove("VTVR.INI");  // neither the INI nor the host files are looked at
  node.Remove("WORK/VTUSERS.DAT");
  // Again no keys are queued, but here the end of the keyboard ends the editor with 0, where the
  // session of the first test ends with 1.
  EXPECT_EQ(Run(), 0) << t.screen.Text();
  const std::vector<std::string> lines = t.screen.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "VTVR \xE2\x96\xA0 Vantorel Call-Back");
  EXPECT_EQ(lines[1], "Version 1.4c \xE2\x96\xA0 Release: 10-25-93");
  EXPECT_EQ(lines[2], "");
  EXPECT_FALSE(ScreenHas("VTVR.INI file missing."));
  EXPECT_FALSE(ScreenHas(NodeFixture::kNoUserText));
  EXPECT_FALSE(ctx.ini);
  EXPECT_FALSE(t.FileExists("VTVR.LOG"));
}

// The editor asks no password and what it saves every node uses: it starts
// by itself only for someone at the console who started the door by hand.
TEST_F(SessionFlowTest, AMissingVtvrDatStartsTheEditorOnlyForTheSysopAtTheConsole) {
  // The expected `editor` follows from the other fields. Without -SETUP, a door file, a -D option
  // or a missing terminal is each enough to refuse it. -SETUP overrides the pipe and the door
  // file, but not -D: the last row has a terminal and no door file and is still refused with 6.
  struct Case {
    const char* what;
    const char* options;
    bool doorFile;
    bool terminal;
    bool editor;
  } cases[] = {
      {"at the console, nothing from a BBS", "", false, true, true},
      {"a door file in the directory", "", true, true, false},
      {"a door file named by -D", "-D NODE7", false, true, false},
      {"standard I/O on a pipe", "", false, false, false},
      {"-SETUP asked for on a pipe, a door file there", "-SETUP", true, false, true},
      {"-SETUP on a BBS's command line (-D)", "-SETUP -D NODE7", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has its own environment, fixture and context, so that keys, screen text and a saved
    // VTVR.DAT do not carry over to the next one.
    TestEnv env;
    NodeFixture n(env.Dir());
    n.WriteAll();
    n.Remove("VTVR.DAT");
    if (!c.doorFile) n.Remove("VTDOORS.DAT");
    env.terminal.terminal = c.terminal;
    env.keyboard.PushText("S\r");  // save, were it the editor
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>(c.options);
    int code = 0;
    try {
      code = RunSession(sc);
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    const std::string screen = env.screen.Text();
    EXPECT_EQ(code, c.editor ? 0 : 6) << screen;
    EXPECT_EQ(screen.find("VTVR Setup") != std::string::npos, c.editor) << screen;
    // VTVR.DAT was removed before the run, so finding it again shows that the editor ran and
    // saved. In the refused rows the queued keys must not bring it back.
    EXPECT_EQ(n.Exists("VTVR.DAT"), c.editor);
    if (!c.editor) {
      EXPECT_NE(screen.find("No " + n.Path("VTVR.DAT") + ": set the door up at the console first (vtvr -SETUP"),
                std::string::npos)
          << screen;
      EXPECT_NE(screen.find(NodeFixture::kNoSetupText), std::string::npos) << screen;
    }
  }
}

TEST_F(SessionFlowTest, DetectionOnlyWithOptionXAndItsLineOnlyInDebugMode) {
  // -X alone decides whether detection runs; -G alone changes nothing. The "Auto-detecting" line
  // needs -X together with -G or -DEBUG. In the last row the search for "-D" matches inside
  // "-DEBUG" and yields "EBUG" as the door path, hence exit code 7 instead of 1.
  struct Case {
    const char* options;
    bool detected;
    bool detectingLine;
    int code;  // -DEBUG also holds the key of -D, so no door file is found
  } cases[] = {
      {"", false, false, 1},
      {"-G", false, false, 1},
      {"-X", true, false, 1},
      {"-G -X", true, true, 1},
      {"-X -DEBUG", true, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TestEnv env;
    NodeFixture n(env.Dir());
    n.WriteAll();
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>(c.options);
    int code = 0;
    try {
      code = RunSession(sc);
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, c.code);
    const std::string screen = env.screen.Text();
    const std::size_t share = screen.find("\xE2\x96\xA0 Share detected.");
    const std::size_t detecting = screen.find("\xE2\x96\xA0 Auto-detecting software");
    const std::size_t debugLine = screen.find("\xE2\x96\xA0 DEBUG: Available memory = ");
    EXPECT_EQ(share != std::string::npos, c.detected) << screen;
    EXPECT_EQ(detecting != std::string::npos, c.detectingLine) << screen;
    if (c.detected) {
      // Detection has to come before the door file is read. The -DEBUG row never gets as far as
      // the greeting, so there the text about the missing door file is the mark that the Share
      // line must precede.
      EXPECT_LT(share, screen.find(c.code == 1 ? "Validating user on" : NodeFixture::kNoDoorText));
    }
    if (c.detectingLine) {
      EXPECT_LT(debugLine, detecting);
      EXPECT_LT(detecting, share);
    }
    // These four go together: without -X the session leaves all of them off, file locking
    // included.
    EXPECT_EQ(sc.state.AutoDetect, c.detected);
    EXPECT_EQ(sc.state.SharePresent, c.detected);
    EXPECT_EQ(sc.locks->LockingActive, c.detected);
    EXPECT_EQ(sc.state.DetectionDone, c.detected);
  }
}

TEST_F(SessionFlowTest, NeverSetUpAfterTheEditorIsFatal) {
  // A SetupDate of 0 stands for a VTVR.DAT that exists but was never set up. It has to be changed
  // before WriteAll, which writes the config out.
  node.config.SetupDate = 0;
  node.WriteAll();
  node.Remove("VTDOORS.DAT");  // started by hand: the editor runs
  // The editor is left without keys here too, yet the result is 6 and not the 0 seen with a
  // missing VTVR.DAT: after this editor the session still insists on a finished set-up.
  EXPECT_EQ(Run(), 6);
  EXPECT_TRUE(ScreenHas("VTVR Setup"));
  EXPECT_TRUE(ScreenHas(std::string(NodeFixture::kNoSetupText) + "\n"));
  EXPECT_FALSE(ScreenHas("Validating user on"));
}

// The local screen is held from the start (main holds it) until the door
// knows whether the caller is on that terminal.
TEST_F(SessionFlowTest, TheHeldScreenIsShownOnlyWhereTheCallerIsNot) {
  using State = FakeLocalTerminal::State;
  // `code` and `terminal` are independent results. Both stdio rows without a usable set-up end
  // with 6 and a detached terminal, while the editor that was never set up also ends with 6 but
  // has its screen released.
  struct Case {
    const char* what;
    bool setUp;
    bool removeDat;
    const char* node;
    int code;
    State terminal;
  } cases[] = {
      {"the editor for a missing VTVR.DAT", true, true, "", 0, State::kReleased},
      {"a missing VTVR.DAT, caller on stdio: no editor", true, true, "CallerLine=stdio\r\n", 6, State::kDetached},
      {"the editor when never set up", false, false, "", 6, State::kReleased},
      {"never set up, caller on stdio: no editor", false, false, "CallerLine=stdio\r\n", 6, State::kDetached},
      {"a serial session", true, false, "", 0, State::kReleased},
      {"a stdio session", true, false, "CallerLine=stdio\r\n", 0, State::kDetached},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv env;
    NodeFixture n(env.Dir());
    if (!c.setUp) n.config.SetupDate = 0;
    // The row's lines follow the [Node1] header directly, so that they belong to that section, and
    // they must be in extraIni before WriteAll builds the INI.
    n.extraIni = std::string("[Node1]\r\n") + c.node;
    n.WriteAll();
    if (c.removeDat) n.Remove("VTVR.DAT");
    // The editor starts by itself only for a door started by hand.
    if ((c.removeDat || !c.setUp) && *c.node == 0) n.Remove("VTDOORS.DAT");
    env.keyboard.PushText("QY");  // the sysop's keys, or the caller's on standard I/O
    env.port().Feed("QY");
    // Stands in for what main does before the session. Without it the state checked at the end
    // would not show how a held screen is resolved.
    env.terminal.Hold();
    SessionContext sc(env.env());
    int code = 0;
    try {
      code = RunSession(sc);
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, c.code) << env.screen.Text();
    EXPECT_EQ(env.terminal.state, c.terminal);
  }
}

TEST_F(SessionFlowTest, IniNamedByOptionOrMissing) {
  // -I names the file to load; its being missing still shows the built-in text.
  node.WriteAll();
  node.WriteFile("OTHER.INI", node.IniText());
  // With the default file gone, the load below can succeed only through the name given by -I.
  node.Remove("VTVR.INI");
  CommandLineIs("-I OTHER.INI");
  LoadIni(ctx);
  ASSERT_TRUE(ctx.ini);
  EXPECT_EQ(ctx.ini->ReadString("Errors", "KeyTime"), NodeFixture::kKeyTimeText);

  TestEnv other;
  NodeFixture missing(other.Dir());
  // This directory does have a VTVR.INI, yet the run must end with 13: a file named by -I that is
  // missing is not replaced by the default one.
  missing.WriteAll();
  SessionContext sc(other.env());
  sc.cmd = std::make_unique<CommandLine>("-I NOPE.INI");
  try {
    LoadIni(sc);
    FAIL() << "LoadIni returned";
  } catch (const DoorExit& exit) {
    EXPECT_EQ(exit.code, 13);
  }
  EXPECT_NE(other.screen.Text().find("VTVR.INI file missing.\n"), std::string::npos);
  // The message ended with a line break, so it stands one row above the cursor. The mask keeps the
  // foreground colour, the low four bits of the attribute, and drops the background.
  EXPECT_EQ(other.screen.AttrAt(1, other.screen.WhereY() - 1) & 0x0F, 4);  // red text
  // The INI is loaded before a console exists, so the error has to reach the screen without one.
  EXPECT_FALSE(sc.console);
}

TEST_F(SessionFlowTest, SettingsDisplayAndIndexAtTheGreeting) {
  // Two separate rules share this table. A SETTINGS.ASC takes the place of the built-in settings
  // display, and the index is created just when UseIndex is on and VTVR.IDX is not there yet.
  struct Case {
    bool settingsFile;
    bool useIndex;
    bool indexPresent;
    bool builtInSettings;
    bool creatingIndex;
  } cases[] = {
      {false, false, false, true, false},
      {true, false, false, false, false},
      {false, true, false, true, true},
      {false, true, true, true, false},
  };
  for (const Case& c : cases) {
    TestEnv env;
    NodeFixture n(env.Dir());
    n.config.UseIndex = c.useIndex;
    n.WriteAll();
    if (c.settingsFile) n.WriteFile("SETTINGS.ASC", "Our own settings text\r\n");
    if (c.indexPresent) n.WriteFile("VTVR.IDX", "");
    SessionContext sc(env.env());
    // How the run ends is of no interest here, so the exit is swallowed; the greeting found below
    // proves that the session got far enough.
    try {
      RunSession(sc);
    } catch (const DoorExit&) {
    }
    const std::string screen = env.screen.Text();
    const std::size_t greeting = screen.find("Validating user on");
    ASSERT_NE(greeting, std::string::npos);
    EXPECT_EQ(screen.find("Current settings:") != std::string::npos, c.builtInSettings) << screen;
    EXPECT_EQ(screen.find("Our own settings text") != std::string::npos, c.settingsFile);
    const std::size_t creating = screen.find("\xE2\x96\xA0 Creating INDEX file");
    EXPECT_EQ(creating != std::string::npos, c.creatingIndex) << screen;
    if (c.creatingIndex) {
      EXPECT_LT(creating, greeting);
      EXPECT_TRUE(n.Exists("VTVR.IDX"));
    }
  }
}

TEST_F(SessionFlowTest, RemoteTimeUsedUpIsToldToTheCallerWhoIsHungUp) {
  node.door.comPort = 1;
  node.door.baud = 2400;
  // Differs from the caller's 2400 on purpose, so that the restored speed checked at the end
  // cannot be mistaken for the caller's.
  node.door.portSpeed = "19200";
  node.door.minutesLeft = 1;
  node.config.RestorePortSpeed = true;
  node.WriteAll();
  // Keeps the keyboard from reaching its end. Otherwise the run could end with 1, as a local
  // time-out, before the caller's single minute is used up.
  t.keyboard.SetEndless(true);
  EXPECT_EQ(Run(), 2);
  const std::string line = t.port().output;
  const std::size_t text = line.find(NodeFixture::kOutOfTimeText);
  ASSERT_NE(text, std::string::npos) << line;
  EXPECT_NE(line.find("Validating user on Harbor Light BBS"), std::string::npos);
  // The whole history is searched for a dropped DTR, because the final state alone need not show
  // that the line was hung up in between.
  const std::vector<bool>& dtr = t.port().dtrHistory;
  EXPECT_NE(std::find(dtr.begin(), dtr.end(), false), dtr.end());  // hung up
  ASSERT_FALSE(t.port().speedHistory.empty());
  EXPECT_EQ(t.port().speedHistory.back(), 19200);  // the host's port speed back
  EXPECT_EQ(node.ReadLines("VTDOORS.DAT")[18], "0");
}

TEST_F(SessionFlowTest, RemoteCarrierLossIsShownLocallyOnly) {
  node.door.comPort = 1;
  node.door.baud = 2400;
  node.door.portSpeed = "2400";
  node.WriteAll();
  t.keyboard.SetEndless(true);
  // The carrier is gone before the session starts, and the endless keyboard makes sure that the
  // loss, not the end of the keys, is what ends it with 4.
  t.port().carrier = false;
  EXPECT_EQ(Run(), 4);
  EXPECT_TRUE(ScreenHas(std::string(NodeFixture::kCarrierText) + "\n"));
  // The menu ended by carrier loss: no quit, only the loss, in the log.
  const std::string log = node.ReadFile("VTVR.LOG");
  EXPECT_EQ(log.find(NodeFixture::kUserQuitLog), std::string::npos) << log;
  EXPECT_NE(log.find(NodeFixture::kCarrierText), std::string::npos) << log;
  EXPECT_EQ(t.port().output.find(NodeFixture::kCarrierText), std::string::npos);
  // Ending by carrier loss must leave no temporary copy beside the host's door file.
  EXPECT_FALSE(t.FileExists("VTDOORS.DAT.$$$"));
  EXPECT_FALSE(ctx.console->IsOpen());
}

TEST_F(SessionFlowTest, HostSettingsForABbsWithoutAUserFile) {
  // ResultExitCodes turns the outcome into a code of its own: 204 for a quit, 200 for a validated
  // caller, 202 after three wrong entries. Errors such as 1 and 9 pass through unchanged even when
  // it is on.
  struct Case {
    const char* host;  // the [Host] section's lines
    const char* keys;
    int code;
  } cases[] = {
      // Quit at the menu; without ResultExitCodes the usual 0.
      {"UserFile=none\r\n", "QY", 0},
      {"UserFile=none\r\nResultExitCodes=yes\r\n", "QY", 204},
      // Validated through the simulated call-back: no user file needed.
      {"UserFile=none\r\nResultExitCodes=yes\r\n", "C\r13ADA CALLER\rSECRET\r", 200},
      {"UserFile=none\r\nResultExitCodes=yes\r\n", "C\r13ADA CALLER\rnope\rnope\rnope\r", 202},
      // The fatal codes stay what they are.
      {"UserFile=none\r\nResultExitCodes=yes\r\n", "", 1},
      // A user file that is named must be there.
      {"UserFile=WORK/OTHER.DAT\r\nResultExitCodes=yes\r\n", "QY", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + c.keys);
    TestEnv env;
    NodeFixture n(env.Dir());
    n.UseQuickCallBacks();
    // [Host] is the last header, so the lines of the row fall into that section.
    n.extraIni = std::string("[LocalExchanges]\r\n234\r\n[Host]\r\n") + c.host;
    n.WriteAll();
    n.Remove("WORK/VTUSERS.DAT");
    env.keyboard.PushText(c.keys);
    SessionContext sc(env.env());
    int code = 0;
    try {
      code = RunSession(sc);
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, c.code) << env.screen.Text();
    // Doing without a user file also means not creating one, whatever the outcome.
    EXPECT_FALSE(n.Exists("WORK/VTUSERS.DAT"));
    if (c.code == 200) {
      // The index counts from zero, so this is the fifteenth line of the door file. A validated
      // caller must be written back to it although there is no user file.
      EXPECT_EQ(n.ReadLines("VTDOORS.DAT")[14], "20");
    }
    if (c.code == 9) {
      EXPECT_NE(env.screen.Text().find("WORK/OTHER.DAT"), std::string::npos);
    }
  }
}

TEST_F(SessionFlowTest, CallBackEntryStartsFreshThenTakesTheStoredOne) {
  node.WriteAll();
  // InitCallBackEntry is called directly, without a session that would read the door file, so the
  // caller's name and speed are set by hand.
  ctx.door.UserName = "ADA CALLER";
  for (std::int32_t baud : {0, 2400}) {
    ctx.door.BaudRate = baud;
    ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
    // Old values are planted to show that the entry is started afresh and not merely added to.
    ctx.state.callBackEntry->WaitString = "stale";
    ctx.state.callBackEntry->Attempts = 9;
    InitCallBackEntry(ctx);
    const CallBackEntry& e = *ctx.state.callBackEntry;
    EXPECT_EQ(e.TerminalName, baud == 0 ? "Local" : "Unknown");
    EXPECT_TRUE(e.WaitString.empty());
    EXPECT_EQ(e.Attempts, 0);
    // There is no VTVR.LST yet, and -1 stands for a caller without a record in it.
    EXPECT_EQ(e.ListPosition, -1);
  }

  // Someone else's record comes first, so that finding the caller takes a real search by name and
  // the expected position is 1, not 0.
  CallerListRecord other{"BERT OTHER", "200-111-2222", "login:", "", "Tamix", DayNumber(t.clock.Now()), 1};
  CallerListRecord mine{CallerListName("ADA CALLER", ctx.door.UserRecordNo), "200-234-5678", "Name?", "QUORUM", "Quorum", DayNumber(t.clock.Now()), 2};
  std::string list;
  for (const CallerListRecord& r : {other, mine}) {
    // The list file is the encoded records one after another, with nothing between them.
    const CallerListBytes b = EncodeCallerListRecord(r);
    list.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  node.WriteFile("VTVR.LST", list);
  // BaudRate is still 2400 from the last pass of the loop, which by itself would give "Unknown".
  // The name "Quorum" below must therefore come from the stored record.
  InitCallBackEntry(ctx);
  const CallBackEntry& e = *ctx.state.callBackEntry;
  EXPECT_EQ(e.WaitString, "Name?");
  EXPECT_EQ(e.TerminalName, "Quorum");
  EXPECT_EQ(e.Attempts, 2);
  EXPECT_EQ(e.ListPosition, 1);
}

}  // namespace
}  // namespace vtvr
