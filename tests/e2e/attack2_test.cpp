// Hostile review, second round: whole-door runs that show faults found by
// attacking the door as a caller, a second account or a second node would.
// Each DISABLED_ case fails on the code it was written against; run them
// with --gtest_also_run_disabled_tests --gtest_filter='Attack2*'.
#include "rules/phone_index.h"
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/fake_modem.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

std::string LocalValidation(std::string_view name) { return "c\r3" + std::string(name) + "\nsecret\n"; }

// A caller on standard I/O with the fake modem on DialDevice: the modem
// answers the call-back and the re-login is scripted up to the password.
void ScriptDialOutReLogin(NodeFixture& n, FakeModem& modem, const std::string& password) {
  n.UseQuickCallBacks();
  n.config.CaptureIncoming = false;
  modem.SetRegister(12, 10);
  n.extraIni = "[LocalExchanges]\r\n234\r\n[Node1]\r\nCallerLine=stdio\r\nGuardTime=0.3\r\nDialDevice=" +
               modem.SlavePath() + "\r\n[Host]\r\nUserFile=none\r\nResultExitCodes=yes\r\n";
  n.WriteAll();
  modem.OnDial({"CONNECT 2400"});
  modem.AwaitCallBack();
  modem.ExpectThenSend("VTVR\r\n", "hello\r");
  modem.ExpectThenSend("Your full name:", "ADA CALLER\r", 20000);
  modem.ExpectThenSend("Password: ", password);
}

// ---------------------------------------------------------------------------
// A second account on a number already validated, through the index.
//
// On a board whose numbers carry their own long-distance 1 (an empty
// LdDialPrefix), a number reaches the same line in forms whose keys differ:
// "1-200-236-1234" goes into the index cut to 12 characters,
// "1-200-236-12", whose digits are no longer the number's key; "236-1234"
// (seven digits) is dialled as it stands and keyed without its area code.

