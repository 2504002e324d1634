#include "callback/dialer.h"

#include "support/callback_session.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using test::CallBackSession;
using test::Occurrences;

class DialerTest : public ::testing::Test {
 protected:
  // A remote caller whose first call the flow has hung up already.
  void Remote() {
    s = std::make_unique<CallBackSession>(true);
    s->Ini();
    s->Open();
    s->ctx.console->HangUp(s->ctx.config.HangUpOption, 0);
    run.DialNumber = "234-5678";
  }
  void Local() {
    s = std::make_unique<CallBackSession>(false);
    s->Ini();
    s->Open();
    run.LocalSession = true;
    run.DialNumber = "234-5678";
  }
  bool Dial() { return InitiateCallBack(s->ctx, run); }

  std::unique_ptr<CallBackSession> s;
  CallBackRun run;
};

TEST_F(DialerTest, RedialsAfterBusyUntilConnected) {
  Remote();
  s->ctx.config.LdLog = true;
  run.LongDistance = true;
  s->modem.OnDial({"BUSY"});
  s->modem.OnDial({"BUSY"});
  s->modem.OnDial({"CONNECT 2400"});
  s->Entry().Attempts = 1;

  EXPECT_TRUE(Dial());
  EXPECT_EQ(s->modem.dialed, (std::vector<std::string>{"ATDP234-5678", "ATDP234-5678", "ATDP234-5678"}));
  EXPECT_EQ(run.Tries, 3);
  EXPECT_EQ(run.Answer.view(), "CONNECT 2400");
  EXPECT_EQ(s->Entry().Attempts, 4);
  const std::string trace = s->Trace();
  EXPECT_NE(trace.find("  Attempt 1 - BUSY"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  Attempt 3 - CONNECT 2400"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  Dialing: 234-5678 at 12:00:"), std::string::npos) << trace;
  // The long-distance entry is opened, without a line end; it goes into
  // VTVR.LD whole when the validation ends.
  EXPECT_FALSE(s->t.FileExists("VTVR.LD"));
  const std::string ld = s->ctx.state.PendingLdEntry;
  EXPECT_EQ(ld.substr(0, 6), "01-01 ");
  EXPECT_NE(ld.find("RIVERTON" + std::string(23, ' ') + "200-234-5678 12:"), std::string::npos) << ld;
  EXPECT_EQ(ld.substr(ld.size() - 2), " -");
}

TEST_F(DialerTest, StopsAfterCallBackAttemptsAndCountsThem) {
  Remote();
  s->ctx.config.LdLog = true;
  run.LongDistance = true;
  EXPECT_FALSE(Dial());  // every dial: NO CARRIER
  EXPECT_EQ(s->modem.dialed.size(), 3u);
  EXPECT_EQ(run.Tries, 3);
  EXPECT_EQ(run.Answer.view(), "NO CARRIER");
  EXPECT_EQ(s->Entry().Attempts, 3);
  EXPECT_EQ(s->ctx.state.PendingLdEntry, "");  // only a connected call is logged
  // A modem that said NO CARRIER is on-hook: only the first call was hung up.
  EXPECT_EQ(s->modem.hangUps, 1);
}

TEST_F(DialerTest, MaxAttemptsOverAllCallsLimitsTheCycles) {
  struct Case {
    std::uint8_t stored;
    std::size_t dials;
    int total;
  } cases[] = {{9, 2, 11}, {10, 1, 11}, {12, 1, 13}, {0, 3, 3}};
  for (const Case& c : cases) {
    Remote();
    s->Entry().Attempts = c.stored;
    EXPECT_FALSE(Dial());
    EXPECT_EQ(s->modem.dialed.size(), c.dials) << int(c.stored);
    EXPECT_EQ(s->Entry().Attempts, c.total) << int(c.stored);
  }
}

TEST_F(DialerTest, AtMostElevenCyclesWhenNothingIsCounted) {
  Remote();
  s->ctx.config.CallBackAttempts = 50;
  s->ctx.config.MaxAttempts = 200;
  for (int i = 0; i < 20; ++i) s->modem.OnDial({"ERROR"});
  EXPECT_FALSE(Dial());
  EXPECT_EQ(s->modem.dialed.size(), 11u);
  EXPECT_EQ(run.Tries, 0);  // ERROR is not an attempt
  EXPECT_EQ(s->Entry().Attempts, 0);
}

