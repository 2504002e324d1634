// Hostile review, fourth round: whole-door runs that attack the caller-line
// rules (which line is a modem, who gets the setup editor) as a caller
// would. Each DISABLED_ case fails on the code it was written against; run
// them with --gtest_also_run_disabled_tests --gtest_filter='Attack4*'.
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace vtvr::test {
namespace {

// The caller on the other side of what the door takes for its modem: every
// command is answered OK, a dial CONNECT, and the re-login is typed as the
// door asks for it. True when the door dialled through the caller.
bool PlayTheModem(CallerLineRun& run, const std::string& password) {
  bool dialled = false;
  for (int i = 0; i < 12; ++i) {
    if (!run.Expect("AT", dialled ? 1 : 15) || !run.Expect("\r", 3)) break;
    const std::string& shown = run.Received();
    const std::string command = shown.substr(shown.rfind("AT"));
    ::usleep(200 * 1000);
    if (command.rfind("ATD", 0) == 0) {
      dialled = true;
      run.Send("\r\nCONNECT 2400\r\n");
      break;
    }
    run.Send("\r\nOK\r\n");
  }
  if (!dialled) return false;
  if (run.Expect("Your full name:", 20)) {
    run.Send("ADA CALLER\r");
    if (run.Expect("Password: ", 10)) run.Send(password + "\r");
  }
  return true;
}

// ---------------------------------------------------------------------------
// A serial line (ComDevice) that is the caller's own terminal.
//
// Under a BBS that runs the door on standard I/O, a ComDevice naming
// standard I/O's terminal made the caller's pseudo-terminal the "modem":
// the call-back's hang-up and dial went to the caller, who answered OK and
// CONNECT by hand and was validated with nothing dialled. A real serial
// line on standard I/O (a getty on the modem's port) stays a modem line.

TEST(Attack4Test, AComDeviceThatIsTheCallersTerminalIsNoModemLine) {
  for (const char* device : {"/proc/self/fd/0", "/dev/stdout", "/dev/tty"}) {
    SCOPED_TRACE(device);
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.config.CaptureIncoming = false;
    n.config.CallBackAttempts = 1;
    n.door.comPort = 1;
    n.door.baud = 2400;
    n.door.portSpeed = "2400";
    n.extraIni = "[LocalExchanges]\r\n234\r\n[Node1]\r\nGuardTime=0.3\r\nComDevice=" + std::string(device) +
                 "\r\n[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    DoorRunOptions options;
    options.cwd = t.Dir();
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    bool dialled = false;
    if (run.Expect("Main Menu -", 15)) {
      run.Send("c");
      if (run.Expect("< ENTER > to continue", 10)) run.Send("\r");
      dialled = PlayTheModem(run, "SECRET");
    }
    const int code = run.Wait(30);
    EXPECT_FALSE(dialled) << "the door dialled through the caller's terminal: " << run.Received();
    EXPECT_FALSE(Contains(run.Received(), "You are validated")) << run.Received();
    EXPECT_FALSE(n.Exists("VTVR.VAL"));
    EXPECT_EQ(code, 5) << run.Received();
    EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), "pseudo-terminal")) << n.ReadFile("VTVR.LOG");
  }
}

// ---------------------------------------------------------------------------
// -SETUP on a BBS's command line.
//
// Options are found anywhere in the command line's text, so a "-setup" in
// the drop file's path (a node directory named so), or in a caller's text
// the BBS puts on the line (an alias placeholder), asked for the setup
// editor, which then ran on the caller's terminal with no password and let
// the caller save VTVR.DAT. A run that names a door file with -D is a
// BBS's: the editor is never started there, the door runs as usual.

TEST(Attack4Test, ASetupOptionOnABbsCommandLineNeverGivesTheCallerTheEditor) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.door.comPort = 1;
  n.door.baud = 2400;
  n.extraIni = "[Node1]\r\nCallerLine=stdio\r\n[Host]\r\nUserFile=none\r\n";
  n.WriteAll();
  n.WriteFile("bbs-setup/VTDOORS.DAT", n.ReadFile("VTDOORS.DAT"));
  n.Remove("VTDOORS.DAT");
  const std::string settings = n.ReadFile("VTVR.DAT");
  DoorRunOptions options;
  options.cwd = t.Dir();
  options.args = {"-D", n.Path("bbs-setup/VTDOORS.DAT")};
  CallerLineRun run(CallerLineRun::Line::kStdio, options);
  const bool editor = run.Expect("Choice:", 10);
  if (editor) {
    run.Send("S\r");  // save and leave
    run.Expect("saved", 5);
  } else {
    EXPECT_TRUE(run.Expect("Main Menu -", 5)) << run.Received();
    run.Send("q");
    if (run.Expect("(y/N) ", 5)) run.Send("y");
  }
  run.Wait(15);
  EXPECT_FALSE(editor) << "the caller got the setup editor: " << run.Received();
  EXPECT_EQ(n.ReadFile("VTVR.DAT"), settings);
}

}  // namespace
}  // namespace vtvr::test
