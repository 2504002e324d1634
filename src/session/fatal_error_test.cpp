#include "session/fatal_error.h"

#include "config/ini_file.h"
#include "console/caller_line.h"
#include "console/door_console.h"
#include "console/status_line.h"
#include "host/host_data.h"
#include "session/door_close.h"
#include "session/open_console.h"
#include "session/session_flow.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/door_checks.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vtvr {
namespace {

using test::Contains;
using test::NodeFixture;

// A run that got as far as the open console, local or on the fake line.
class DoorCloseTest : public ::testing::Test {
 protected:
  // Call this before Fatal or Close when the test needs an open console. The files are written
  // before LoadIni and ReadHostData read them, and the screen is cleared last so that later checks
  // see only what the ending wrote.
  void Start(bool remote = false) {
    if (remote) {
      node.door.comPort = 1;
      node.door.baud = 2400;
      node.door.portSpeed = "19200";
    }
    node.WriteAll();
    t.keyboard.SetEndless(true);
    LoadIni(ctx);
    ReadHostData(ctx, 0);
    OpenConsole(ctx);
    t.screen.ClearLines();
    t.clock.Advance(90);  // the caller's minutes left drop to 58
  }

  // Gives the exit code carried by DoorExit; -1 would mean that FatalError returned, which matches
  // no code used here.
  int Fatal(std::uint8_t code) {
    try {
      FatalError(ctx, code);
    } catch (const DoorExit& exit) {
      return exit.code;
    }
    return -1;
  }

  // Unlike a fatal end, a clean DoorClose returns without throwing, so 0 stands for no error.
  int Close() {
    try {
      DoorClose(ctx);
    } catch (const DoorExit& exit) {
      return exit.code;
    }
    return 0;
  }

  bool ScreenHas(std::string_view text) const { return t.screen.Text().find(text) != std::string::npos; }
  // Index 18 is the nineteenth line of the door file. It holds 60 until the write-back and 58
  // after the clock has advanced in Start, so the value tells whether the file was replaced.
  bool DoorFileRewritten() const { return node.ReadLines("VTDOORS.DAT")[18] == "58"; }

  TestEnv t;
  NodeFixture node{t.Dir()};
  SessionContext ctx{t.env()};
};

TEST_F(DoorCloseTest, ErrorTextsByCode) {
  const std::string workDir = "\\BBS\\NODE1\\WORK\\";
  struct Case {
    std::uint8_t code;
    std::string text;
    std::string hint;  // the trace line after the text, "" for none
    std::string doorFile = "";  // the door information in use
  } cases[] = {
      {9, std::string(NodeFixture::kNoUserText) + "\\BBS\\NODE1\\WORK\\VTUSERS.DAT",
       "  To do: vtvrcfg set HostWorkDir=/path/to/bbs/data/ (the user file's directory)\r\n", "/bbs/node1/VTDOORS.DAT"},
      // A BBS package's drop file: that BBS has no VTUSERS.DAT anywhere.
      {9, std::string(NodeFixture::kNoUserText) + "\\BBS\\NODE1\\WORK\\VTUSERS.DAT",
       "  To do: set UserFile=none in [Host] of VTVR.INI: this BBS keeps no VTUSERS.DAT\r\n", "/srv/vtvr/door.sys"},
      {7, std::string(NodeFixture::kNoDoorText),
       "  To do: have the BBS write the door file here, or name its place with -D\r\n"},
      {10, "", ""},  // no NoSF text in this INI: an empty line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    TestEnv env;
    NodeFixture n(env.Dir());
    n.WriteIni();
    SessionContext sc(env.env());
    sc.config.HostWorkDir = workDir;
    sc.door.DoorFilePath = c.doorFile;
    LoadIni(sc);
    sc.config.Beep = true;
    try {
      FatalError(sc, c.code);
    } catch (const DoorExit& exit) {
      EXPECT_EQ(exit.code, c.code);
    }
    const std::vector<std::string> lines = env.screen.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.text) << int(c.code);
    EXPECT_EQ(sc.state.LastOutcome, c.code);
    EXPECT_EQ(env.speaker.tones.size(), 3u);
    EXPECT_FALSE(sc.ini);
    EXPECT_FALSE(env.FileExists("VTVR.1"));
    const std::string log = env.ReadFile("VTVR.LOG");
    EXPECT_NE(log.find("\r\n" + c.text + "\r\n" + c.hint + "Door Close at "), std::string::npos) << log;
    if (!c.hint.empty()) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1], "\u25A0 To do: " + c.hint.substr(9, c.hint.size() - 11));  // the screen record is UTF-8
    }
  }
}

