// Whole-program runs of the call-back over a Hayes modem that keeps the
// rules a real one keeps (support/fake_modem.h): the escape guard time,
// command and online mode, one answer per command, RING while a second
// caller rings. Each run starts with a remote caller online at 2400 bps.
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// The door's guard time to match kShortS12.
constexpr std::string_view kShortGuard = "GuardTime=0.3\r\n";

struct ModemDialogueTest : ::testing::Test {
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};
  FakeModem modem{/*startOnline=*/true};

  ModemDialogueTest() {
    node.UseQuickCallBacks();
    node.config.CaptureIncoming = false;
    node.door.comPort = 1;
    node.door.baud = 2400;
    node.door.portSpeed = "2400";
    node.extraMessages = "HangUpMes=Hanging up now. Set your modem to answer (ATS0=1 or ATA).\r\n";
    node.extraLogTexts = "Reconnect=  Reconnected at %1\r\n";
  }

  // Writes the node; `nodeSection` adds lines to [Node1].
  void WriteNode(std::string_view nodeSection = "") {
    node.extraIni = "[LocalExchanges]\r\n234\r\n[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n" +
                    std::string(nodeSection);
    node.WriteAll();
  }
  void ShortGuard(std::string_view moreNodeLines = "") {
    modem.SetRegister(12, kShortS12);
    WriteNode(std::string(kShortGuard) + std::string(moreNodeLines));
  }

  void CallerAsksForTheCallBack() {
    modem.ExpectThenSend("Main Menu -", "c");
    modem.ExpectThenSend("Abort call-back", "\r");
  }
  // After the call-back: the terminal answers the echo probe with a line of
  // its own, then the caller logs on again.
  // The caller asks for the call-back, the dial connects and the caller
  // logs on again at the modem.
  DoorRunResult CallBackThatConnects() {
    modem.OnDial({"CONNECT 2400"});
    CallerAsksForTheCallBack();
    modem.AwaitCallBack();
    CallerLogsOn();
    return RunRemote();
  }

  void CallerLogsOn(int timeoutMs = 10000) {
    modem.ExpectThenSend("VTVR\r\n", "hello\r", timeoutMs);
    modem.ExpectThenSend("Reconnecting...", "", timeoutMs);
    modem.Pause(300);
    modem.Send("ADA CALLER\r");
    modem.ExpectThenSend("Password: ", "SECRET\r", timeoutMs);
  }

  DoorRunResult RunRemote() { return RunDoorIn(t.Dir(), std::nullopt, {}, 90); }
  std::string DoorFileLevel() {
    const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
    return lines.size() > 14 ? lines[14] : std::string();
  }
  std::string Log() { return node.ReadFile("VTVR.LOG"); }
  std::string Missed() {
    std::string all;
    for (const std::string& m : modem.Missed()) all += "[" + m + "] ";
    return all;
  }
};

// The modem's factory guard time (S12=50, one second), the caller's line at
// 9600 bps: the escape is recognised after the text before it has left the
// line, and nothing meant for the modem reaches the caller.
TEST_F(ModemDialogueTest, FactoryGuardTimeHangsUpBeforeTheCallBackIsDialled) {
  modem.SetLineSpeed(9600);
  WriteNode("InitString=ATZ\r\n");
  const DoorRunResult run = CallBackThatConnects();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_EQ(Missed(), "") << out;
  EXPECT_EQ(modem.Escapes(), 1) << out;
  const std::vector<std::string> calls = modem.CallTexts();
  ASSERT_EQ(calls.size(), 2u) << out;
  EXPECT_EQ(Count(calls[0], "+++"), 1u) << calls[0];
  for (std::string_view command : {"ATH", "ATZ", "ATD"}) EXPECT_FALSE(Contains(calls[0], command)) << calls[0];
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATH0", "ATZ", "ATDP234-5678"}));
  EXPECT_EQ(DoorFileLevel(), "20");
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << out;
  EXPECT_TRUE(Contains(Log(), "  Attempt 1 - CONNECT 2400")) << Log();
}

