// Whole-program runs of the call-back over a dial-out modem: the caller is
// on the door's standard input and output (a cooked pseudo-terminal, as a
// BBS leaves it), on a socket the BBS names in DOOR32.SYS, or behind -TCP,
// and the node's DialDevice is the fake Hayes modem (support/fake_modem.h),
// on-hook in command mode when the door opens it. The caller's modem answers
// the call-back and the caller logs in there, typing the access code that
// the own line showed; the own line stays connected all along.
//
// The Hayes rules that decide these runs: results come only in command mode
// (the door reads the dial's verdict there); once a call is up the modem is
// online and takes no command until the escape, which it recognises only
// with the guard time S12 of silence around "+++" (shortened here, the
// door's GuardTime with it); a byte sent while a dial waits for its result
// aborts the dial with NO CARRIER; ATH ends the call.
#include "support/caller_line_run.h"
#include "support/dial_out_bench.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/fake_modem.h"
#include "support/node_fixture.h"

#include "support/fakes.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr::test {
namespace {

using Line = CallerLineRun::Line;

TEST(DialOutE2eTest, ACallerOnEachKindOfLineIsValidatedThroughTheDialOutModem) {
  struct Case {
    Line line;
    const char* name;  // as the drop file has it
    bool password;     // DOOR32.SYS carries none: AskPassword=no
  } cases[] = {
      {Line::kStdio, "ADA CALLER", true},
      {Line::kInheritedSocket, "Ada", false},
      {Line::kLoopback, "ADA CALLER", true},
  };
  for (const Case& c : cases) {
    const Line line = c.line;
    SCOPED_TRACE(LineName(line));
    DialOutBench b;
    const DoorRunOptions options = b.SetUp(line, c.password ? "" : "AskPassword=no\r\n");
    b.modem.OnDial({"CONNECT 14400"});
    b.AwaitCallBack();

    CallerLineRun run(line, options);
    const std::string code = DialOutBench::AskForTheCallBack(run, line);
    ASSERT_EQ(code.size(), 8u) << run.Received();
    // A package's DOOR32.SYS names the caller: the name asked is the one
    // the caller logs on to that BBS with.
    const std::string namePrompt =
        line == Line::kInheritedSocket ? "Your user name on this BBS:" : "Your full name:";
    b.modem.ExpectThenSend(namePrompt, std::string(c.name) + "\r", 20000);
    if (c.password) b.modem.ExpectThenSend("Password: ", "SECRET\r");
    b.modem.ExpectThenSend(std::string(kAccessPrompt), code + "\r");
    run.Send("\r");
    EXPECT_TRUE(run.Expect("answer the call there", 10)) << run.Unmatched();
    EXPECT_TRUE(run.Expect(kVerified, 60)) << run.Unmatched() << run.LocalScreen();
    EXPECT_EQ(run.Wait(), 0) << run.Received();
    EXPECT_EQ(b.Missed(), "") << run.Received();

    b.ExpectModemDialledOnceAndHungUp();
    EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << b.node.ReadFile("VTVR.LOG");
    if (line != Line::kInheritedSocket) {
      EXPECT_EQ(b.Level(), "20");
    }
    // The log-on was the modem's: the own line saw none of it, and no modem
    // command went to it.
    const std::string received = run.Received();
    for (std::string_view text : {std::string_view(namePrompt), std::string_view("Password: "),
                                  std::string_view("You are validated"), std::string_view("+++"),
                                  std::string_view("ATH")}) {
      EXPECT_FALSE(Contains(received, text)) << text;
    }
    const std::vector<std::string> calls = b.modem.CallTexts();
    ASSERT_EQ(calls.size(), 1u);
    // DOOR32.SYS is never read back and this node has no user record or
    // command for it: the caller is not told the level is active.
    if (line == Line::kInheritedSocket) {
      EXPECT_TRUE(Contains(calls[0], "The sysop will finish raising your access.")) << calls[0];
    } else {
      EXPECT_TRUE(Contains(calls[0], "You are validated to level 20.")) << calls[0];
    }
    EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.LOG"), "Call-back over DialDevice at 19200 bps"));
  }
}

TEST(DialOutE2eTest, AWrongAccessCodeOnTheModemLineValidatesNothing) {
  // The set-up for a drop file with placeholder phone and password: no
  // password asked, the access code shown on the own line proves the caller.
  DialOutBench b;
  const DoorRunOptions options = b.SetUp(Line::kStdio, "AskPassword=no\r\n");
  b.modem.OnDial({"CONNECT 2400"});
  b.AwaitCallBack();
  CallerLineRun run(Line::kStdio, options);
  const std::string code = DialOutBench::AskForTheCallBack(run, Line::kStdio);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  b.modem.ExpectThenSend("Your full name:", "ADA CALLER\r", 20000);
  // One letter off (the question takes no more than the code's length).
  const std::string wrong = code.substr(0, 7) + (code[7] == 'Z' ? 'Y' : 'Z');
  for (int i = 0; i < 3; ++i) b.modem.ExpectThenSend(std::string(kAccessPrompt), wrong + "\r");
  run.Send("\r");
  EXPECT_TRUE(run.Expect("not verified: the log-in on your modem failed.", 60)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0) << run.Received();
  EXPECT_EQ(b.Missed(), "");

  b.ExpectModemDialledOnceAndHungUp();
  EXPECT_EQ(b.Level(), "10");
  EXPECT_FALSE(b.node.Exists("VTVR.VAL"));
  EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.NVL"), "200-234-5678")) << b.node.ReadFile("VTVR.NVL");
  const std::vector<std::string> calls = b.modem.CallTexts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(Contains(calls[0], "Password: ")) << calls[0];
}

// The caller's own line ends while the modem dials (SIGHUP from the BBS),
// or while the caller logs in on the modem (the -TCP connection closes,
// then the right name, password and code arrive there): nothing is
// validated, the modem is hung up, and the door ends as on carrier loss.
TEST(DialOutE2eTest, TheOwnLineEndingDuringTheCallBackValidatesNothing) {
  for (Line line : {Line::kStdio, Line::kLoopback}) {
    const bool whileDialling = line == Line::kStdio;
    SCOPED_TRACE(whileDialling ? "SIGHUP while dialling" : "-TCP closed during the log-in");
    DialOutBench b;
    const DoorRunOptions options = b.SetUp(line);
    if (whileDialling) {
      b.modem.OnDialUnanswered(5, 2000);  // ringing at the other end, nobody answers yet
    } else {
      b.modem.OnDial({"CONNECT 2400"});
      b.AwaitCallBack();
      b.modem.ExpectThenSend("Your full name:", "", 20000);
      b.modem.Pause(1500);  // the own line is gone by now
      b.modem.Send("ADA CALLER\r");
    }

    CallerLineRun run(line, options);
    const std::string code = DialOutBench::AskForTheCallBack(run, line);
    ASSERT_EQ(code.size(), 8u) << run.Received();
    if (!whileDialling) {
      b.modem.ExpectThenSend("Password: ", "SECRET\r");
      b.modem.ExpectThenSend(std::string(kAccessPrompt), code + "\r");
    }
    run.Send("\r");
    if (whileDialling) {
      ASSERT_TRUE(b.modem.WaitForLine("ATDP", 20000));
      ::usleep(2500 * 1000);  // the door waits for the dial's verdict
      run.Signal(SIGHUP);
    } else {
      ASSERT_TRUE(b.modem.WaitForLine("Your full name:", 30000)) << run.LocalScreen();
      run.HangUp();
    }
    EXPECT_EQ(run.Wait(60), 4) << run.Received() << run.LocalScreen();

    EXPECT_EQ(b.modem.Dials().size(), 1u);
    EXPECT_FALSE(b.modem.CallUp()) << "the modem was left off-hook";
    EXPECT_EQ(b.Level(), "10");
    EXPECT_FALSE(b.node.Exists("VTVR.VAL"));
    const std::string log = b.node.ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, "The caller's line ended during the call-back")) << log;
    if (whileDialling) {
      EXPECT_TRUE(Contains(log, "Attempt 1 - Aborted")) << log;
    }
    EXPECT_TRUE(Contains(log, NodeFixture::kCarrierText)) << log;
  }
}

