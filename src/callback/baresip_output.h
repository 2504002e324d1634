#pragma once
// What the voice call's user agent (baresip, driven through its console on
// a pipe) reports, read from the lines it writes. The texts are those of
// the installed baresip 1.0.0, seen in runs on this machine:
//   "baresip is ready."                              start-up done
//   "reg: <aor>: 403 Forbidden ()"                   registration refused
//   "All 1 useragent registered successfully! (0 ms)" registration done
//   "call: SIP Progress: 180 Ringing (/)"            the far end rings
//   "<aor>: Call established: <peer>"                answered
//   "received event: '4' (end=0)"                    an RFC 2833 key, down
//   "received event: '4' (end=1)"                    ... and up
//   "<peer>: session closed: 486 Busy Here"          the call ended, why
//   "<aor>: Call with <peer> terminated (...)"       the call ended
//   "menu: transferring call <id> to '<uri>'"        a REFER came in
//   "stream: incoming rtp for 'audio' established, receiving from <ip:port>"
//                                                    the first RTP packet
//   "stream: audio: SSRC changed 0x<a> -> 0x<b> (<n> bytes from <ip:port>)"
//                                                    RTP of another source
//   "main: baresip init failed (<error>)"            it could not start
// Lines end in LF, and its status line rewrites itself with CR.
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct AgentEvent {
  enum class Kind {
    kNone,
    kReady,
    kRegistered,
    kRegisterFailed,
    kProgress,     // text: "180 Ringing"
    kEstablished,
    kKeyDown,      // key: the digit, '*' or '#'
    kKeyUp,
    kClosed,       // text: the reason ("486 Busy Here", "" when none given)
    kTransfer,
    kRtpFrom,      // text: the address RTP came from
    kStartFailed,  // text: the error
  };
  Kind kind = Kind::kNone;
  char key = 0;
  std::string text;
};

AgentEvent ParseAgentLine(std::string_view line);

// Cuts the agent's output into lines as it comes in pieces. A line ends at
// LF; a CR in it ends a piece the status line wrote over ("[0:00:02]
// audio=..."), which is dropped. Text of a SIP peer (the display name of a
// call to the account) can hold CR and, folded, "CR LF blank": a line with
// any other piece before a CR, or that starts with a blank, is not the
// agent's own and is dropped whole, so no event can be forged with them.
class AgentLines {
 public:
  // The whole lines of `bytes` and what was kept back before them.
  std::vector<std::string> Add(std::string_view bytes);

 private:
  std::string partial_;
  std::string overwritten_;  // the piece a CR ended
  bool started_ = false;  // the line has had a character
  bool foreign_ = false;  // the line is dropped at its LF
};

// The SIP status code at the start of a reason ("486 Busy Here": 486), 0
// when it begins with none.
int SipStatusOf(std::string_view reason);

}  // namespace vtvr
