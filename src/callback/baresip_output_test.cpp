// The lines are those the installed baresip 1.0.0 wrote in runs on this
// machine (a call to a second baresip, to SIPp answering 486 and 404, a
// REFER, a registration SIPp refused with 403 and one it took).
#include "callback/baresip_output.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using Kind = AgentEvent::Kind;

TEST(BaresipOutputTest, EachReportedLineGivesItsEvent) {
  struct Case {
    const char* line;
    Kind kind;
    char key;
    const char* text;
  } cases[] = {
      {"baresip is ready.", Kind::kReady, 0, ""},
      {"call: SIP Progress: 180 Ringing (/)", Kind::kProgress, 0, "180 Ringing"},
      {"door@127.0.0.1: Call established: sip:phone@127.0.0.1:45200", Kind::kEstablished, 0, ""},
      {"received event: '4' (end=0)", Kind::kKeyDown, '4', ""},
      {"[0:00:02] audio=0/0 (bit/s)    received event: '#' (end=0)", Kind::kKeyDown, '#', ""},
      {"[0:00:02] audio=0/0 (bit/s)    received event: '4' (end=1)", Kind::kKeyUp, '4', ""},
      {"received event: 'x' (end=0)", Kind::kNone, 0, ""},
      {"sip:1234@127.0.0.1:45300: session closed: 486 Busy Here", Kind::kClosed, 0, "486 Busy Here"},
      {"sip:phone@127.0.0.1:45200: session closed: Connection reset by peer", Kind::kClosed, 0,
       "Connection reset by peer"},
      {"sip:door@127.0.0.1: Call with sip:phone@127.0.0.1:45200 terminated (duration: 4 secs)", Kind::kClosed, 0, ""},
      {"menu: transferring call b9a0b40388c906f4 to '<sip:9999@127.0.0.1:45399>'", Kind::kTransfer, 0, ""},
      {"\x1b[31mreg: sip:door@127.0.0.1:45310: 403 Forbidden ()\x1b[;m", Kind::kRegisterFailed, 0, "403 Forbidden"},
      {"door@127.0.0.1: {0/UDP/v4} 200 OK () [1 binding]", Kind::kNone, 0, ""},
      {"\x1b[32mAll 1 useragent registered successfully! (0 ms)\x1b[;m", Kind::kRegistered, 0, ""},
      {"\x1b[31mmain: baresip init failed (Cannot assign requested address)\x1b[;m", Kind::kStartFailed, 0,
       "(Cannot assign requested address)"},
      {"/dial sip:2345678@127.0.0.1", Kind::kNone, 0, ""},
      {"aufile: end of file", Kind::kNone, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const AgentEvent ev = ParseAgentLine(c.line);
    EXPECT_EQ(ev.kind, c.kind);
    EXPECT_EQ(ev.key, c.key);
    EXPECT_EQ(ev.text, c.text);
  }
}

TEST(BaresipOutputTest, LinesEndAtLineFeedOrCarriageReturnAcrossPieces) {
  AgentLines lines;
  EXPECT_TRUE(lines.Add("baresip is re").empty());
  EXPECT_EQ(lines.Add("ady.\n[0:00:00] audio=0/0\r[0:00:01]"), (std::vector<std::string>{"baresip is ready.", "[0:00:00] audio=0/0"}));
  EXPECT_EQ(lines.Add("\r\n"), (std::vector<std::string>{"[0:00:01]"}));
}

TEST(BaresipOutputTest, SipStatusIsTheLeadingThreeDigitCode) {
  EXPECT_EQ(SipStatusOf("486 Busy Here"), 486);
  EXPECT_EQ(SipStatusOf("404"), 404);
  EXPECT_EQ(SipStatusOf("Connection refused"), 0);
  EXPECT_EQ(SipStatusOf("4860 x"), 0);
  EXPECT_EQ(SipStatusOf("099 x"), 0);
}

}  // namespace
}  // namespace vtvr