// A door before left the dial-out modem in a call (its hurried hang-up had
// no time for the escape, and a pseudo-terminal has no DTR to drop): the far
// end of that call is the last caller's, who reads what the door sends and
// can answer a dial with a typed CONNECT, then log in with the code the own
// line shows. Online the modem passes everything on (Hayes), so the door
// must take the modem out of the call before any dial.
TEST(DialOutE2eTest, ACallLeftUpByADoorBeforeNeverTakesTheDial) {
  DialOutBench b(/*staleCall=*/true);
  const DoorRunOptions options = b.SetUp(Line::kStdio);
  b.modem.ExpectThenSend("ATDP", "\r\nCONNECT 2400\r\n", 20000);
  b.modem.ExpectThenSend("VTVR\r\n", "hello\r");
  b.modem.ExpectThenSend("Your full name:", "ADA CALLER\r");
  b.modem.ExpectThenSend("Password: ", "SECRET\r");
  CallerLineRun run(Line::kStdio, options);
  const std::string code = DialOutBench::AskForTheCallBack(run, Line::kStdio);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  b.modem.ExpectThenSend(std::string(kAccessPrompt), code + "\r");
  run.Send("\r");
  run.Wait(60);

  const std::vector<std::string> calls = b.modem.CallTexts();
  ASSERT_FALSE(calls.empty());
  EXPECT_FALSE(Contains(calls[0], "ATDP")) << calls[0];
  EXPECT_FALSE(Contains(calls[0], "Your full name:")) << calls[0];
  EXPECT_EQ(b.Level(), "10");
  EXPECT_FALSE(b.node.Exists("VTVR.VAL")) << b.node.ReadFile("VTVR.LOG");
  // Escaped and hung up, the modem itself dialled the number on record
  // (nobody answers there: NO CARRIER each attempt).
  EXPECT_EQ(b.modem.Escapes(), 1);
  const std::vector<std::string> dials = b.modem.Dials();
  EXPECT_FALSE(dials.empty());
  for (const std::string& dial : dials) EXPECT_EQ(dial, kCallerDial);
}

}  // namespace
}  // namespace vtvr::test
