#include "console/console_menu.h"
#include "console/door_console.h"

#include "config/ini_file.h"
#include "console/modem_link.h"
#include "host/door_info.h"
#include "shared/command_line.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

namespace vtvr {
namespace {

// Gives the session a console and opens it: local at baud 0, otherwise on
// the fake line.
bool OpenTestConsole(SessionContext& ctx, std::int32_t baud = 0, std::uint8_t optionA = 1) {
  ctx.door.BaudRate = baud;
  // Stored in the session before Open runs, so that after a failed Open the test can still ask
  // this console for OpenFailure.
  ctx.console = std::make_unique<DoorConsole>(ctx);
  // ComPort counts from 1 while Open takes an index from 0 and adds the 1 back for the device:
  // ComPort 2 goes in as 1 and names COM2.
  return ctx.console->Open(ctx.door.ComPort - 1, optionA, ctx.door);
}

// Seconds since day 0 on the clock.
double Seconds(const DateTime& n) { return DayNumber(n) * 86400.0 + n.hour * 3600.0 + n.minute * 60.0 + n.second; }

// Shared ground of the console tests: one environment, one session and the two usual ways to open
// it. Local leaves the keyboard finite, so running out of keys is the end of input; Remote makes
// it endless, so that the line alone decides when a wait ends.
class ConsoleTest : public ::testing::Test {
 protected:
  DoorConsole& Open(std::int32_t baud, std::uint8_t optionA = 1) {
    // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
    // reference cannot do. A failed open is recorded and the test goes on.
    EXPECT_TRUE(OpenTestConsole(ctx, baud, optionA));
    return *ctx.console;
  }
  DoorConsole& Local() { return Open(0); }
  DoorConsole& Remote() {
    t.keyboard.SetEndless(true);  // the sysop types nothing
    DoorConsole& c = Open(2400);
    // Drops whatever opening the console sent, so that later exact comparisons see the test's own
    // bytes alone.
    t.port().TakeOutput();
    return c;
  }
  double Now() { return Seconds(t.clock.Now()); }