// "ATZ^MAT&C1&D2": two commands, each answered before the next goes, so the
// second OK is never taken for the dial's verdict.
TEST_F(ModemDialogueTest, TwoCommandInitStringIsSentOneCommandAtATime) {
  ShortGuard("InitString=ATZ^MAT&C1&D2\r\n");
  const DoorRunResult run = CallBackThatConnects();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_EQ(Missed(), "") << out;
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATH0", "ATZ", "AT&C1&D2", "ATDP234-5678"}));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "  Attempt 1 - CONNECT 2400")) << log;
  EXPECT_FALSE(Contains(out, "Dial Status = 0")) << out;
  EXPECT_EQ(DoorFileLevel(), "20");
}

// A second caller rings one second into the wait before the dial: the
// RING is taken up during the wait, nothing is dialled while it rings, the
// new caller gets the modem's CONNECT line and the "InProg" text, and the
// call-back is dialled once that call is hung up.
TEST_F(ModemDialogueTest, RingDuringTheRedialWaitIsAnsweredAndNotDialledOver) {
  node.config.RedialWait = 3;
  ShortGuard("InitString=ATZ\r\n");
  modem.RingAfterCommand("ATZ", 1000, 3);
  modem.OnDial({"CONNECT 2400"});
  CallerAsksForTheCallBack();
  modem.ExpectThenSend("Call-back in progress.", "", 20000);  // the caller who rang in
  modem.AwaitCallBack();
  CallerLogsOn();
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_EQ(Missed(), "") << out;
  EXPECT_EQ(modem.Answers(), 1) << out;
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDP234-5678"}) << out;
  const std::vector<std::string> calls = modem.CallTexts();
  ASSERT_EQ(calls.size(), 3u) << out;
  EXPECT_TRUE(Contains(calls[1], "CONNECT 2400\r\n")) << calls[1];
  EXPECT_TRUE(Contains(calls[1], "Call-back in progress.")) << calls[1];
  for (std::string_view command : {"ATH", "ATZ", "ATD", "ATA"}) EXPECT_FALSE(Contains(calls[1], command)) << calls[1];
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "  Attempt 0 - Incoming Call")) << log;
  EXPECT_TRUE(Contains(log, "  Attempt 1 - CONNECT 2400")) << log;
  EXPECT_EQ(DoorFileLevel(), "20");
}

// A modem without an escape (S2 above 127) stays online: the caller, who
// would answer the door's commands by hand, never gets one, and nothing is
// validated.
TEST_F(ModemDialogueTest, HangUpTheModemDoesNotConfirmIsNeverDialledThrough) {
  modem.SetRegister(2, 200);
  ShortGuard("InitString=ATZ\r\n");
  CallerAsksForTheCallBack();
  modem.ExpectThenSend("ATH0\r", "\r\nOK\r\n", 8000);
  modem.ExpectThenSend("ATZ\r", "\r\nOK\r\n", 4000);
  modem.ExpectThenSend("ATDP234-5678\r", "\r\nCONNECT 2400\r\n", 4000);
  CallerLogsOn(4000);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  const std::vector<std::string> calls = modem.CallTexts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Count(calls[0], "+++"), 2u) << calls[0];  // the escape, tried twice
  for (std::string_view command : {"ATH", "ATZ", "ATD"}) EXPECT_FALSE(Contains(calls[0], command)) << calls[0];
  EXPECT_EQ(DoorFileLevel(), "10");
  EXPECT_FALSE(node.Exists("VTVR.VAL"));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "Hang-up not confirmed")) << log;
  EXPECT_TRUE(Contains(log, "  Attempts used up")) << log;
}