TEST(Attack2Test, ALongHostNumberInTheIndexStillRefusesTheSameLine) {
  struct Case {
    const char* name;
    const char* firstNumber;   // the first account's door file line 13
    const char* secondNumber;  // the second account's
    bool useIndex;
    const char* host;  // [Host] lines
  } cases[] = {
      {"leading 1 in the index, user file", "1-200-236-1234", "200-236-1234", true, ""},
      {"leading 1 in the index, no user file", "1-200-236-1234", "200-236-1234", true, "UserFile=none\r\n"},
      // Seven digits: dialled as they stand, the key has no area code.
      {"seven digits, validated log", "200-236-1234", "236-1234", false, "UserFile=none\r\n"},
      {"seven digits, index", "200-236-1234", "236-1234", true, "UserFile=none\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.UseIndex = c.useIndex;
    n.config.LdValidation = true;
    n.config.LdDialPrefix = "";
    n.extraIni = std::string(kLocalExchanges) + "[Host]\r\n" + c.host;
    n.users.push_back({"DOUG TWIN", "200-999-0000", 10});
    n.door.phone = c.firstNumber;
    n.WriteAll();
    const DoorRunResult first = RunDoorIn(fresh.Dir(), LocalValidation("ADA CALLER"), {}, 60);
    ASSERT_FALSE(first.timedOut);
    ASSERT_TRUE(Contains(first.OutText(), kValidatedText)) << first.OutText();
    EXPECT_TRUE(Contains(first.OutText(), "Dialing: 236-1234")) << first.OutText();  // the line

    // The same person's second account, the same line in another form.
    n.door.name = "DOUG TWIN";
    n.door.recordNo = 4;
    n.door.phone = c.secondNumber;
    n.WriteDoorFile();
    const DoorRunResult second = RunDoorIn(fresh.Dir(), LocalValidation("DOUG TWIN"), {}, 60);
    ASSERT_FALSE(second.timedOut);
    const std::string out = second.OutText();
    EXPECT_TRUE(Contains(out, kDuplicateText)) << out;
    EXPECT_FALSE(Contains(out, kValidatedText)) << out;
    EXPECT_EQ(DoorFileLevel(n), "10");
  }
}

// The do-not-validate lists are matched as text patterns, not by the line a
// number reaches: the blocked line in the other spellings above passes.

TEST(Attack2Test, ABlockedLineInAnotherSpellingIsStillBlocked) {
  for (const char* spelling : {"1-200-234-5678", "234-5678"}) {
    for (const bool section : {false, true}) {
      SCOPED_TRACE(std::string(spelling) + (section ? " [DoNotValidate]" : " VTVR.BAD"));
      TestEnv fresh;
      NodeFixture n(fresh.Dir());
      n.UseQuickCallBacks();
      n.config.LdValidation = true;
      n.config.LdDialPrefix = "";
      n.extraIni = std::string(kLocalExchanges) + (section ? "[DoNotValidate]\r\n200-234-5678\r\n" : "");
      n.door.phone = spelling;
      n.WriteAll();
      if (!section) n.WriteFile("VTVR.BAD", "200-234-5678\r\n");
      const DoorRunResult run = RunDoorIn(fresh.Dir(), LocalValidation("ADA CALLER"), {}, 60);
      ASSERT_FALSE(run.timedOut);
      const std::string out = run.OutText();
      EXPECT_TRUE(Contains(out, "That number may not be called.")) << out;
      EXPECT_EQ(DoorFileLevel(n), "10") << out;
    }
  }
}

// ---------------------------------------------------------------------------
// A second account whose drop-file name equals the first's.
//
// Under BBS packages whose DOOR.SYS gives the real name (ENiGMA, WWIV), any
// caller can sign up a second account with the same real name. The
// caller's "own" VTVR.VAL entries are told by the name alone, so the first
// account's entry (and through it its index entry) counts as the second
// account's own: the number validates twice. Before the own-entry rule any
// VTVR.VAL or index entry of the number refused.

TEST(Attack2Test, ASecondAccountOfTheSameNameIsStillADuplicate) {
  for (const bool useIndex : {false, true}) {
    SCOPED_TRACE(useIndex ? "index" : "validated log");
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.UseIndex = useIndex;
    n.extraIni = std::string(kLocalExchanges) + "[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    const DoorRunResult first = RunDoorIn(fresh.Dir(), LocalValidation("ADA CALLER"), {}, 60);
    ASSERT_FALSE(first.timedOut);
    ASSERT_TRUE(Contains(first.OutText(), kValidatedText)) << first.OutText();

    // Another account (record 7, level 10 again), the same real name and
    // the same number.
    n.door.recordNo = 7;
    n.WriteDoorFile();
    const DoorRunResult second = RunDoorIn(fresh.Dir(), LocalValidation("ADA CALLER"), {}, 60);
    ASSERT_FALSE(second.timedOut);
    const std::string out = second.OutText();
    EXPECT_TRUE(Contains(out, kDuplicateText)) << out;
    EXPECT_FALSE(Contains(out, kValidatedText)) << out;
    EXPECT_EQ(DoorFileLevel(n), "10");
  }
}

// ---------------------------------------------------------------------------
// The long-distance refusal's raise to MinLdSecurity is a grant: it is
// judged on the number in effect, which the caller may have typed, and
// before the do-not-validate list is looked at.

TEST(Attack2Test, TheLongDistanceRaiseIsNoGrantForATypedOrBlockedNumber) {
  struct Case {
    const char* name;
    std::string keys;
    std::string hostNumber;
    const char* blocked;  // VTVR.BAD
  } cases[] = {
      {"a local caller types a long-distance number", "pn3005551234\ryc", "200-234-5678", ""},
      {"the host's long-distance number is blocked", "c", "300-555-1234", "300-555-1234\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.AllowPhoneChange = true;
    n.config.LdValidation = false;  // long-distance callers are not called back
    n.config.MinLdSecurity = 15;
    n.extraIni = std::string(kLocalExchanges);
    n.door.phone = c.hostNumber;
    n.WriteAll();
    if (*c.blocked != 0) n.WriteFile("VTVR.BAD", c.blocked);
    const DoorRunResult run = RunDoorIn(fresh.Dir(), c.keys, {}, 60);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(DoorFileLevel(n), "10") << run.OutText();
  }
}

// ---------------------------------------------------------------------------
// A whole number whose exchange is a service code.
//
// A number of the own area code is dialled without it. A caller who types
// 200-911-xxxx (or has it as the BBS's number) and answers "no" to the
// long-distance question gets "911-xxxx" dialled: the exchange connects
// after its three digits. Over a real modem the door calls the emergency
// number (or 411, 611, 811 ...).

TEST(Attack2Test, AServiceCodeIsNeverDialled) {
  for (const char* exchange : {"911", "411", "011"}) {
    SCOPED_TRACE(exchange);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    n.WriteAll();
    // P, "is this your number" no, the new number, confirm; C; "long
    // distance from Riverton?" no; Enter to dial.
    const std::string keys = std::string("pn200") + exchange + "1234\ryc" + "n\r";
    const DoorRunResult run = RunDoorIn(fresh.Dir(), keys, {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_FALSE(Contains(out, std::string("Dialing: ") + exchange)) << out;
    EXPECT_TRUE(Contains(out, "That number may not be called.")) << out;
    EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), std::string("Not a dialable number: 200-") + exchange))
        << n.ReadFile("VTVR.LOG");
  }

  // The host's number, as the caller's BBS profile gives it.
  for (const char* number : {"200-911-1234", "1-200-911-1234", "911-555-1234"}) {
    SCOPED_TRACE(number);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.LdValidation = true;
    n.extraIni = std::string(kLocalExchanges);
    n.door.phone = number;
    n.WriteAll();
    const DoorRunResult run = RunDoorIn(fresh.Dir(), "c" + std::string("n\r"), {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_FALSE(Contains(out, "Dialing:")) << out;
    EXPECT_TRUE(Contains(out, "That number may not be called.")) << out;
    EXPECT_EQ(DoorFileLevel(n), "10");
  }

  // The same through a real dial: a caller on standard I/O, the node's
  // dial-out modem.
  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.config.CallBackAttempts = 1;
  FakeModem modem;
  modem.SetRegister(12, 10);
  modem.OnDial({"NO ANSWER"});
  n.extraIni = std::string(kLocalExchanges) + "[Node1]\r\nCallerLine=stdio\r\nGuardTime=0.3\r\nDialDevice=" +
               modem.SlavePath() + "\r\n[Host]\r\nUserFile=none\r\n";
  n.WriteAll();
  DoorRunOptions options;
  options.cwd = t.Dir();
  CallerLineRun run(CallerLineRun::Line::kStdio, options);
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
  run.Send("pn2009111234\ryc");
  // Refused before the long-distance question is asked.
  EXPECT_TRUE(run.Expect("That number may not be called.")) << run.Unmatched();
  run.Send("n\r");
  run.Wait(60);
  EXPECT_TRUE(modem.Dials().empty()) << modem.Dials().front();
}

// ---------------------------------------------------------------------------
// Two nodes naming one dial-out modem.
//
// The second node opens the device before it tries the claim, and the open
// sets the device's termios (raw, its own DialSpeed, HUPCL cleared); the
// failed claim's close clears HUPCL once more. Termios belong to the device,
// not to the descriptor: the first node's call now runs at the second
// node's speed and without HUPCL, so a kill of the first door no longer
// drops DTR and the modem stays in the call.

termios DeviceSettings(const std::string& path) {
  termios t{};
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::tcgetattr(fd, &t);
    ::close(fd);
  }
  return t;
}

TEST(Attack2Test, ASecondNodeRefusedTheSharedModemLeavesTheFirstNodesCallAlone) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.config.CaptureIncoming = false;
  FakeModem modem;  // on-hook, in command mode
  modem.SetRegister(12, 10);
  std::string ini = "[LocalExchanges]\r\n234\r\n";
  for (int node = 1; node <= 2; ++node) {
    ini += "[Node" + std::to_string(node) + "]\r\nCallerLine=stdio\r\nGuardTime=0.3\r\nDialDevice=" +
           modem.SlavePath() + "\r\nDialSpeed=" + (node == 1 ? "19200" : "2400") + "\r\n";
  }
  n.extraIni = ini;
  n.WriteAll();
  for (int node = 1; node <= 2; ++node) {
    DoorFileFields door;
    door.node = node;
    n.WriteFile("NODE" + std::to_string(node) + "/VTDOORS.DAT", DoorFileText(door));
  }
  DoorRunOptions options[2];
  for (int i = 0; i < 2; ++i) {
    options[i].cwd = t.Dir();
    options[i].args = {"-DNODE" + std::to_string(i + 1)};
  }
  modem.OnDial({"CONNECT 19200"});
  modem.AwaitCallBack();
  modem.ExpectThenSend("VTVR\r\n", "hello\r");
  modem.ExpectThenSend("Your full name:", "", 20000);
  modem.Pause(15000);  // the first node's caller takes their time

  CallerLineRun first(CallerLineRun::Line::kStdio, options[0]);
  ASSERT_TRUE(first.Expect("Main Menu -")) << first.Received();
  first.Send("c");
  ASSERT_TRUE(first.Expect("Abort call-back")) << first.Unmatched();
  first.Send("\r");
  ASSERT_TRUE(modem.WaitForLine("Your full name:", 30000));
  const termios during = DeviceSettings(modem.SlavePath());
  ASSERT_NE(during.c_cflag & HUPCL, 0u) << "the claimed modem has HUPCL";

  CallerLineRun second(CallerLineRun::Line::kStdio, options[1]);
  ASSERT_TRUE(second.Expect("Main Menu -")) << second.Received();
  second.Send("c");
  ASSERT_TRUE(second.Expect("Abort call-back")) << second.Unmatched();
  second.Send("\r");
  EXPECT_TRUE(second.Expect("cannot be used now", 20)) << second.Unmatched();
  second.Wait(30);

  const termios after = DeviceSettings(modem.SlavePath());
  EXPECT_NE(after.c_cflag & HUPCL, 0u) << "the second node cleared HUPCL on the first node's call";
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&during)) << "the second node changed the first node's line speed";
  first.Signal(SIGKILL);
  first.Wait(5);
}