  // The environment is declared before the session because the session is built from it; members
  // are destroyed in reverse, so the console goes while the fakes it uses still exist.
  TestEnv t;
  SessionContext ctx{t.env()};
};

// Two rows worth tracing: in "abcd", BS, "x" with a limit of 3, the d is refused, BS then takes
// the c and x fits, giving "abx". In the row of control bytes, a enters, ESC, 1, 7 and TAB are
// dropped, DEL removes the b, 255 lies outside the accepted range and 0xE1 stays.
TEST_F(ConsoleTest, ReadLineEditsLikeALineEditor) {
  // One ReadLine call is made for each entry of `lines`, so an Enter counted twice shows up as an
  // extra empty line.
  struct Case {
    std::string typed;
    std::size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r", 30, {"abc"}},
      {"abc\n", 30, {"abc"}},
      {"abc\r\ndef\r", 30, {"abc", "def"}},  // LF right after CR is no empty line
      {std::string("abc\r\0def\r", 9), 30, {"abc", "def"}},  // nor telnet's CR NUL
      {"abc\n\ndef\n", 30, {"abc", "", "def"}},
      {"ab\bc\r", 30, {"ac"}},
      {"ab\x7f\x7f\x7fx\r", 30, {"x"}},
      {"a\x1b\x01\x07\tb\x7f\xff\xe1\r", 30, {"a\xe1"}},
      {"abcdef\r", 3, {"abc"}},
      {"abcd\bx\r", 3, {"abx"}},
  };
  for (const Case& c : cases) {
    TestEnv env;
    SessionContext sc(env.env());
    ASSERT_TRUE(OpenTestConsole(sc));
    env.keyboard.PushText(c.typed);
    for (const std::string& expected : c.lines) {
      // Starts with a text of its own to prove that the read replaces the old contents, even when
      // the line typed is empty.
      std::string text = "old";
      sc.console->ReadLine(text, c.max);
      EXPECT_EQ(text, expected) << "typed: " << c.typed;
    }
    // Shows that Enter ended the reads: had one of them run past the queued keys, the end of local
    // input would have set request 2.
    EXPECT_EQ(sc.console->ExitRequest, 0) << c.typed;
  }
}

// Bit 0 of InputFlags must not outlive the read it was set for, or the next prompt would hide its
// echo too. The six letters of "secret" may appear neither on the line nor on the local screen,
// which mirrors the line.
TEST_F(ConsoleTest, HiddenEchoCoversOneReadOnly) {
  DoorConsole& c = Remote();
  c.InputFlags = 1;
  t.port().Feed("secret\rshown\r");
  std::string text;
  c.ReadLine(text, 14);
  EXPECT_EQ(text, "secret");
  EXPECT_EQ(c.InputFlags, 0);
  std::string echo = t.port().TakeOutput();
  EXPECT_EQ(echo.find("secret"), std::string::npos);
  EXPECT_NE(echo.find("******"), std::string::npos);
  EXPECT_EQ(t.screen.Text().find("secret"), std::string::npos);
  c.ReadLine(text, 14);
  EXPECT_NE(t.port().TakeOutput().find("shown"), std::string::npos);
}

TEST_F(ConsoleTest, RemoteOutputGoesToLineAndScreen) {
  DoorConsole& c = Remote();
  c.Write("Hello \x1b[1mthere\x1b[0m");
  c.WriteLine("");
  EXPECT_EQ(t.port().TakeOutput(), "Hello \x1b[1mthere\x1b[0m\r\n");
  EXPECT_NE(t.screen.Text().find("Hello there"), std::string::npos);  // interpreted locally
}

TEST_F(ConsoleTest, EscapeSequencesFromTheLineNeverEnterAText) {
  // Several literals below are split in two because a hex escape takes as many hex digits as
  // follow: "\x07b" would be the single character 0x7B, while "\x07" "b" is BEL and then b.
  struct Case {
    const char* what;
    std::string sent;
    const char* text;
  } cases[] = {
      {"cursor report", "ab\x1b[12;40Rc\r", "abc"},
      {"terminal title, ended by BEL", "a\x1b]0;pwned\x07" "b\r", "ab"},
      {"terminal title, ended by ESC \\", "a\x1b]2;pwned\x1b\\b\r", "ab"},
      {"device control string", "a\x1bP+q544e\x1b\\b\r", "ab"},
      {"application program command", "a\x1b_junk\x1b\\b\r", "ab"},
      {"keypad key", "a\x1bOPb\r", "ab"},
      {"character set choice", "a\x1b(Bb\r", "ab"},
      {"reset and identify", "a\x1b" "c\x1bZb\r", "ab"},
      {"sequence cut short by CAN", "a\x1b[12\x18" "b\r", "ab"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestEnv env;
    SessionContext sc(env.env());
    env.keyboard.SetEndless(true);
    ASSERT_TRUE(OpenTestConsole(sc, 2400));
    env.port().Feed(k.sent);
    std::string text;
    // The letters around a sequence must survive it, so the check covers both a sequence dropped
    // too short, which leaks its tail, and one dropped too far, which swallows the b or the Enter.
    sc.console->ReadLine(text, 30);
    EXPECT_EQ(text, k.text);
  }
}

TEST_F(ConsoleTest, ANulIsNoKeyAndNeverEndsAnEntry) {
  DoorConsole& c = Remote();
  // The length of 12 is given because a plain C string would stop at the NUL. The literal is split
  // because "\023" would be read as one octal character.
  t.port().Feed(std::string("200\0" "2345678\r", 12));
  std::string number = "old";
  c.ReadFormatted(number, 2);
  EXPECT_EQ(number, "200-234-5678");
  EXPECT_EQ(c.ExitRequest, 0);
  // The preset is no, so a yes proves that the wait passed over both NULs and took the y.
  t.port().Feed(std::string("\0\0y", 3));
  EXPECT_TRUE(c.AskYesNo(false, "?"));
}

TEST_F(ConsoleTest, TheLineNeverCarriesThreePlusSignsInARow) {
  DoorConsole& c = Remote();
  // The count of "+" runs across calls and a different character resets it. After "b" come one and
  // then a second "+"; the third goes out as BS, "+", "+", which overwrites the second and adds
  // one on the caller's screen. The count then stands at two again, so the fourth is sent the same
  // way.
  c.Write("a++b");
  c.Write("+");
  c.Write("++");
  c.Write("+");
  EXPECT_EQ(t.port().TakeOutput(), "a++b++\b++\b++");
  EXPECT_NE(t.screen.Text().find("a++b++++"), std::string::npos);  // the screen gets the text as it is
  // Typed and echoed one at a time, as a caller would send the escape.
  t.port().Feed("+++ATH\r");
  std::string text;
  c.ReadLine(text, 30);
  EXPECT_EQ(text, "+++ATH");
  EXPECT_EQ(t.port().TakeOutput().find("+++"), std::string::npos);
}

// Traces of two rows: after "5551" the first BS removes the 1 together with its dash and the
// second a 5, leaving "55"; the eight digits that follow complete 555-123-4567. In the row of
// eleven digits the last one finds the pattern full and is dropped.
TEST_F(ConsoleTest, FormattedEntryPlacesItsOwnSeparators) {
  struct Case {
    int kind;
    const char* typed;
    const char* expected;
  } cases[] = {
      {2, "5551234567\r", "555-123-4567"},
      {2, "555-123-4567\r", "555-123-4567"},
      {2, "555\r1234567\r", "555-123-4567"},  // Enter waits for a whole number
      {2, "5551\b\b51234567\r", "555-123-4567"},  // BS takes the dash with the digit
      {2, "55512345678\r", "555-123-4567"},
      {2, "\r", ""},
      {3, "010290\r", "01/02/90"},
      {3, "ab01x02.90\r", "01/02/90"},
  };
  for (const Case& c : cases) {
    TestEnv env;
    SessionContext sc(env.env());
    ASSERT_TRUE(OpenTestConsole(sc));
    env.keyboard.PushText(c.typed);
    std::string text = "old";
    sc.console->ReadFormatted(text, c.kind);
    EXPECT_EQ(text, c.expected) << "typed: " << c.typed;
  }
}

// Enter is tried with both presets, and each letter against the opposite preset, so the answer
// cannot come from the preset by chance. In "xY" the x is no answer and the wait goes on to the Y.
TEST_F(ConsoleTest, AskYesNoTakesThePresetOnEnter) {
  struct Case {
    bool preset;
    const char* typed;
    bool expected;
    const char* hint;
  } cases[] = {
      {false, "\r", false, "(y/N)"}, {true, "\r", true, "(Y/n)"}, {false, "y", true, "(y/N)"},
      {true, "n", false, "(Y/n)"},   {false, "xY", true, "(y/N)"},
  };
  for (const Case& c : cases) {
    TestEnv env;
    SessionContext sc(env.env());
    ASSERT_TRUE(OpenTestConsole(sc));
    env.keyboard.PushText(c.typed);
    EXPECT_EQ(sc.console->AskYesNo(c.preset, "Sure?"), c.expected) << c.typed;
    // The hint follows the prompt directly, giving "Sure?(y/N)": a caller that wants a space
    // between them puts it into the prompt.
    EXPECT_NE(env.screen.Text().find(std::string("Sure?") + c.hint), std::string::npos);
  }
}

// An ended wait must not pass for Enter: the preset is yes here, yet the answer is no, so a lost
// session never agrees to anything.
TEST_F(ConsoleTest, AskYesNoEndedByExitRequestIsNo) {
  DoorConsole& c = Local();  // no keys: input ends at once
  EXPECT_FALSE(c.AskYesNo(true, "Sure?"));
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitKeyboardTimeOut);
}

TEST_F(ConsoleTest, ReadKeyFromSetLeavesTheKeyAsSpelledInTheSet) {
  DoorConsole& c = Local();
  // x, z and 1 are outside the set and are skipped; a matches A and is stored as the set spells
  // it, so callers may compare LastKey with one spelling. The third read finds no keys left,
  // returns false and sets LastKey to 0 instead of leaving the earlier Enter in it.
  t.keyboard.PushText("xz1a\r");
  EXPECT_TRUE(c.ReadKeyFromSet("\rAG"));
  EXPECT_EQ(c.LastKey, 'A');
  EXPECT_TRUE(c.ReadKeyFromSet("\rAG"));
  EXPECT_EQ(c.LastKey, '\r');
  EXPECT_FALSE(c.ReadKeyFromSet("\rAG"));
  EXPECT_EQ(c.LastKey, 0);
}

TEST_F(ConsoleTest, EndOfLocalInputIsAKeyboardTimeOutAtOnce) {
  DoorConsole& c = Local();
  t.keyboard.PushText("par");
  double before = Now();
  std::string text;
  c.ReadLine(text, 30);
  // What was typed before the input ended stays in the text, so a caller has to look at
  // ExitRequest before taking the text as a finished entry.
  EXPECT_EQ(text, "par");
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitKeyboardTimeOut);
  EXPECT_LT(Now() - before, 1.0);
  c.Pause();  // input loops stop while ExitRequest is set
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitKeyboardTimeOut);
}