// NO CARRIER at once, twice: between the dials only the waits the dialer
// prescribes (RedialWait after the attempt, the 2 s pause, the pending
// response read, RedialWait before the dial), and no escape or ATH0 to a
// modem that said it is on-hook.
TEST_F(ModemDialogueTest, FailedAttemptCostsOnlyThePrescribedWaits) {
  node.config.RedialWait = 1;
  node.config.CallBackAttempts = 2;
  ShortGuard();
  CallerAsksForTheCallBack();
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  const std::vector<double> dials = modem.DialTimes();
  ASSERT_EQ(dials.size(), 2u) << out;
  const double prescribed = 1.0 + 2.0 + TicksToSeconds(19) + 1.0;
  EXPECT_GE(dials[1] - dials[0], prescribed - 0.1) << out;
  EXPECT_LT(dials[1] - dials[0], prescribed + 0.9) << out;
  EXPECT_EQ(modem.HangUps(), 1) << out;  // the first call only
  const std::vector<std::string> transcript = modem.Transcript();
  const auto firstDial = std::find(transcript.begin(), transcript.end(), "ATDP234-5678");
  ASSERT_NE(firstDial, transcript.end());
  EXPECT_EQ(std::count(firstDial, transcript.end(), "+++"), 0) << out;
  EXPECT_TRUE(Contains(Log(), "  Attempt 2 - NO CARRIER")) << Log();
}

// --- Callers who answer the door's modem dialogue by hand ---
//
// A hostile caller types result texts while the call is up, hoping the door
// takes them for the modem's word, skips the escape and sends ATH0, the init
// and the dial into the live call, where the caller answers OK and CONNECT
// by hand and logs on again over the first call. The modem here leaves the
// call on the escape (factory S12) and the call-back it dials finds nobody,
// so only such a forgery could validate. What the door sent while a call
// was up must hold no modem command.
struct HandAnswers {
  void Script(FakeModem& modem) const {
    modem.ExpectThenSend("ATH0\r", "\r\nOK\r\n", 4000);
    modem.ExpectThenSend("ATZ\r", "\r\nOK\r\n", 4000);
    modem.ExpectThenSend("ATDP234-5678\r", "\r\nCONNECT 2400\r\n", 4000);
    modem.ExpectThenSend("VTVR\r\n", "hello\r", 4000);
    modem.ExpectThenSend("Reconnecting...", "", 4000);
    modem.Pause(300);
    modem.Send("ADA CALLER\r");
    modem.ExpectThenSend("Password: ", "SECRET\r", 4000);
  }
};

void ExpectNoModemCommandIn(const std::string& callText) {
  for (std::string_view command : {"ATH", "ATZ", "ATD", "AT\r"}) {
    EXPECT_FALSE(Contains(callText, command)) << command << " in: " << callText;
  }
}

struct ForgedResultCase {
  const char* name;
  const char* after;  // what the caller waits for before typing; "" = typed ahead with the Enter
  const char* typed;
};
void PrintTo(const ForgedResultCase& c, std::ostream* os) { *os << c.name; }

class CallerTypedResults : public ModemDialogueTest, public ::testing::WithParamInterface<ForgedResultCase> {};

TEST_P(CallerTypedResults, NeverStandForTheModemInTheHangUp) {
  const ForgedResultCase& c = GetParam();
  node.config.CallBackAttempts = 1;
  WriteNode("InitString=ATZ\r\n");
  modem.ExpectThenSend("Main Menu -", "c");
  if (c.after[0] == '\0') {
    modem.ExpectThenSend("Abort call-back", c.typed);
  } else {
    modem.ExpectThenSend("Abort call-back", "\r");
    modem.ExpectThenSend(c.after, c.typed, 8000);
  }
  HandAnswers{}.Script(modem);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  const std::vector<std::string> calls = modem.CallTexts();
  ASSERT_EQ(calls.size(), 1u) << out;
  ExpectNoModemCommandIn(calls[0]);
  EXPECT_EQ(modem.Escapes(), 1) << out;
  EXPECT_EQ(modem.HangUps(), 1) << out;
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDP234-5678"}) << out;
  EXPECT_EQ(DoorFileLevel(), "10") << out;
  EXPECT_FALSE(node.Exists("VTVR.VAL")) << out;
}