// ---------------------------------------------------------------------------
// A caller validated over the dial-out modem who then leaves the BBS.
//
// With ResultExitCodes the wrapper raises the level on exit code 200 (the
// docs' recipe for Mystic and Talisman). A caller validated on the modem
// line who closes the BBS connection while the door hangs the modem up
// gets exit code 4: VTVR.VAL, the index and the sysop note say validated,
// the BBS never hears of it.

TEST(Attack2Test, AValidatedCallerWhoLeavesTheBbsStillExitsValidated) {
  TestEnv t;
  NodeFixture n(t.Dir());
  FakeModem modem;
  ScriptDialOutReLogin(n, modem, "SECRET\r");
  DoorRunOptions options;
  options.cwd = t.Dir();

  CallerLineRun run(CallerLineRun::Line::kStdio, options);
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
  run.Send("c");
  ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
  run.Send("\r");
  ASSERT_TRUE(modem.WaitForLine("You are validated to level 20.", 40000)) << run.Unmatched();
  run.HangUp();  // the caller is done: the BBS connection closes (SIGHUP)
  const int code = run.Wait(60);
  EXPECT_TRUE(Contains(n.ReadFile("VTVR.VAL"), "200-234-5678 at "));
  EXPECT_EQ(DoorFileLevel(n), "20");
  EXPECT_EQ(code, 200) << n.ReadFile("VTVR.LOG");
  EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), "The caller's line ended after the validation")) << n.ReadFile("VTVR.LOG");
  EXPECT_FALSE(Contains(n.ReadFile("VTVR.LOG"), "ended during the call-back")) << n.ReadFile("VTVR.LOG");
}

