// The voice call-back's two waits a caller notices, measured end to end on
// loopback with real baresip at both ends: from the call-back's begin (the
// caller's Enter at the last prompt) to the phone ringing (the phone's
// agent reports the incoming call), and from the last key of the code (the
// phone's agent reports sending the hash key) to the grant on the caller's
// line ("is verified."). Prints the median and the slowest of --runs runs, in ms.
#include "support/caller_line_run.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/sip_peers.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vtvr;
using namespace vtvr::test;
using Steady = std::chrono::steady_clock;

namespace {

double Ms(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  std::printf("%-34s median %8.1f ms   max %8.1f ms   (%zu runs)\n", what, v[v.size() / 2], v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int gapMs = 400;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--key-gap-ms") == 0) gapMs = std::atoi(argv[i + 1]);
  }
  if (BaresipProgram().empty()) {
    std::printf("baresip not installed: no voice figures\n");
    return 0;
  }
  std::vector<double> toRing, toGrant;
  for (int r = 0; r < runs; ++r) {
    TestEnv t;
    NodeFixture node(t.Dir());
    node.UseQuickCallBacks();
    node.config.CaptureIncoming = false;
    SipPhone phone(t.Dir() + "/phone", "2345678");
    node.WriteFile("sip.account", "<sip:door@127.0.0.1>;regint=0\n");
    ::chmod(node.Path("sip.account").c_str(), 0600);
    node.WriteFile("prompt.wav", SilenceWav(0.5));
    node.extraIni = "[LocalExchanges]\r\n234\r\n[Node1]\r\nCallerLine=stdio\r\nCallBack=voice\r\n[Voice]\r\nUri=sip:%P@127.0.0.1:" +
                    std::to_string(phone.Port()) + "\r\nAccount=" + node.Path("sip.account") + "\r\nPrompt=" +
                    node.Path("prompt.wav") + "\r\nSipListen=127.0.0.1:0\r\nInterface=127.0.0.1\r\nWorkDir=" + t.Dir() +
                    "\r\n";
    node.WriteAll();
    DoorRunOptions options;
    options.cwd = t.Dir();
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    if (!run.Expect("Main Menu -")) return 1;
    run.Send("c");
    if (!run.Expect("Abort call-back")) return 1;
    const auto begin = Steady::now();
    run.Send("\r");
    const std::string lead = "then the hash key (#): ";
    if (!run.Expect(lead, 10)) return 1;
    const std::size_t at = run.Received().rfind(lead) + lead.size();
    const std::string code = run.Received().substr(at, 8);
    if (!phone.WaitFor("answering call", 10)) return 1;
    const auto ring = Steady::now();
    if (!phone.WaitFor("Call established", 10)) return 1;
    // Keyed at a person's pace: the phone's agent sends each key as a
    // telephone event lasting a while, and keys typed faster queue.
    phone.Keys(code, gapMs);
    phone.Keys("#", 0);
    const auto lastKey = Steady::now();
    if (!run.Expect("is verified.", 20)) return 1;
    const auto grant = Steady::now();
    run.Wait();
    toRing.push_back(Ms(begin, ring));
    toGrant.push_back(Ms(lastKey, grant));
  }
  Report("begin to ringing", toRing);
  Report("last key to the grant", toGrant);
  return 0;
}