TEST_F(DoorCloseTest, UserFileTextWithItsPathKeepsTheTextCapacity) {
  const std::string text(240, 'u');
  t.WriteFile("LONG.INI", "[Errors]\r\nNoUserF=" + text + "\r\n");
  ctx.cmd = std::make_unique<CommandLine>("-I LONG.INI");
  ctx.config.HostWorkDir = "\\BBS\\NODE1\\WORK\\";
  LoadIni(ctx);
  EXPECT_EQ(Fatal(9), 9);
  const std::vector<std::string> lines = t.screen.Lines();
  ASSERT_FALSE(lines.empty());
  // The text has 240 characters and the path 27, which makes 267. Cutting at 255 leaves 15
  // characters of the path, so it ends after "WORK" and the file name is lost.
  EXPECT_EQ(lines[0], (text + "\\BBS\\NODE1\\WORK\\VTUSERS.DAT").substr(0, 255));
}

// Start is not called, so neither an INI nor a console exists. Code 13 must still produce its
// built-in text, and the ending must cope with both being null.
TEST_F(DoorCloseTest, IniMissingIsRedAndTouchesNoConsole) {
  EXPECT_EQ(Fatal(13), 13);
  const std::vector<std::string> lines = t.screen.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "VTVR.INI file missing.");
  EXPECT_EQ(t.screen.AttrAt(1, 1), 0x04);  // red on black
  EXPECT_EQ(t.screen.Attr(), 0x0F);        // white afterwards
  EXPECT_FALSE(ctx.console);
  EXPECT_EQ(t.serial.Created(), 0);
}