// ---------------------------------------------------------------------------
// The caller's terminal given back on every way out.

TEST(Attack2Test, TheCallersTerminalIsGivenBackWhateverEndsTheDoor) {
  for (const int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU}) {
    SCOPED_TRACE(strsignal(sig));
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.extraIni = "[Node1]\r\nCallerLine=stdio\r\n[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    DoorRunOptions options;
    options.cwd = t.Dir();
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Signal(sig);
    run.Wait(10);
    const termios before = run.SettingsBefore();
    const termios now = run.SettingsNow();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
  }
}

// SIGXFSZ is no way to end the door: a write over the BBS's ulimit -f fails
// with EFBIG and ends the run through the run-time error path, naming the
// file, instead of the signal killing the door in the middle of the write.
TEST(Attack2Test, AWriteOverTheFileSizeLimitIsARunTimeError) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.WriteAll();
  n.WriteFile("VTVR.LOG", std::string(4096, 'x') + "\r\n");  // already past the limit
  DoorRunOptions options;
  options.cwd = t.Dir();
  options.binary = "/bin/sh";
  options.args = {"-c", "ulimit -f 2 && exec \"$0\"", std::string(VTVR_BINARY_DIR) + "/vtvr"};
  options.stdinBytes = "QY";
  const DoorRunResult run = RunDoor(options);
  EXPECT_EQ(run.signal, 0) << "ended by " << strsignal(run.signal);
  EXPECT_EQ(run.exitCode, EFBIG) << run.OutText();
  EXPECT_TRUE(Contains(run.OutText(), "VTVR.LOG")) << run.OutText();
}

