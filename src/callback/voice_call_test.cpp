// The call's ends that need no SIP peer: an agent that is not there, one
// that ends before it is ready, and a script that writes the lines of
// baresip 1.0.0 seen in runs here (callback/baresip_output.h) in an order
// chosen to judge the RTP sources. The runs with a real baresip and its
// peers are the whole-door tests (tests/e2e/voice_callback_test.cpp).
#include "callback/voice_call.h"

#include "platform/posix_child_processes.h"
#include "platform/system_clock.h"
#include "support/fakes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

int Entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// A call to sip:5551234@127.0.0.1 by `program`, its folder in `workDir`,
// the code 12345678.
VoiceCallResult Place(const std::string& program, const std::string& workDir) {
  PosixChildProcesses children;
  SystemClock clock;
  VoiceSettings settings;
  settings.program = program;
  settings.workDir = workDir;
  VoiceCallRequest request;
  request.uri = "sip:5551234@127.0.0.1";
  request.accountLine = "<sip:door@127.0.0.1>;regint=0";
  request.code = "12345678";
  return PlaceVoiceCall(children, clock, settings, request, [] { return false; });
}

TEST(VoiceCallTest, AnAgentThatCannotRunFailsTheCallAndLeavesNoFolder) {
  struct Case {
    const char* program;
    const char* says;
  } cases[] = {
      {"/nonexistent/baresip", "cannot start /nonexistent/baresip"},
      {"/bin/true", "the user agent ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TestEnv t;
    const VoiceCallResult r = Place(c.program, t.Dir());
    EXPECT_EQ(r.outcome, VoiceCallResult::Outcome::kAgentFailed);
    EXPECT_EQ(r.sip.rfind(c.says, 0), 0u) << r.sip;
    EXPECT_EQ(ModemWordOf(r), "NO CARRIER");
    EXPECT_EQ(Entries(t.Dir()), 0);
  }
}

std::string KeyLines(std::string_view keys) {
  std::string lines;
  for (char k : keys) {
    lines += std::string("received event: '") + k + "' (end=0)\n" + "received event: '" + k + "' (end=1)\n";
  }
  return lines;
}

// baresip takes RTP, and the telephone events in it, from any address (seen
// in a run: keys sent to its port from 127.0.0.3 were reported). From the
// answer on, RTP from a second address voids the code, also when it shows
// just after a burst of keys from elsewhere.
TEST(VoiceCallTest, KeysCountOnlyWhileRtpComesFromOneAddress) {
  const std::string first = "stream: incoming rtp for 'audio' established, receiving from 127.0.0.1:40000\n";
  const std::string other = "stream: audio: SSRC changed 0x9dd29f21 -> 0x11223344 (4 bytes from 127.0.0.3:7000)\n";
  const std::string back = "stream: audio: SSRC changed 0x11223344 -> 0x9dd29f21 (160 bytes from 127.0.0.1:40000)\n";
  const std::string forged = "stream: incoming rtp for 'audio' established, receiving from 127.0.0.3:7000\n";
  const std::string keys = KeyLines("12345678#");
  struct Case {
    const char* name;
    std::string early;  // before the answer
    std::string talk;   // after it
    VoiceCallResult::Code code;
  } cases[] = {
      {"one address", "", first + keys, VoiceCallResult::Code::kRight},
      {"early media from elsewhere", other, first + keys, VoiceCallResult::Code::kRight},
      {"the phone hangs up at once", "", first + keys + "sip:5551234@127.0.0.1: session closed: bye\n",
       VoiceCallResult::Code::kRight},
      {"a burst of keys before the phone's RTP", "", other + keys + back, VoiceCallResult::Code::kTwoSources},
      {"keys from elsewhere amid the phone's RTP", "", first + other + keys, VoiceCallResult::Code::kTwoSources},
      // A provider that relays the media: one stream from the ringing tone
      // on, no line after the answer.
      {"one stream from before the answer on", first, keys, VoiceCallResult::Code::kRight},
      // A forger's stream began before the answer (ignored then) and keys
      // at once after it; the phone's RTP shows only after the code.
      {"a stream begun before the answer keys the code", forged, keys + back, VoiceCallResult::Code::kTwoSources},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    const std::string agent = t.Dir() + "/agent.sh";
    std::ofstream(agent) << "#!/bin/sh\necho 'baresip is ready.'\nread dial\nprintf '%s' \"call: SIP Progress: 180 "
                            "Ringing (/)\n"
                         << c.early << "door@127.0.0.1: Call established: sip:5551234@127.0.0.1\n"
                         << c.talk
                         << "\"\nwhile read line; do [ \"$line\" = /hangup ] && echo 'sip:5551234@127.0.0.1: session "
                            "closed: bye'; done\n";
    ::chmod(agent.c_str(), 0700);
    const VoiceCallResult r = Place(agent, t.Dir());
    EXPECT_EQ(r.outcome, VoiceCallResult::Outcome::kAnswered) << r.sip;
    EXPECT_EQ(r.code, c.code) << r.sip;
    EXPECT_EQ(ModemWordOf(r) == "CONNECT", c.code == VoiceCallResult::Code::kRight);
    if (c.code == VoiceCallResult::Code::kTwoSources) {
      EXPECT_EQ(r.sip, "RTP from " + std::string(c.name[0] == 'a' ? "127.0.0.3:7000 and 127.0.0.1:40000"
                                                                  : "127.0.0.1:40000 and 127.0.0.3:7000"));
    }
  }
}

}  // namespace
}  // namespace vtvr