// The console is open in every row, so the rows with 5, 9 and 13 show that LastOutcome alone
// decides whether the handing back is skipped. Outcomes 1 and 4 lie below that range and get the
// full ending.
TEST_F(DoorCloseTest, WhatTheEndDoesByOutcome) {
  struct Case {
    std::uint8_t outcome;
    bool fatal;
    bool handedBack;  // door information written, goodbye said, console closed
  } cases[] = {
      {0, false, true}, {1, true, true}, {4, true, true}, {5, true, false}, {9, true, false}, {13, true, false},
  };
  for (const Case& c : cases) {
    TestEnv env;
    NodeFixture n(env.Dir());
    n.WriteAll();
    env.keyboard.SetEndless(true);
    SessionContext sc(env.env());
    LoadIni(sc);
    ReadHostData(sc, 0);
    OpenConsole(sc);
    int code = 0;
    try {
      // FatalError throws, so the DoorClose call below is reached only by the row with outcome 0.
      if (c.fatal) FatalError(sc, c.outcome);
      DoorClose(sc);
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    SCOPED_TRACE(int(c.outcome));
    EXPECT_EQ(code, c.outcome);
    EXPECT_FALSE(sc.ini);
    EXPECT_FALSE(env.FileExists("VTVR.1"));
    EXPECT_EQ(env.screen.Text().find("\xE2\x96\xA0 Exiting to BBS...") != std::string::npos, c.handedBack);
    EXPECT_EQ(sc.console->IsOpen(), !c.handedBack);
    EXPECT_EQ(env.FileExists("VTVR.LOG"), true);
  }
}

TEST_F(DoorCloseTest, NoGoodbyeForAnUnknownCaller) {
  Start();
  ctx.door.UserName = "Unknown";
  EXPECT_EQ(Close(), 0);
  EXPECT_FALSE(ScreenHas("Exiting to BBS"));
  EXPECT_FALSE(ctx.console->IsOpen());
}

// Each row sets the speeds after the console has opened, which lets it pick one branch of the
// restore. The last row has all three speeds equal: nothing is set, yet the wait still takes
// place.
TEST_F(DoorCloseTest, PortSpeedRestore) {
  struct Case {
    bool restore;
    std::int32_t baud;
    std::int32_t portSpeed;
    bool locked;
    std::int32_t startSpeed;
    std::int32_t setTo;  // 0 = no SetSpeed
    bool waits;
  } cases[] = {
      {false, 2400, 19200, false, 2400, 0, false},
      {true, 0, 19200, false, 0, 0, false},         // local: nothing
      {true, 2400, 19200, false, 2400, 19200, true},  // the host's port speed
      {true, 2400, 19200, true, 2400, 0, true},       // locked, speed unchanged
      {true, 9600, 19200, true, 2400, 2400, true},    // locked: back to the start speed
      {true, 19200, 19200, false, 19200, 0, true},
  };
  for (const Case& c : cases) {
    TestEnv env;
    NodeFixture n(env.Dir());
    n.door.comPort = 1;
    n.door.baud = 2400;
    n.WriteAll();
    env.keyboard.SetEndless(true);
    SessionContext sc(env.env());
    LoadIni(sc);
    ReadHostData(sc, 0);
    OpenConsole(sc);
    sc.config.RestorePortSpeed = c.restore;
    sc.door.BaudRate = c.baud;
    sc.door.PortSpeed = c.portSpeed;
    sc.door.SpeedLocked = c.locked;
    sc.state.StartSpeed = c.startSpeed;
    // Opening the console may already have set speeds or slept, so both are recorded here and only
    // the difference made by DoorClose is judged.
    const std::size_t speedsBefore = env.port().speedHistory.size();
    const double sleptBefore = env.clock.TotalSlept();
    DoorClose(sc);
    SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.portSpeed));
    const std::vector<std::int32_t>& speeds = env.port().speedHistory;
    if (c.setTo == 0) {
      EXPECT_EQ(speeds.size(), speedsBefore);
    } else {
      ASSERT_EQ(speeds.size(), speedsBefore + 1);
      EXPECT_EQ(speeds.back(), c.setTo);
    }
    EXPECT_EQ(env.clock.TotalSlept() - sleptBefore >= 3.0, c.waits);
    // The port is closed exactly once in every row, whether or not a speed was restored.
    EXPECT_EQ(env.port().closeCount, 1);
  }
}

// WWIV stops copying the door's standard output the moment it sees the door
// has ended: pump_stdio asks waitpid before each one-byte read of the
// pseudo-terminal (wwivbbs/wwiv bbs/exec_unix.cpp), and the proof runs lost
// "Exiting to BBS..." that way. The door waits after its last line there,
// and only there: not for another package, nor for a caller already gone,
// nor when the door was asked to end (SIGTERM wants it ended now).
TEST_F(DoorCloseTest, WwivOnStandardIoGetsTimeToReadTheLastLines) {
  struct Case {
    const char* package;
    bool hungUp;
    bool endRequested;
    bool waits;
  } cases[] = {
      {"wwiv", false, false, true},
      {"synchronet", false, false, false},
      {"wwiv", true, false, false},
      {"wwiv", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + (c.hungUp ? ", hung up" : "") + (c.endRequested ? ", SIGTERM" : ""));
    TestEnv env;
    NodeFixture n(env.Dir());
    n.door.comPort = 1;  // DOOR.SYS COM1, as both write it for a telnet caller
    n.door.baud = 2400;
    n.extraIni = std::string("[Node1]\r\nBbsPackage=") + c.package + "\r\n";
    n.WriteAll();
    env.keyboard.SetEndless(true);
    env.serial.standardInput = SerialPortFactory::StandardInput::kPseudoTerminal;
    env.terminal.Hold();
    SessionContext sc(env.env());
    LoadIni(sc);
    ReadHostData(sc, 0);
    OpenConsole(sc);
    ASSERT_EQ(sc.console->LineKind(), CallerLineKind::kStdio);
    env.hangup.received = c.hungUp;
    env.hangup.endRequested = c.endRequested;
    const double sleptBefore = env.clock.TotalSlept();
    DoorClose(sc);
    EXPECT_TRUE(Contains(env.port().TakeOutput(), "Exiting to BBS"));
    EXPECT_EQ(env.clock.TotalSlept() - sleptBefore >= 1.0, c.waits);
  }
}