// ---------------------------------------------------------------------------
// A missing VTVR.DAT puts the setup editor on the caller's terminal.
//
// The editor starts before VTVR.INI (and with it CallerLine) is read, so a
// caller on standard I/O gets it, without any password, and can save a
// VTVR.DAT of their own (levels, sysop password, caller-ID file...).

TEST(Attack2Test, ACallerOnStandardIoNeverGetsTheSetupEditor) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.extraIni = "[Node1]\r\nCallerLine=stdio\r\n[Host]\r\nUserFile=none\r\n";
  n.WriteIni();
  n.WriteDoorFile();  // the BBS wrote the drop file; VTVR.DAT is not there
  DoorRunOptions options;
  options.cwd = t.Dir();
  CallerLineRun run(CallerLineRun::Line::kStdio, options);
  const bool editor = run.Expect("Setup", 10);
  if (editor) {
    run.Send("S\r");  // save and leave
    run.Expect("saved", 5);
  }
  run.Wait(10);
  EXPECT_FALSE(editor) << "the caller got the setup editor";
  EXPECT_FALSE(n.Exists("VTVR.DAT")) << "the caller saved the door's settings";
}

// ---------------------------------------------------------------------------
// A DOOR32.SYS comm type 1 whose handle is the caller's own terminal.
//
// A handle that is a terminal was taken as the serial line of a modem, even
// with CallerLine=stdio and even when it is a pseudo-terminal (the caller's
// telnet session, standard input): the call-back's hang-up and dial then
// went to the caller's terminal, and the caller answered them as a modem
// would. Under stdio the caller stays on standard I/O (the call-back goes
// through DialDevice, which may not be that terminal either); under serial
// such a handle is no line at all (fatal error 5).

