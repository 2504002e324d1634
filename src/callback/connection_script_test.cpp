#include "callback/connection_script.h"

#include "support/callback_session.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using test::CallBackSession;

class ConnectionScriptTest : public ::testing::Test {
 protected:
  explicit ConnectionScriptTest(bool remote = true) : s(remote) {
    s.Ini();
    s.ctx.config.ReconnectWait = 3;
    s.Open();
    s.modem.Connect();
  }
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
  EXPECT_LT(taken, 5.0);
  EXPECT_EQ(s.t.ReadFile("VTVR.RCT"), "Incoming data from phone: 200-234-5678\r\nfirst line\rsecond\r");
  const std::string screen = s.Screen();
  EXPECT_NE(screen.find("\u25A0 Waiting for \"READY\" string."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Timed out waiting for string"), std::string::npos) << screen;
}

TEST_F(ConnectionScriptTest, NothingCapturedWithoutDataOrWithoutTheSetting) {
  for (bool capture : {true, false}) {
    s.ctx.config.CaptureIncoming = capture;
    if (!capture) s.modem.SendNow("noise\r\n", 0.5);
    const double taken = SecondsTaken();
    EXPECT_GE(taken, 3.0) << capture;
    EXPECT_FALSE(s.t.FileExists("VTVR.RCT")) << capture;
  }
}

TEST_F(ConnectionScriptTest, ReportsWhenTheReconnectTextNeverComes) {
  s.Entry().WaitString = "READY";
  const double taken = SecondsTaken();
  EXPECT_GE(taken, 3.0 + 19.0);
  EXPECT_NE(s.Screen().find("Timed out waiting for string"), std::string::npos);
}

TEST_F(ConnectionScriptTest, EchoProbeFindsAFullDuplexTerminal) {
  for (bool echo : {true, false}) {
    s.modem.SetEcho(echo);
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