// The merge fails on its write to the log, but that error is held inside its own step. The door
// file and the console are therefore still dealt with, and FatalError throws its own code 4
// whatever the steps returned.
TEST_F(DoorCloseTest, LogFailureOnTheFatalPathStillHandsBack) {
  Start(/*remote=*/true);
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.LOG", 1, EIO, 0);
  EXPECT_EQ(Fatal(4), 4);  // the fatal code, not the log's error
  EXPECT_TRUE(ScreenHas(RunTimeIoErrorText(EIO, "VTVR.LOG")));
  EXPECT_TRUE(ScreenHas("\xE2\x96\xA0 Exiting to BBS..."));
  EXPECT_TRUE(DoorFileRewritten());
  EXPECT_FALSE(ctx.console->IsOpen());
  EXPECT_TRUE(t.FileExists("VTVR.1"));  // kept for the next merge
}

TEST_F(DoorCloseTest, WriteBackFailureOnTheNormalPathEndsWithItsError) {
  Start();
  t.fs.Inject(FaultFileSystem::Op::kRename, "VTDOORS", 1, EACCES, 0);
  EXPECT_EQ(Close(), EACCES);
  EXPECT_TRUE(ScreenHas(RunTimeIoErrorText(EACCES, ctx.door.DoorFilePath.view())));
  EXPECT_FALSE(ctx.console->IsOpen());
  // The trace was merged before the write-back; the error's line starts a
  // new one, merged into VTVR.LOG right after it.
  EXPECT_FALSE(t.FileExists("VTVR.1"));
  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], RunTimeIoErrorText(EACCES, ctx.door.DoorFilePath.view()).substr(0, 80));
  EXPECT_EQ(log.back().rfind("Door Close at ", 0), 0u) << log.back();
  EXPECT_EQ(node.ReadLines("VTDOORS.DAT")[18], "60");
}

// An exception that reached main: the session's trace goes to VTVR.LOG;
// a run that wrote none leaves no log behind.
TEST_F(DoorCloseTest, AFailureWithoutACodeStillMergesTheTrace) {
  MergeTraceAfterFailure(ctx);
  EXPECT_FALSE(t.FileExists("VTVR.LOG"));
  Start();
  ASSERT_TRUE(t.FileExists("VTVR.1"));
  MergeTraceAfterFailure(ctx);
  EXPECT_FALSE(t.FileExists("VTVR.1"));
  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Door Close at ", 0), 0u);
}

TEST(RunTimeIoErrorTest, NamesTheFileAndEndsWithTheErrorNumber) {
  TestEnv t;
  SessionContext ctx(t.env());
  try {
    RunTimeIoError(ctx, ENOSPC, "VTVR.LOG");
    // Reached only if RunTimeIoError returns, which it must not do: it reports the error and then
    // throws.
    FAIL();
  } catch (const DoorExit& exit) {
    EXPECT_EQ(exit.code, ENOSPC);
  }
  const std::string text = t.screen.Text();
  EXPECT_NE(text.find("VTVR.LOG"), std::string::npos);
  EXPECT_NE(text.find(std::to_string(ENOSPC)), std::string::npos);
  // Reporting an error about the log must not itself create the log.
  EXPECT_FALSE(t.FileExists("VTVR.LOG"));
}

}  // namespace
}  // namespace vtvr