TEST(Attack2Test, AComm1HandleThatIsTheCallersTerminalIsNoModemLine) {
  struct Case {
    const char* what;
    bool stdio;
    bool modem;              // DialDevice is a fake modem
    const char* dialDevice;  // else this
  } cases[] = {
      {"stdio, DialDevice a modem: it is dialled", true, true, ""},
      {"stdio, DialDevice the caller's own terminal", true, false, "/proc/self/fd/1"},
      {"serial: the handle is no serial line", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.config.CaptureIncoming = false;
    n.config.CallBackAttempts = 1;
    FakeModem modem;
    modem.SetRegister(12, 10);
    modem.OnDial({"NO ANSWER"});
    std::string node = "[Node2]\r\nGuardTime=0.3\r\n";
    if (c.stdio) node += "CallerLine=stdio\r\n";
    if (c.modem) node += "DialDevice=" + modem.SlavePath() + "\r\n";
    if (*c.dialDevice != 0) node += std::string("DialDevice=") + c.dialDevice + "\r\n";
    n.extraIni = "[LocalExchanges]\r\n234\r\n" + node + "[Host]\r\nUserFile=none\r\nAskPassword=no\r\n";
    n.config.UseAccessCode = true;
    n.WriteAll();
    DropFile door32 = SynchronetDoor32Sys();
    door32.lines[0] = "1";  // serial
    door32.lines[1] = "0";  // the handle: standard input, the caller's terminal
    n.WriteFile("NODE2/door32.sys", door32.Text());
    DoorRunOptions options;
    options.cwd = t.Dir();
    options.args = {"-D", n.Path("NODE2")};

    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    if (!c.stdio) {
      EXPECT_EQ(run.Wait(30), 5) << run.Received();
      EXPECT_FALSE(Contains(run.Received(), "Main Menu -")) << run.Received();
      EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), "pseudo-terminal")) << n.ReadFile("VTVR.LOG");
      continue;
    }
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("c");
    ASSERT_TRUE(run.Expect("phone number of your modem:")) << run.Unmatched();
    run.Send("2002345678\r");
    ASSERT_TRUE(run.Expect("(Y/n) ")) << run.Unmatched();
    run.Send("y");
    ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
    const std::string& shown = run.Received();
    const std::size_t at = shown.rfind("Your access code is ");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string code = shown.substr(at + 20, 8);
    run.Send("\r");
    if (!c.modem) {
      EXPECT_TRUE(run.Expect("cannot be used now", 15)) << run.Unmatched();
    }
    // The caller plays the modem, if the door lets them.
    const bool escape = run.Expect("+++", c.modem ? 15 : 2);
    if (escape) {
      ::usleep(600 * 1000);
      run.Send("\r\nOK\r\n");
      if (run.Expect("ATH", 10)) run.Send("\r\nOK\r\n");
      if (run.Expect("ATDP", 20) && run.Expect("\r", 5)) ::usleep(300 * 1000);
      run.Send("\r\nCONNECT 2400\r\n");
      if (run.Expect("Your full name:", 20)) run.Send("Ada\r");
      ::usleep(1500 * 1000);
      run.Send(code + "\r");
    }
    run.Wait(30);
    EXPECT_FALSE(escape) << "the escape went to the caller's terminal: " << run.Received();
    EXPECT_FALSE(Contains(run.Received(), "ATD")) << run.Received();
    EXPECT_FALSE(Contains(run.Received(), "You are validated")) << run.Received();
    EXPECT_FALSE(n.Exists("VTVR.VAL"));
    EXPECT_EQ(modem.Dials().size(), c.modem ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------
// C1 controls in UTF-8 form from the door file.
//
// The one filter leaves out bytes below 32, 127 and 255; a name holding the
// UTF-8 form of a C1 control (C2 9B, CSI; C2 9D, OSC) passes, and a sysop's
// UTF-8 terminal acts on it when the log is shown (`tail VTVR.LOG`).

TEST(Attack2Test, NoC1ControlInUtf8FormReachesTheLogs) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.extraIni = std::string(kLocalExchanges);
  n.door.name = "ADA \xC2\x9B" "8m CALLER";  // CSI 8 m: what follows is hidden
  n.users[1].name = n.door.name;
  n.WriteAll();
  const DoorRunResult run = RunDoorIn(t.Dir(), LocalValidation(n.door.name), {}, 60);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(Contains(run.OutText(), kValidatedText)) << run.OutText();
  for (const char* name : {"VTVR.LOG", "VTVR.VAL", "WORK/HEYSYSOP.LOG"}) {
    EXPECT_FALSE(Contains(n.ReadFile(name), "\xC2\x9B")) << name;
  }
}

