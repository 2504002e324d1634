/*
 * Runs RunConnectionScript against a fake modem, clock and screen and checks what it records,
 * waits for and sends. Each test schedules bytes on the modem with delays in seconds, lets the
 * script run, then compares the fake clock's slept time, VTVR.RCT, the screen or the bytes sent
 * out. Sending must be arranged before the run, because the script only returns when its waits are
 * over.
 */
#include "callback/connection_script.h"

#include "support/callback_session.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using test::CallBackSession;

class ConnectionScriptTest : public ::testing::Test {
 protected:
  // The order matters: ReconnectWait is set after Ini, and the line is opened before the modem
  // connects, so every test of this fixture starts online with a 3 second settle time.
  explicit ConnectionScriptTest(bool remote = true) : s(remote) {
    s.Ini();
    s.ctx.config.ReconnectWait = 3;
    s.Open();
    s.modem.Connect();
  }
  // Measures slept time on the fake clock, so the tests check long waits without really waiting.
  double SecondsTaken(bool local = false) {
    const double before = s.t.clock.TotalSlept();
    RunConnectionScript(s.ctx, local);
    return s.t.clock.TotalSlept() - before;
  }

  CallBackSession s;
};

TEST_F(ConnectionScriptTest, CapturesWhatArrivesDuringTheFullSettleTime) {
  s.ctx.config.CaptureIncoming = true;
  s.Entry().WaitString = "READY";
  s.modem.SendNow("first line\r", 0.5);
  s.modem.SendNow("second\r", 1.0);
  s.modem.SendNow("READY", 3.5);  // after the settle time
  const double taken = SecondsTaken();
  EXPECT_GE(taken, 3.0);
  // READY arrives at 3.5 seconds and ends the wait there. A run to the time-out would take at
  // least 22 seconds.
  EXPECT_LT(taken, 5.0);
  EXPECT_EQ(s.t.ReadFile("VTVR.RCT"), "Incoming data from phone: 200-234-5678\r\nfirst line\r\nsecond\r\n");
  const std::string screen = s.Screen();
  EXPECT_NE(screen.find("\u25A0 Waiting for \"READY\" string."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Timed out waiting for string"), std::string::npos) << screen;
}

TEST_F(ConnectionScriptTest, CapturedBytesAreKeptInAVisibleFormOfWholeLines) {
  struct Case {
    const char* what;
    std::string sent;
    std::string kept;  // after the heading
  } cases[] = {
      {"Ctrl-Z and escape sequences", "ab\x1a" "cd\r\x1b[2J\x1b]0;x\x07\r", "ab^Zcd\r\n^[[2J^[]0;x^G\r\n"},
      {"CR LF ends one line", "one\r\ntwo\n", "one\r\ntwo\r\n"},
      {"a piece without its end is closed", std::string(85, 'z'), std::string(80, 'z') + "zzzzz\r\n"},
      {"DEL and a high byte", "x\x7f\xb0\r", "x^?\xb0\r\n"},
      {"many control bytes", std::string(60, '\x01') + "\r", std::string(120, ' ') + "\r\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A leading space marks the placeholder: its 120 spaces stand for 60 times "^A", built here.
    // The sent bytes double in length and still must stay on one line.
    if (c.kept.front() == ' ') {
      c.kept.clear();
      for (int i = 0; i < 60; ++i) c.kept += "^A";
      c.kept += "\r\n";
    }
    // A session of its own per case, so the file holds one heading and this case's bytes alone.
    CallBackSession fresh(true);
    fresh.Ini();
    fresh.ctx.config.ReconnectWait = 3;
    fresh.ctx.config.CaptureIncoming = true;
    fresh.Open();
    fresh.modem.Connect();
    fresh.modem.SendNow(c.sent, 0.5);
    RunConnectionScript(fresh.ctx, false);
    EXPECT_EQ(fresh.t.ReadFile("VTVR.RCT"), "Incoming data from phone: 200-234-5678\r\n" + c.kept);
  }
}

TEST_F(ConnectionScriptTest, NothingCapturedWithoutDataOrWithoutTheSetting) {
  for (bool capture : {true, false}) {
    s.ctx.config.CaptureIncoming = capture;
    // Two different reasons for no file: first capturing with nothing sent, then data without the
    // setting. Both still take the full settle time.
    if (!capture) s.modem.SendNow("noise\r\n", 0.5);
    const double taken = SecondsTaken();
    EXPECT_GE(taken, 3.0) << capture;
    EXPECT_FALSE(s.t.FileExists("VTVR.RCT")) << capture;
  }
}

TEST_F(ConnectionScriptTest, ReportsWhenTheReconnectTextNeverComes) {
  s.Entry().WaitString = "READY";
  const double taken = SecondsTaken();
  // 3 seconds of settling, then at least 19 of waiting for the text.
  EXPECT_GE(taken, 3.0 + 19.0);
  EXPECT_NE(s.Screen().find("Timed out waiting for string"), std::string::npos);
}

TEST_F(ConnectionScriptTest, EchoProbeFindsAFullDuplexTerminal) {
  for (bool echo : {true, false}) {
    s.modem.SetEcho(echo);
    // Emptied so that the second pass, without echo, is not judged by the first pass's output.
    s.modem.online.clear();
    s.modem.Connect();
    RunConnectionScript(s.ctx, false);
    const std::string& sent = s.modem.online;
    EXPECT_EQ(sent.substr(0, 6), "VTVR\r\n") << echo;
    EXPECT_EQ(sent.find("<FullDup>") != std::string::npos, echo) << sent;
  }
}

TEST(ConnectionScriptLocalTest, DoesNothingInALocalSession) {
  CallBackSession s(false);
  s.Ini();
  s.ctx.config.CaptureIncoming = true;
  s.Open();
  RunConnectionScript(s.ctx, true);
  EXPECT_EQ(s.t.clock.TotalSlept(), 0.0);
  EXPECT_EQ(s.Screen(), "");
}

}  // namespace
}  // namespace vtvr
