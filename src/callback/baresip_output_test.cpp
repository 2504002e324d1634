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
      {"stream: incoming rtp for 'audio' established, receiving from 127.0.0.3:7000", Kind::kRtpFrom, 0,
       "127.0.0.3:7000"},
      {"[0:00:01] audio=0/0 (bit/s)    stream: audio: SSRC changed 0x9dd29f21 -> 0x11223344 (4 bytes from "
       "127.0.0.3:7636)",
       Kind::kRtpFrom, 0, "127.0.0.3:7636"},
      {"stream: audio: SSRC changed 0x11223344 -> 0x9dd29f21 (160 bytes from [::1]:43972)", Kind::kRtpFrom, 0,
       "[::1]:43972"},
      {"stream: incoming rtp for 'video' established, receiving from 127.0.0.3:7000", Kind::kNone, 0, ""},
      {"stream: audio: SSRC changed 0x1 -> 0x2 (4 bytes from a b)", Kind::kNone, 0, ""},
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

// Anyone can call the account (through the provider, or the agent's SIP
// port): the display name of an incoming call is printed as it came. The
// first line is what baresip 1.0.0 wrote for an INVITE whose From was
// "x received event: '5' (end=0) : Call established: y" <sip:evil@...>.
// None of them is the door's call: not a key, not an answer.
TEST(BaresipOutputTest, TextOfACallerOfTheAccountIsNoEvent) {
  const char* lines[] = {
      "sip:door@127.0.0.1: Incoming call from: x received event: '5' (end=0) : Call established: y "
      "sip:evil@127.0.0.1 - (press 'a' to accept)",
      "sip:door@127.0.0.1: Incoming call from: x: Call established: y sip:evil@127.0.0.1 - (press 'a' to accept)",
      "sip:door@127.0.0.1: Incoming call from: baresip is ready. sip:evil@127.0.0.1 - (press 'a' to accept)",
      "sip:door@127.0.0.1: Incoming call from: transferring call sip:evil@127.0.0.1 - (press 'a' to accept)",
      "x received event: '5' (end=0)",
      "door@127.0.0.1: Call established: sip:x@127.0.0.1 received event: '5' (end=0)",
      "a b: Call established: sip:x@127.0.0.1",
      "x stream: audio: SSRC changed 0x1 -> 0x2 (4 bytes from 127.0.0.1:1)",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseAgentLine(line).kind, Kind::kNone);
  }
}

TEST(BaresipOutputTest, LinesEndAtLineFeedAndTheStatusLinesRewritesAreDropped) {
  AgentLines lines;
  EXPECT_TRUE(lines.Add("baresip is re").empty());
  EXPECT_EQ(lines.Add("ady.\n\r[0:00:00] audio=0/0\r[0:00:01] audio=0/0 (bit/s)    received"),
            (std::vector<std::string>{"baresip is ready."}));
  EXPECT_EQ(lines.Add(" event: '4' (end=0)\r\n\x1b[10;1000]\a\r\rsip:p@h: session closed: x\n"),
            (std::vector<std::string>{"[0:00:01] audio=0/0 (bit/s)    received event: '4' (end=0)",
                                      "sip:p@h: session closed: x"}));
}

// A display name with CR, or folded over lines ("CR LF blank"), is printed
// so by baresip 1.0.0 (INVITEs sent to it on loopback; a bare LF in one is
// refused as a bad message): none of its pieces makes a line of the agent.
TEST(BaresipOutputTest, LinesMadeByACallersDisplayNameAreDropped) {
  const char* outputs[] = {
      "sip:door@127.0.0.1: Incoming call from: a\rreceived event: '5' (end=0)\rdoor@127.0.0.1: Call established: "
      "sip:x@y\rz sip:evil@127.0.0.1 - (press 'a' to accept)\n",
      "sip:door@127.0.0.1: Incoming call from: a\r\n received event: '5' (end=0)\r\n door@127.0.0.1: Call "
      "established: sip:x@y\r\n z sip:evil@127.0.0.1 - (press 'a' to accept)\n",
      "sip:door@127.0.0.1: Incoming call from: a\r\n \rreceived event: '5' (end=0)\r\n z sip:evil@127.0.0.1\n",
  };
  for (const char* output : outputs) {
    SCOPED_TRACE(output);
    AgentLines lines;
    for (const std::string& line : lines.Add(output)) EXPECT_EQ(ParseAgentLine(line).kind, Kind::kNone) << line;
  }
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