// ---------------------------------------------------------------------------
// The modem's call ending during the re-login.

TEST(Attack2Test, TheModemCallEndingDuringTheReLoginEndsTheAttemptOnly) {
  struct Case {
    const char* name;
    FakeModem::Drop drop;
    bool ownLineToo;
    int code;
  } cases[] = {
      {"NO CARRIER", FakeModem::Drop::kNoCarrier, false, 202},
      {"modem line closed", FakeModem::Drop::kCloseLine, false, 202},
      {"both lines", FakeModem::Drop::kNoCarrier, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    NodeFixture n(t.Dir());
    FakeModem modem;
    ScriptDialOutReLogin(n, modem, "");
    DoorRunOptions options;
    options.cwd = t.Dir();
    modem.DropCarrier(c.drop);
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("c");
    ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
    run.Send("\r");
    ASSERT_TRUE(modem.WaitForLine("Password: ", 40000));
    if (c.ownLineToo) run.HangUp();
    const auto start = std::chrono::steady_clock::now();
    const int code = run.Wait(c.drop == FakeModem::Drop::kCloseLine ? 20 : 60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, c.code) << n.ReadFile("VTVR.LOG") << n.ReadFile("VTVR.1");
    EXPECT_LT(seconds, 15) << run.Unmatched();
    EXPECT_EQ(DoorFileLevel(n), "10");
    EXPECT_FALSE(n.Exists("VTVR.VAL"));
    if (!c.ownLineToo) {
      EXPECT_TRUE(Contains(run.Received(), "the call to your modem ended")) << run.Unmatched();
    }
    std::printf("[ %s ] %.1f s, exit %d\n", c.name, seconds, code);
  }
}

// ---------------------------------------------------------------------------
// ResultExitCodes on the ends of a caller on standard I/O.

TEST(Attack2Test, EachEndOfAStandardIoCallerHasItsResultCode) {
  struct Case {
    const char* name;
    bool dialDevice;        // the fake modem is the node's DialDevice
    const char* device;     // or this path ("" = none)
    std::vector<std::string> dialResults;
    const char* preValidated;
    std::string lastKey;    // at "Abort call-back"
    int code;
  } cases[] = {
      {"no DialDevice", false, "", {}, "", "", 203},
      {"DialDevice missing", false, "/dev/nonexistent-modem", {}, "", "\r", 202},
      {"every attempt busy", true, "", {"BUSY"}, "", "\r", 202},
      {"aborted at the last prompt", true, "", {}, "", "a", 204},
      {"pre-validated", false, "", {}, "[PreValidated]\r\n200-234-5678\r\n", "", 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.config.CaptureIncoming = false;
    n.config.CallBackAttempts = 1;
    FakeModem modem;
    modem.SetRegister(12, 10);
    if (!c.dialResults.empty()) modem.OnDial(c.dialResults);
    std::string node = "[Node1]\r\nCallerLine=stdio\r\nGuardTime=0.3\r\n";
    if (c.dialDevice) node += "DialDevice=" + modem.SlavePath() + "\r\n";
    if (*c.device != 0) node += std::string("DialDevice=") + c.device + "\r\n";
    n.extraIni = "[LocalExchanges]\r\n234\r\n" + node + "[Host]\r\nUserFile=none\r\nResultExitCodes=yes\r\n" +
                 c.preValidated;
    n.WriteAll();
    DoorRunOptions options;
    options.cwd = t.Dir();
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("c");
    if (!c.lastKey.empty()) {
      ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
      run.Send(c.lastKey);
    }
    EXPECT_EQ(run.Wait(60), c.code) << run.Unmatched();
    EXPECT_EQ(DoorFileLevel(n), c.code == 201 ? "20" : "10");
  }
}

}  // namespace
}  // namespace vtvr::test