// Options 0 and 1 both wait 180 seconds and option 2 waits 360. The second of tolerance on either
// side allows for a wait that looks at the watchers once a second.
TEST_F(ConsoleTest, KeyboardTimeOutFollowsOptionA) {
  for (int optionA : {0, 1, 2}) {
    TestEnv env;
    env.keyboard.SetEndless(true);
    SessionContext sc(env.env());
    ASSERT_TRUE(OpenTestConsole(sc, 2400, static_cast<std::uint8_t>(optionA)));
    const double start = Seconds(env.clock.Now());
    sc.console->ReadKey();
    double waited = Seconds(env.clock.Now()) - start;
    double expected = 180.0 * (optionA == 0 ? 1 : optionA);
    EXPECT_EQ(sc.console->ExitRequest, DoorConsole::kExitKeyboardTimeOut);
    EXPECT_GE(waited, expected - 1) << optionA;
    EXPECT_LE(waited, expected + 1) << optionA;
  }
}

TEST_F(ConsoleTest, CarrierLossEndsInputInARemoteSession) {
  DoorConsole& c = Remote();
  t.port().Feed("ab");
  // The hook acts in the middle of ReadLine: each key is echoed by its own write, so the carrier
  // drops right after the b has entered the text and before the next key is waited for.
  t.port().onWrite = [](FakeSerialPort& p, std::string_view echo) {
    if (echo == "b") p.carrier = false;
  };
  std::string text;
  c.ReadLine(text, 30);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitCarrierLost);
}

// A key wait blocks on the line and the keyboard: a key ends it at once;
// with nothing coming it wakes once a second for the status line.
TEST_F(ConsoleTest, KeyWaitWakesForAKeyAndOtherwiseOnceASecond) {
  DoorConsole& c = Remote();
  t.keyboard.PushKeyAfter(t.clock, 5.0, 'x');
  // Taken as a baseline after Open, so that sleeps made while opening do not count.
  const int sleeps = t.clock.SleepCalls();
  const std::int64_t start = t.clock.Milliseconds();
  EXPECT_EQ(c.ReadKey(), 'x');
  EXPECT_NEAR(static_cast<double>(t.clock.Milliseconds() - start), 5000.0, 10.0);
  // Five seconds need about five one-second waits, with one more allowed for the end; a loop that
  // polls at short intervals would go far beyond six.
  EXPECT_LE(t.clock.SleepCalls() - sleeps, 6);
  t.port().Feed("y");
  const std::int64_t again = t.clock.Milliseconds();
  EXPECT_EQ(c.ReadKey(), 'y');
  // A byte already waiting on the line is returned without the clock moving at all.
  EXPECT_EQ(t.clock.Milliseconds(), again);
}

TEST_F(ConsoleTest, NoCarrierWatchBetweenHangUpAndResume) {
  DoorConsole& c = Remote();
  c.HangUp(0, 1);
  t.port().carrier = false;
  c.Idle();
  EXPECT_EQ(c.ExitRequest, 0);
  // The carrier has to be back before ResumeAfterCallBack, since from that call on its absence is
  // a loss again, as the last step shows.
  t.port().carrier = true;
  c.ResumeAfterCallBack();
  t.port().carrier = false;
  c.Idle();
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitCarrierLost);
}

TEST_F(ConsoleTest, LocalSessionNeverLosesCarrier) {
  DoorConsole& c = Local();
  EXPECT_EQ(c.Modem(), nullptr);
  EXPECT_TRUE(c.CarrierPresent());
  // A local session opens no port, so no serial device is needed to run it.
  EXPECT_EQ(t.serial.Created(), 0);
  c.HangUp(1, 3);  // nothing to hang up
  EXPECT_EQ(c.ExitRequest, 0);
}

