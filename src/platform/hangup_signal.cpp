#include "platform/hangup_signal.h"

#include <signal.h>

namespace vtvr {

namespace {

volatile sig_atomic_t g_hangupReceived = 0;

struct Previous {
  struct sigaction hangup {};
  struct sigaction pipe {};
  struct sigaction fileSize {};
  bool hangupInstalled = false;
};
Previous g_previous;

extern "C" void OnHangup(int) { g_hangupReceived = 1; }
extern "C" void OnBrokenPipe(int) {}

}  // namespace

ProcessHangupSignal::ProcessHangupSignal() {
  g_hangupReceived = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;

  ::sigaction(SIGHUP, nullptr, &g_previous.hangup);
  g_previous.hangupInstalled = g_previous.hangup.sa_handler != SIG_IGN;
  if (g_previous.hangupInstalled) {
    sa.sa_handler = OnHangup;
    ::sigaction(SIGHUP, &sa, nullptr);
  }
  sa.sa_handler = OnBrokenPipe;
  ::sigaction(SIGPIPE, &sa, &g_previous.pipe);
  // A write past the file size limit (ulimit -f) fails with EFBIG, reported
  // as any failed write is, instead of killing the door in the middle of it.
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &sa, &g_previous.fileSize);
}

ProcessHangupSignal::~ProcessHangupSignal() {
  if (g_previous.hangupInstalled) ::sigaction(SIGHUP, &g_previous.hangup, nullptr);
  ::sigaction(SIGPIPE, &g_previous.pipe, nullptr);
  ::sigaction(SIGXFSZ, &g_previous.fileSize, nullptr);
}

bool ProcessHangupSignal::Received() { return g_hangupReceived != 0; }

void ProcessHangupSignal::Clear() { g_hangupReceived = 0; }

}  // namespace vtvr