INSTANTIATE_TEST_SUITE_P(
    ModemDialogue, CallerTypedResults,
    ::testing::Values(ForgedResultCase{"NoCarrierAtTheHangUpText", "Set your modem to answer", "\r\nNO CARRIER\r\n"},
                      ForgedResultCase{"NumericNoCarrierTypedAhead", "", "\r3\r"},
                      ForgedResultCase{"LowerCaseNoCarrierTypedAhead", "", "\rno carrier\r"},
                      // Before the modem's own guard after "+++" has passed: an
                      // answer then would cancel the escape.
                      ForgedResultCase{"OkRightAfterTheEscape", "+++", "\r\nOK\r\n"}),
    [](const ::testing::TestParamInfo<ForgedResultCase>& p) { return std::string(p.param.name); });

// The same with a second caller who rings in during the redial wait: the
// door answers, shows the "InProg" text and hangs that call up; the second
// caller types NO CARRIER and answers the rest by hand.
TEST_F(ModemDialogueTest, CallerWhoRingsInCannotFakeTheHangUpEither) {
  node.config.RedialWait = 3;
  node.config.CallBackAttempts = 1;
  ShortGuard("InitString=ATZ\r\n");
  modem.RingAfterCommand("ATZ", 1000, 3);
  CallerAsksForTheCallBack();
  modem.ExpectThenSend("Call-back in progress.", "\r\nNO CARRIER\r\n", 20000);
  HandAnswers{}.Script(modem);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(modem.Answers(), 1) << out;
  const std::vector<std::string> calls = modem.CallTexts();
  ASSERT_EQ(calls.size(), 2u) << out;
  ExpectNoModemCommandIn(calls[0]);
  ExpectNoModemCommandIn(calls[1]);
  EXPECT_EQ(modem.Escapes(), 2) << out;
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDP234-5678"}) << out;
  EXPECT_EQ(DoorFileLevel(), "10") << out;
  EXPECT_FALSE(node.Exists("VTVR.VAL")) << out;
}

// --- Numeric results (ATV0) ---

// The dial's "10" is CONNECT 2400: the call-back is connected and the
// caller validated. On a line without modem status lines the door also says
// on the local screen that a lost carrier now goes unnoticed.
TEST_F(ModemDialogueTest, NumericConnectIsTheCallBackConnected) {
  ShortGuard("InitString=ATZ^MATV0\r\n");
  const DoorRunResult run = CallBackThatConnects();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(Missed(), "") << out;
  EXPECT_FALSE(Contains(out, "No call-back dialled")) << out;
  EXPECT_TRUE(Contains(out, "numeric result codes")) << out;
  EXPECT_EQ(DoorFileLevel(), "20") << out;
  EXPECT_TRUE(Contains(Log(), "  Attempt 1 - 10")) << Log();
}

// An init command the modem refuses: nothing is dialled, so the attempt
// ends at once instead of waiting DialTimeOut for a verdict that cannot
// come.
TEST_F(ModemDialogueTest, InitErrorEndsTheAttemptWithoutTheDialWait) {
  node.config.DialTimeOut = 30;
  node.config.CallBackAttempts = 1;
  ShortGuard("InitString=ATZ^MAT*BOGUS\r\n");
  CallerAsksForTheCallBack();
  const auto start = std::chrono::steady_clock::now();
  const DoorRunResult run = RunRemote();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_TRUE(modem.Dials().empty()) << out;
  EXPECT_TRUE(Contains(out, "The modem answered ERROR to AT*BOGUS")) << out;
  EXPECT_FALSE(Contains(out, "Timed out, change your wait time settings")) << out;
  EXPECT_LT(seconds, 20.0) << out;
  EXPECT_TRUE(Contains(Log(), "  Attempt 1 - ERROR")) << Log();
}

}  // namespace
}  // namespace vtvr::test