TEST_F(ConsoleTest, TimeUsedUpCountsCreditedMinutes) {
  // Set before Open, because a MinutesLeft of 0 at that moment means no limit. One minute runs out
  // before the three-minute keyboard time-out, so the wait ends with request 3.
  ctx.door.MinutesLeft = 1;
  DoorConsole& c = Remote();
  c.ReadKey();
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitTimeUsedUp);
  EXPECT_NEAR(c.SecondsLeft(), 0, 1);

  TestEnv env;
  env.keyboard.SetEndless(true);
  SessionContext sc(env.env());
  sc.door.MinutesLeft = 1;
  ASSERT_TRUE(OpenTestConsole(sc, 2400));
  sc.console->CreditTime(10);
  sc.console->ReadKey();  // the 3-minute keyboard time-out comes first now
  EXPECT_EQ(sc.console->ExitRequest, DoorConsole::kExitKeyboardTimeOut);
  sc.console->PrepareExit();
  // 1 minute given plus 10 credited less the 3 spent waiting for a key leaves 8, which PrepareExit
  // writes back for the host.
  EXPECT_EQ(sc.door.MinutesLeft, 8);
}

// A name with an extension is taken as it stands, so HELLO.ANS is shown even to a caller without
// ANSI. NOTE is not found although NOTE.TXT exists, because just .ANS, .ASC and the bare name are
// tried.
TEST_F(ConsoleTest, ShowFileLooksForAnsThenAscThenThePlainName) {
  t.WriteFile("dir/HELLO.ANS", "ansi\r\n");
  t.WriteFile("dir/HELLO.ASC", "ascii\r\n");
  t.WriteFile("dir/HELLO", "plain\r\n");
  t.WriteFile("dir/ONLY", "only plain\r\n");
  t.WriteFile("dir/NOTE.TXT", "note\r\n");
  struct Case {
    bool ansi;
    const char* name;
    const char* shown;  // nullptr = not found
  } cases[] = {
      {true, "HELLO", "ansi"},   {false, "HELLO", "ascii"},   {true, "ONLY", "only plain"},
      {false, "NOTE.TXT", "note"}, {true, "NOTE", nullptr}, {false, "HELLO.ANS", "ansi"},
      {false, "MISSING", nullptr},
  };
  DoorConsole& c = Remote();
  for (const Case& k : cases) {
    ctx.door.Ansi = k.ansi;
    // Neither of the two values ShowFile may return, so both outcomes are proved to be written.
    std::uint8_t result = 9;
    c.ShowFile(t.Path("dir"), k.name, result, "No such file.");
    std::string out = t.port().TakeOutput();
    if (k.shown) {
      EXPECT_EQ(result, 0) << k.name;
      EXPECT_EQ(out, std::string(k.shown) + "\r\n") << k.name;
    } else {
      EXPECT_EQ(result, 1) << k.name;
      EXPECT_EQ(out, "No such file.\r\n") << k.name;
    }
  }
}