TEST_F(DialerTest, RingWhileDiallingIsAnsweredTurnedAwayAndNotCounted) {
  Remote();
  s->modem.OnDial({"CONNECT 2400"});
  s->modem.SendNow("\r\nRING\r\n");  // before the dial goes out
  EXPECT_TRUE(Dial());
  EXPECT_EQ(s->modem.answers, 1);
  EXPECT_EQ(s->modem.dialed.size(), 1u);  // the RING skipped the first dial
  EXPECT_EQ(run.Tries, 1);
  EXPECT_EQ(s->Entry().Attempts, 1);
  // The incoming caller saw the modem's line and the in-progress message,
  // and was hung up before the call-back went out.
  const std::string& seen = s->modem.online;
  EXPECT_NE(seen.find("CONNECT 2400\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("<InProg>"), std::string::npos) << seen;
  EXPECT_GE(s->modem.hangUps, 1);
  EXPECT_NE(s->Trace().find("  Attempt 0 - Incoming Call"), std::string::npos) << s->Trace();
}

TEST_F(DialerTest, NoAnswerKeepsWaitingForTheVerdict) {
  Remote();
  s->modem.OnDial({"NO ANSWER", "CONNECT 2400"});
  EXPECT_TRUE(Dial());
  EXPECT_EQ(s->modem.dialed.size(), 1u);
  EXPECT_EQ(run.Tries, 1);
}

// The attempt that dials nothing ends without a dial wait: there is no
// verdict to wait for.
TEST_F(DialerTest, UnrecognisedPendingReplySkipsThatAttemptsDial) {
  Remote();
  s->modem.SendNow("\r\nXQ#7\r\n");  // read as the pending response, no init follows
  s->modem.OnDial({"CONNECT 2400"});
  const double start = s->t.clock.TotalSlept();
  EXPECT_TRUE(Dial());
  EXPECT_EQ(s->modem.dialed.size(), 1u);  // only the second attempt dialled
  EXPECT_EQ(run.Tries, 2);
  EXPECT_NE(s->Screen().find("Unknown modem code, double check your modem settings"), std::string::npos);
  EXPECT_EQ(s->Screen().find("Timed out"), std::string::npos);
  EXPECT_NE(s->Trace().find("  Attempt 1 - XQ#7"), std::string::npos) << s->Trace();
  EXPECT_LT(s->t.clock.TotalSlept() - start, s->ctx.config.DialTimeOut);
}

TEST_F(DialerTest, InitStringAndConnectSpeed) {
  struct Case {
    const char* init;
    bool follow;
    std::int32_t baud;
  } cases[] = {{"ATZ", true, 14400}, {"", false, 2400}};
  for (const Case& c : cases) {
    Remote();
    s->ctx.state.ModemInit = c.init;
    s->ctx.config.FollowConnectSpeed = c.follow;
    s->modem.OnDial({"CONNECT 14400/ARQ"});
    EXPECT_TRUE(Dial());
    const auto& cmds = s->modem.commands;
    const bool initSent = std::find(cmds.begin(), cmds.end(), "ATZ") != cmds.end();
    EXPECT_EQ(initSent, std::string(c.init) == "ATZ");
    EXPECT_EQ(s->ctx.door.BaudRate, c.baud);
    EXPECT_EQ(s->modem.speeds.back(), c.baud);
  }
}

// The connection is judged by the recognised result, not by the letters
// "CONNECT": a numeric code (ATV0) and any letter case connect; Answer
// keeps the modem's own text.
TEST_F(DialerTest, ConnectInAnyFormIsConnected) {
  for (const char* result : {"10", "connect 2400", "CONNECT 2400/ARQ"}) {
    SCOPED_TRACE(result);
    Remote();
    s->modem.OnDial({result});
    EXPECT_TRUE(Dial());
    EXPECT_EQ(s->modem.dialed.size(), 1u);
    EXPECT_EQ(run.Tries, 1);
    EXPECT_EQ(run.Answer.view(), result);
    EXPECT_EQ(s->ctx.door.BaudRate, 2400);
  }
}

// Each init command waits for its own answer; what was pending before goes
// to the debug lines, an ERROR is shown and traced and keeps that attempt
// from dialling.
TEST_F(DialerTest, InitStringGoesCommandByCommand) {
  Remote();
  s->ctx.state.DebugMode = true;
  s->ctx.config.CallBackAttempts = 1;
  s->ctx.state.ModemInit = "ATZ\r\nATJ9";
  s->modem.AnswerCommand("ATZ", "OK\r\n\r\nOK");  // a second OK, still pending at the next command
  s->modem.AnswerCommand("ATJ9", "ERROR");
  EXPECT_FALSE(Dial());
  const std::vector<std::string> after(s->modem.commands.end() - 2, s->modem.commands.end());
  EXPECT_EQ(after, (std::vector<std::string>{"ATZ", "ATJ9"}));
  EXPECT_TRUE(s->modem.dialed.empty());
  const std::string screen = s->Screen();
  EXPECT_NE(screen.find("DEBUG: pending OK"), std::string::npos) << screen;
  EXPECT_NE(screen.find("The modem answered ERROR to ATJ9"), std::string::npos) << screen;
  EXPECT_NE(s->Trace().find("  Init ATJ9: ERROR"), std::string::npos) << s->Trace();
}

TEST_F(DialerTest, EscapeAtTheLocalKeyboardAbortsTheCallBack) {
  // ESC half a second in lands it in the pending-response read before the
  // dial goes out; ten seconds in, in the wait for the verdict.
  struct Case {
    double after;
    std::size_t dials;
  } cases[] = {{0.5, 0}, {10.0, 1}};
  for (const Case& c : cases) {
    Remote();
    s->t.keyboard.PushKeyAfter(s->t.clock, c.after, 27);
    s->modem.OnDial({""});  // the modem never answers
    const DateTime start = s->t.clock.Now();
    EXPECT_FALSE(Dial());
    EXPECT_EQ(run.Answer.view(), "Aborted") << c.after;
    EXPECT_EQ(s->modem.dialed.size(), c.dials) << c.after;
    EXPECT_EQ(run.Tries, 1);
    // Ended by the key, not by the dial time-out of 60 seconds.
    EXPECT_LT(TicksElapsed(TicksOfDay(start), TicksOfDay(s->t.clock.Now())), SecondsToTicks(c.after + 30));
  }
}

// SIGTERM while a serial line's call-back dials: the line is hung up for
// the call-back, but the request to end stops the dialling all the same,
// the dial itself ended with a byte (no escape), nothing more dialled.
TEST_F(DialerTest, ARequestToEndStopsTheCallBackOnASerialLine) {
  Remote();
  s->env.hangup = &s->t.hangup;
  s->ctx.config.CallBackAttempts = 3;
  std::vector<std::string> late(20, "");  // the verdict would come after 10 seconds
  late.push_back("NO CARRIER");
  s->modem.OnDial(late);
  s->modem.OnDial({"CONNECT 2400"});
  double dialledAt = 0;
  s->modem.onCommand = [this, &dialledAt](const std::string& line) {
    if (line.rfind("ATD", 0) != 0) return;
    s->t.hangup.endRequested = true;
    dialledAt = static_cast<double>(s->t.clock.Milliseconds()) / 1000.0;
  };
  const int hangUps = s->modem.hangUps;
  EXPECT_FALSE(Dial());
  EXPECT_EQ(s->modem.dialed.size(), 1u);
  EXPECT_EQ(run.Answer.view(), "Aborted");
  EXPECT_TRUE(s->ctx.console->CallerLineLost());
  // Ended at once: a byte ends the dial (no ATH0), with no escape and
  // none of the dialer's pauses.
  EXPECT_EQ(s->modem.hangUps, hangUps);
  EXPECT_LT(static_cast<double>(s->t.clock.Milliseconds()) / 1000.0 - dialledAt, 2.0);
}

TEST_F(DialerTest, LocalSessionSimulatesEachAttempt) {
  Local();
  s->Keys("14x3");
  EXPECT_TRUE(Dial());
  EXPECT_EQ(run.Tries, 2);  // the RING is not counted
  EXPECT_EQ(run.Answer.view(), "CONNECT LOCAL");
  EXPECT_EQ(s->Entry().Attempts, 2);
  const std::string screen = s->Screen();
  EXPECT_NE(screen.find("Local Mode: Simulating Attempt 1"), std::string::npos);
  EXPECT_NE(screen.find("[3] CONNECT [Local]"), std::string::npos);
  EXPECT_NE(screen.find("<InProg>"), std::string::npos);
  EXPECT_EQ(s->ctx.state.DoorOptions & 0x20, 0x20);

  Local();
  s->Keys("2\x1b");
  EXPECT_FALSE(Dial());
  EXPECT_EQ(run.Answer.view(), "Aborted");
  EXPECT_EQ(run.Tries, 2);
}

}  // namespace
}  // namespace vtvr
