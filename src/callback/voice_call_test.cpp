// The call's ends that need no SIP peer: an agent that is not there, and
// one that ends before it is ready. The runs with a real baresip and its
// peers are the whole-door tests (tests/e2e/voice_callback_test.cpp).
#include "callback/voice_call.h"

#include "platform/posix_child_processes.h"
#include "platform/system_clock.h"
#include "support/fakes.h"

#include <dirent.h>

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
    PosixChildProcesses children;
    SystemClock clock;
    VoiceSettings settings;
    settings.program = c.program;
    settings.workDir = t.Dir();
    VoiceCallRequest request;
    request.uri = "sip:5551234@127.0.0.1";
    request.accountLine = "<sip:door@127.0.0.1>;regint=0";
    request.code = "12345678";
    const VoiceCallResult r = PlaceVoiceCall(children, clock, settings, request, [] { return false; });
    EXPECT_EQ(r.outcome, VoiceCallResult::Outcome::kAgentFailed);
    EXPECT_EQ(r.sip.rfind(c.says, 0), 0u) << r.sip;
    EXPECT_EQ(ModemWordOf(r), "NO CARRIER");
    EXPECT_EQ(Entries(t.Dir()), 0);
  }
}

}  // namespace
}  // namespace vtvr