TEST_F(ConsoleTest, ShowFileTakesDosStylePathsAndStopsAtEndOfFileMark) {
  // Bare LF is sent as CR LF and the byte 0x1A ends the text, so the rest is not shown and no line
  // end is added after "line two". The path below differs from the real one in case and uses
  // backslashes, and must still find the file.
  t.WriteFile("VT/VTVR/CBHELP.ASC", "line one\nline two\x1Agarbage");
  DoorConsole& c = Remote();
  std::uint8_t result = 9;
  c.ShowFile(t.Path("") + "/vt\\vtvr\\", "cbhelp", result, "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.port().TakeOutput(), "line one\r\nline two");
  c.ShowFile(t.Path(""), "NONE", result, "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(t.port().TakeOutput(), "");  // an empty missing text shows nothing
}

TEST_F(ConsoleTest, LongFilesStopEveryScreenful) {
  std::string file;
  for (int i = 1; i <= 30; ++i) file += "line " + std::to_string(i) + "\r\n";
  t.WriteFile("LONG.ASC", file);
  DoorConsole& c = Remote();
  std::uint8_t result = 0;

  t.port().Feed("s");
  c.ShowFile(t.Path(""), "LONG", result, "");
  std::string out = t.port().TakeOutput();
  EXPECT_NE(out.find("line 23\r\n"), std::string::npos);
  EXPECT_NE(out.find("-- More --"), std::string::npos);
  EXPECT_EQ(out.find("line 24"), std::string::npos);

  t.port().Feed(" ");
  c.ShowFile(t.Path(""), "LONG", result, "");
  EXPECT_NE(t.port().TakeOutput().find("line 30\r\n"), std::string::npos);
}

TEST_F(ConsoleTest, ScreenHasAFrameLineAtRowFour) {
  ctx.door.UserName = "Jane Caller";
  DoorConsole& c = Local();
  c.SetStatusTitle("Vantorel Call-Back", "VTVR", "1.4c");
  // 0xCD is the horizontal double line of CP437, here across all 80 columns. The caller's first
  // line then lands on row 5, so caller output cannot overwrite the header.
  EXPECT_EQ(t.screen.Row(4), std::string(80, '\xCD'));
  EXPECT_NE(t.screen.Row(1).find("1.4c"), std::string::npos);
  EXPECT_NE(t.screen.Row(2).find("Jane Caller"), std::string::npos);
  EXPECT_NE(t.screen.Row(2).find("Node1"), std::string::npos);
  c.WriteLine("to the caller");
  EXPECT_EQ(t.screen.Row(5), "to the caller");
}

TEST_F(ConsoleTest, RemoteOpenFailsWhenThePortDoesNot) {
  t.port().openError = 2;
  ctx.door.BaudRate = 9600;
  ctx.door.ComPort = 2;
  DoorConsole c(ctx);
  EXPECT_FALSE(c.Open(1, 1, ctx.door));
  EXPECT_EQ(c.Modem(), nullptr);
  EXPECT_FALSE(c.IsOpen());
}

// The lines a Linux BBS hands its caller over (caller_line.h) are opened
// through the factory; a caller there is remote at any speed, and the
// process's terminal goes to that caller only for standard I/O.
TEST_F(ConsoleTest, ACallerOnStandardIoOrASocketIsRemoteAtAnySpeed) {
  using State = FakeLocalTerminal::State;
  struct Case {
    const char* what;
    const char* node;   // the [Node1] lines
    const char* args;   // the command line
    int commType;       // DOOR32.SYS line 1, -1 = a DOOR.SYS
    const char* device;
    CallerLineKind kind;
    State terminal;
    bool telnet = false;  // the socket or -TCP connection asked to speak telnet
    const char* file = "/bbs/node1/DOOR.SYS";
  } cases[] = {
      {"stdio", "CallerLine=stdio\r\n", "", -1, "stdio", CallerLineKind::kStdio, State::kDetached},
      {"stdio with DOOR32.SYS comm type 0", "CallerLine=stdio\r\n", "", 0, "stdio", CallerLineKind::kStdio,
       State::kDetached},
      {"a DOOR32.SYS socket speaks telnet", "", "", 2, "socket 7", CallerLineKind::kSocket, State::kReleased,
       true},
      // Synchronet's socket carries raw bytes: it strips telnet from the
      // caller's input (src/sbbs3/main.cpp input_thread) and escapes the
      // door's output itself (passthru_thread).
      {"Synchronet's DOOR32.SYS socket is raw", "BbsPackage=synchronet\r\n", "", 2, "socket 7",
       CallerLineKind::kSocket, State::kReleased, false},
      {"SocketTelnet overrides the package", "BbsPackage=synchronet\r\nSocketTelnet=yes\r\n", "", 2,
       "socket 7", CallerLineKind::kSocket, State::kReleased, true},
      {"SocketTelnet=no", "SocketTelnet=no\r\n", "", 2, "socket 7", CallerLineKind::kSocket, State::kReleased,
       false},
      // Synchronet's DOOR.SYS names COM1: for a telnet caller on a
      // pseudo-terminal (src/sbbs3/xtrn_sec.cpp xtrndat): no serial port.
      {"a package's DOOR.SYS COM1 with no CallerLine", "", "", -1, "stdio", CallerLineKind::kStdio,
       State::kDetached},
      {"BbsPackage=wwiv", "BbsPackage=wwiv\r\n", "", -1, "stdio", CallerLineKind::kStdio, State::kDetached},
      {"-TCP: the BBS's bytes as they are", "CallerLine=stdio\r\n", "-TCP 2000", -1, "127.0.0.1:2000",
       CallerLineKind::kSocket, State::kReleased},
      {"-TCP speaking telnet", "TcpTelnet=yes\r\n", "-TCP 2000", -1, "127.0.0.1:2000", CallerLineKind::kSocket,
       State::kReleased, true},
      // A serial line that is the terminal of standard I/O is the caller's
      // terminal too: the local screen is not drawn there.
      {"ComDevice naming standard I/O's terminal", "ComDevice=/dev/ttyS4\r\n", "", -1, "/dev/ttyS4",
       CallerLineKind::kSerial, State::kDetached},
      {"VTDOORS.DAT keeps its serial port", "", "", -1, "/dev/ttyS0", CallerLineKind::kSerial, State::kReleased,
       false, "/srv/vtvr/VTDOORS.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv env;
    env.WriteFile("VTVR.INI", std::string("[Node1]\r\n") + c.node);
    SessionContext sc(env.env());
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    sc.cmd = std::make_unique<CommandLine>(c.args);
    if (c.commType >= 0) {
      sc.door.Kind = DoorFileKind::kDoor32;
      sc.door.CommType = c.commType;
      sc.door.CommHandle = c.commType == 2 ? 7 : -1;
      env.serial.handleKind = SerialPortFactory::Handle::kSocket;
    }
    sc.door.DoorFilePath = c.file;
    env.serial.standardInput = SerialPortFactory::StandardInput::kPseudoTerminal;
    env.terminal.Hold();
    const bool serial = c.kind == CallerLineKind::kSerial;
    if (serial && c.terminal == State::kDetached) env.serial.standardIoDevice = c.device;
    // Speed 0, as these drop files often say; a package's DOOR.SYS and the
    // serial line name a speed.
    const bool atSpeed = serial || std::string_view(c.node).empty() || std::string_view(c.node).find("wwiv") != std::string_view::npos;
    ASSERT_TRUE(OpenTestConsole(sc, atSpeed ? 2400 : 0));
    DoorConsole& console = *sc.console;
    EXPECT_EQ(env.port().device, c.device);
    EXPECT_EQ(console.LineKind(), c.kind);
    EXPECT_FALSE(console.IsLocal());
    EXPECT_EQ(console.LineIsModem(), serial);
    EXPECT_NE(console.Modem(), nullptr);
    EXPECT_EQ(env.terminal.state, c.terminal);
    EXPECT_EQ(c.commType == 2 ? env.serial.socketTelnet : env.serial.loopbackTelnet, c.telnet);
  }
}

TEST_F(ConsoleTest, ALineWithoutAModemIsNeverHungUpAndItsTypingIsOnlyTyping) {
  t.WriteFile("VTVR.INI", "[Node1]\r\nCallerLine=stdio\r\n");
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  t.keyboard.SetEndless(true);
  DoorConsole& c = Open(0);
  // What a modem would say, typed by the caller, ends nothing.
  t.port().Feed("NO CARRIER\r");
  std::string text;
  c.ReadLine(text, 30);
  EXPECT_EQ(text, "NO CARRIER");
  EXPECT_EQ(c.ExitRequest, 0);
  t.port().TakeOutput();
  // No escape and ATH to the caller's terminal, and the watch goes on.
  c.HangUp(1, 3);
  EXPECT_EQ(t.port().TakeOutput(), "");
  c.Idle();
  EXPECT_EQ(c.ExitRequest, 0);
  // On such a line the closed peer is the sign of carrier loss, whatever text the caller types.
  t.port().peerClosed = true;  // the BBS closed the terminal
  c.Idle();
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitCarrierLost);
}

TEST_F(ConsoleTest, SighupIsCarrierLossOnEveryLineButTheOneHungUpForTheCallBack) {
  for (std::int32_t baud : {0, 2400}) {
    SCOPED_TRACE(baud);
    TestEnv env;
    SessionContext sc(env.env());
    env.keyboard.SetEndless(true);
    ASSERT_TRUE(OpenTestConsole(sc, baud));
    env.hangup.received = true;
    EXPECT_FALSE(sc.console->CarrierPresent());
    sc.console->Idle();
    EXPECT_EQ(sc.console->ExitRequest, DoorConsole::kExitCarrierLost);
  }
  // The serial line's own hang-up may bring a SIGHUP: it is not the caller
  // leaving, and is forgotten when the called-back line is up.
  DoorConsole& c = Remote();
  c.HangUp(0, 1);
  // The signal arrives after HangUp, while the line is down, so Idle passes over it.
  // ResumeAfterCallBack must clear the flag, or the next Idle would report the caller as gone.
  t.hangup.received = true;
  c.Idle();
  EXPECT_EQ(c.ExitRequest, 0);
  c.ResumeAfterCallBack();
  EXPECT_FALSE(t.hangup.received);
  c.Idle();
  EXPECT_EQ(c.ExitRequest, 0);
}

TEST_F(ConsoleTest, AnOpenThatCannotBeMadeSaysWhy) {
  // One row for each way to fail before a session starts: an unknown CallerLine, -TCP without a
  // port number, and a connection that is refused. The text must name the setting or address
  // concerned.
  struct Case {
    const char* node;
    const char* args;
    int connectError;
    const char* problem;
  } cases[] = {
      {"CallerLine=modem\r\n", "", 0, "CallerLine"},
      {"", "-TCP", 0, "-TCP"},
      {"", "-TCP 2000", ECONNREFUSED, "127.0.0.1 port 2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    TestEnv env;
    env.WriteFile("VTVR.INI", std::string("[Node1]\r\n") + c.node);
    SessionContext sc(env.env());
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    sc.cmd = std::make_unique<CommandLine>(c.args);
    env.serial.connectError = c.connectError;
    env.terminal.Hold();
    EXPECT_FALSE(OpenTestConsole(sc, 2400));
    EXPECT_NE(sc.console->OpenFailure().find(c.problem), std::string::npos) << sc.console->OpenFailure();
    EXPECT_EQ(env.terminal.state, FakeLocalTerminal::State::kReleased);  // the sysop sees why
  }
}

// The dial-out modem is a serial device like ComDevice's, at DialSpeed,
// claimed for the call-back; what is wrong with it is said by name.
TEST_F(ConsoleTest, TheDialOutModemIsOpenedAtDialSpeedAndClaimed) {
  struct Case {
    const char* node;  // [Node1] lines after CallerLine=stdio
    int openError;
    int claimError;
    std::int32_t speed;   // opened at (0: not opened)
    const char* failure;  // "" when it opens
    const char* notice;   // on the local screen
  } cases[] = {
      {"DialDevice=/dev/ttyACM0\r\n", 0, 0, 19200, "", ""},
      {"DialDevice=/dev/ttyACM0\r\nDialSpeed=57600\r\n", 0, 0, 57600, "", ""},
      {"DialDevice=/dev/ttyACM0\r\nDialSpeed=fast\r\n", 0, 0, 19200, "", "DialSpeed=fast in [Node1]"},
      {"DialDevice=/dev/ttyACM0\r\nDialSpeed=110\r\n", 0, 0, 19200, "", "DialSpeed=110 in [Node1]"},
      {"", 0, 0, 0, "Node1 has no DialDevice", ""},
      {"DialDevice=/dev/ttyACM0\r\n", EACCES, 0, 0,
       "Cannot open DialDevice on /dev/ttyACM0 at 19200 bps: Permission denied (is the door's user in the "
       "device's group, e.g. dialout?)",
       ""},
      // Refused before anything of the device is set: it is the holder's.
      {"DialDevice=/dev/ttyACM0\r\n", 0, EBUSY, 0, "DialDevice /dev/ttyACM0 is in use by another node's call-back",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    TestEnv env;
    env.WriteFile("VTVR.INI", std::string("[Node1]\r\nCallerLine=stdio\r\n") + c.node);
    SessionContext sc(env.env());
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    env.keyboard.SetEndless(true);
    ASSERT_TRUE(OpenTestConsole(sc, 0));
    // The dial-out modem is a separate fake from the caller's port; its errors must be set before
    // OpenDialOut, which both opens and claims it.
    FakeSerialPort& dial = env.serial.dialPort();
    dial.openError = c.openError;
    dial.claimError = c.claimError;
    std::string failure;
    // An empty expected failure means success: the first character is then the terminating zero.
    EXPECT_EQ(sc.console->OpenDialOut(failure), *c.failure == 0);
    EXPECT_EQ(failure, c.failure);
    // The first speed set on the device, or 0 when none was. 110 is below the lowest speed allowed
    // and "fast" is no number, so both fall back to 19200 with a notice. The refused claim must
    // leave 0: no speed is set on a device that another node is using.
    EXPECT_EQ(dial.speedHistory.empty() ? 0 : dial.speedHistory.front(), c.speed);
    EXPECT_EQ(dial.claimed, *c.failure == 0);
    if (*c.notice != 0) {
      EXPECT_NE(env.screen.Text().find(c.notice), std::string::npos) << env.screen.Text();
    }
    // Opened and never used, or refused: closed again, nothing sent.
    (void)sc.console->EndDialOut();
    EXPECT_FALSE(dial.IsOpen());
    EXPECT_EQ(dial.output, "");
    EXPECT_FALSE(sc.console->OnDialOut());
  }
}

// A dial-out modem without modem status lines may still be in a call a
// door before left up: it is taken out of it before anything is dialled,
// and a modem that never confirms (no OK to the escape or to AT) leaves the
// line not free, so the dialler sends nothing.
TEST_F(ConsoleTest, ADialOutModemWithoutDcdIsConfirmedOnHookBeforeTheDial) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the modem answers" : "nothing answers");
    TestEnv env;
    env.WriteFile("VTVR.INI", "[Node1]\r\nCallerLine=stdio\r\nDialDevice=/dev/ttyACM0\r\n");
    SessionContext sc(env.env());
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    env.keyboard.SetEndless(true);
    ASSERT_TRUE(OpenTestConsole(sc, 0));
    FakeSerialPort& dial = env.serial.dialPort();
    dial.hasModemLines = false;
    if (answers) {
      dial.onWrite = [](FakeSerialPort& p, std::string_view bytes) {
        if (bytes.find("AT") != std::string_view::npos) p.Feed("\r\nOK\r\n");
      };
    }
    std::string failure;
    ASSERT_TRUE(sc.console->OpenDialOut(failure)) << failure;
    sc.console->SwitchToDialOut();
    EXPECT_EQ(sc.console->Modem()->LineFree(), answers);
    EXPECT_EQ(env.screen.Text().find("Dial-out modem not confirmed on-hook: no OK to the escape (+++)") !=
                  std::string::npos,
              !answers)
        << env.screen.Text();
    (void)sc.console->EndDialOut();
  }
}

// While the dial-out modem is the console's line, the caller's own line is
// only watched: nothing goes there, what is typed there is dropped, and its
// end (or SIGHUP) is the session's carrier loss, while the end of the
// modem's call is not.
TEST_F(ConsoleTest, DuringADialOutCallBackTheCallersOwnLineIsOnlyWatched) {
  t.WriteFile("VTVR.INI", "[Node1]\r\nCallerLine=stdio\r\nDialDevice=/dev/ttyACM0\r\n");
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  t.keyboard.SetEndless(true);
  DoorConsole& c = Open(0);
  FakeSerialPort& own = t.port();
  FakeSerialPort& dial = t.serial.dialPort();
  dial.hasModemLines = false;  // a pseudo-terminal's rules: results tell the carrier
  // A Hayes modem: OK to the escape and to ATH0 once a call is up.
  dial.onWrite = [](FakeSerialPort& p, std::string_view bytes) {
    if (bytes.find("+++") != std::string_view::npos || bytes.find("ATH") != std::string_view::npos) {
      p.Feed("\r\nOK\r\n");
    }
  };
  for (bool callerLeaves : {false, true}) {
    SCOPED_TRACE(callerLeaves ? "SIGHUP" : "the modem's call ends");
    std::string failure;
    ASSERT_TRUE(c.OpenDialOut(failure)) << failure;
    // Without DCD a call a door before left up is ended first.
    EXPECT_EQ(dial.TakeOutput(), "+++ATH0\r");
    c.SwitchToDialOut();
    ASSERT_TRUE(c.OnDialOut());
    EXPECT_TRUE(c.LineIsModem());
    own.TakeOutput();
    c.Write("ATDP234-5678\r");
    EXPECT_EQ(dial.TakeOutput(), "ATDP234-5678\r");
    EXPECT_EQ(own.TakeOutput(), "");
    own.Feed("typed on the own line");
    c.Idle();
    EXPECT_TRUE(own.input.empty());
    EXPECT_EQ(c.ExitRequest, 0);

    dial.Feed("\r\nCONNECT 2400\r\n");
    EXPECT_EQ(c.Modem()->ReadResponse(18), kModemUnrecognised + kResponseConnect);
    c.ResumeAfterCallBack();
    c.Idle();
    EXPECT_EQ(c.ExitRequest, 0);
    if (callerLeaves) {
      t.clock.Advance(2.0);  // the door waits for the log-on: its line is silent
      t.hangup.received = true;
    } else {
      dial.Feed("\r\nNO CARRIER\r\n");
      std::uint8_t b = 0;
      while (c.Modem()->TryReadByte(b)) {
      }
    }
    c.Idle();
    EXPECT_EQ(c.ExitRequest, DoorConsole::kExitCarrierLost);

    const DoorConsole::DialOutEnd end = c.EndDialOut();
    EXPECT_TRUE(end.hangUpConfirmed);
    EXPECT_EQ(end.callDropped, !callerLeaves);
    EXPECT_EQ(end.callerLineUp, !callerLeaves);
    EXPECT_EQ(c.ExitRequest, callerLeaves ? DoorConsole::kExitCarrierLost : 0);
    // The modem is told to hang up either way: a NO CARRIER among the
    // caller's data proves no call down.
    EXPECT_NE(dial.TakeOutput().find("ATH0"), std::string::npos);
    EXPECT_FALSE(dial.IsOpen());
    EXPECT_FALSE(c.OnDialOut());
    EXPECT_FALSE(c.LineIsModem());
    c.Write("back");
    EXPECT_EQ(own.TakeOutput(), "back");
    c.ExitRequest = 0;
  }
}

// Adds a menu of three items with levels 10, 100 and 0 and ids 1 to 3. For a caller of level 10
// Phone and Quit are usable and Sysop is not. Just id 1 has a value to show, and the layout comes
// last, once the items, title and prompt are known.
class MenuTest : public ConsoleTest {
 protected:
  void Build(ConsoleMenu& menu, DoorConsole& c) {
    menu.MenuInit(c, 0);
    menu.MenuAddItem("Phone", 'P', 10, 1);
    menu.MenuAddItem("Sysop", 'S', 100, 2);
    menu.MenuAddItem("Quit", 'Q', 0, 3);
    menu.MenuSetTitle("Test Menu", 3);
    menu.MenuSetPrompt("Pick");
    menu.MenuSetValueFunc([](int id) { return id == 1 ? std::string("555-1234") : std::string(); }, 12);
    menu.MenuLayout();
  }
};

TEST_F(MenuTest, ItemsAboveTheCallersLevelAreNeitherShownNorSelectable) {
  ctx.door.SecurityLevel = 10;
  DoorConsole& c = Remote();
  ConsoleMenu menu;
  Build(menu, c);
  EXPECT_EQ(c.ExitRequest, 0);
  // s belongs to the item above the caller's level and x to none, so both are passed over; p
  // chooses Phone, and LastKey holds the letter as the item spells it.
  t.port().Feed("sxp");
  menu.MenuRun();
  EXPECT_EQ(menu.MenuChoice(), 1);
  EXPECT_EQ(c.LastKey, 'P');
  std::string out = t.port().TakeOutput();
  EXPECT_NE(out.find("Test Menu"), std::string::npos);
  EXPECT_NE(out.find("Phone555-1234"), std::string::npos);
  EXPECT_NE(out.find("Quit"), std::string::npos);
  EXPECT_EQ(out.find("Sysop"), std::string::npos);
  EXPECT_NE(out.find("Pick"), std::string::npos);
}

TEST_F(MenuTest, MenuKeysEndARunWithoutAChoice) {
  ctx.door.SecurityLevel = 10;
  DoorConsole& c = Remote();
  ConsoleMenu menu;
  menu.MenuInit(c, 0);
  menu.MenuAddItem("Phone", 'P', 10, 1);
  c.SetMenuKeys("Q");
  t.port().Feed("q");
  menu.MenuRun();
  EXPECT_EQ(c.LastKey, 'Q');
  // 0 stands for no choice, so an item needs a different id to be told apart from a menu key.
  EXPECT_EQ(menu.MenuChoice(), 0);
}

TEST_F(MenuTest, DuplicateHotKeyOfUsableItemsIsReported) {
  ctx.door.SecurityLevel = 10;
  DoorConsole& c = Remote();
  ConsoleMenu menu;
  menu.MenuInit(c, 0);
  // Hot keys clash regardless of case, but just among items the caller may use: B at level 50 is
  // out of reach at level 10, so b is free. The later a clashes with A, and the second MenuLayout
  // reports it.
  menu.MenuAddItem("One", 'A', 0, 1);
  menu.MenuAddItem("Hidden", 'B', 50, 2);
  menu.MenuAddItem("Two", 'b', 0, 3);
  menu.MenuLayout();
  EXPECT_EQ(c.ExitRequest, 0);  // the hidden B clashes with nothing
  menu.MenuAddItem("Three", 'a', 0, 4);
  menu.MenuLayout();
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitDuplicateHotKey);
}

TEST_F(MenuTest, DisplayFileReplacesTheBuiltMenu) {
  ctx.door.SecurityLevel = 10;
  t.WriteFile("MAINMENU.ASC", "my own menu\r\n");
  DoorConsole& c = Remote();
  ConsoleMenu menu;
  ASSERT_TRUE(menu.MenuInitFile(c, 0x87, t.Path("MAINMENU")));
  // The items still have to be added although the file is shown in their place: they supply the
  // hot keys, so p works and yields id 1.
  menu.MenuAddItem("Phone", 'P', 10, 1);
  menu.MenuSetTitle("Built Title", 3);
  t.port().Feed("p");
  menu.MenuRun();
  std::string out = t.port().TakeOutput();
  EXPECT_NE(out.find("my own menu"), std::string::npos);
  EXPECT_EQ(out.find("Built Title"), std::string::npos);
  EXPECT_EQ(menu.MenuChoice(), 1);
}

TEST_F(MenuTest, ExitRequestEndsARun) {
  ctx.door.SecurityLevel = 10;
  DoorConsole& c = Local();  // no keys
  ConsoleMenu menu;
  Build(menu, c);
  // With no keys the input ends at once; the run must return without a choice instead of waiting
  // again, and callers find the reason in ExitRequest.
  menu.MenuRun();
  EXPECT_EQ(menu.MenuChoice(), 0);
  EXPECT_EQ(c.ExitRequest, DoorConsole::kExitKeyboardTimeOut);
}

}  // namespace
}  // namespace vtvr
