/*
 * Turns signals into flags that ordinary code asks about later. The constructor makes a pipe and
 * then installs the handlers, keeping the actions it found in g_previous; a caught hang-up or end
 * request sets its flag and writes a byte to the pipe, and the destructor puts the earlier actions
 * back. A handler gets no object to work on, so the flags, the pipe and the saved actions belong
 * to the whole process.
 */
#include "platform/hangup_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vtvr {

namespace {

volatile sig_atomic_t g_hangupReceived = 0;
volatile sig_atomic_t g_endSignal = 0;  // SIGTERM or SIGINT, the first that came
volatile sig_atomic_t g_wakeWrite = -1;

struct Previous {
  struct sigaction hangup {};
  struct sigaction terminate {};
  struct sigaction interrupt {};
  struct sigaction pipe {};
  struct sigaction fileSize {};
  bool terminateCaught = false;
  bool interruptCaught = false;
  // Set by the first KeepInheritedIgnore that acts, so that a later call changes nothing.
  bool hangupIgnoredAgain = false;
  int wake[2] = {-1, -1};
};
Previous g_previous;

// Only async-signal-safe calls: a flag and a write to a non-blocking pipe
// (a full pipe wakes the wait all the same).
void Wake() {
  // Read once, so that the test and the write use the same descriptor.
  const int fd = g_wakeWrite;
  if (fd >= 0) {
    const char b = 1;
    (void)!::write(fd, &b, 1);
  }
}

extern "C" void OnHangup(int) {
  g_hangupReceived = 1;
  Wake();
}
extern "C" void OnEndRequest(int sig) {
  if (g_endSignal == 0) g_endSignal = sig;
  Wake();
}
extern "C" void OnBrokenPipe(int) {}

bool Ignored(const struct sigaction& sa) { return sa.sa_handler == SIG_IGN; }

}  // namespace

ProcessHangupSignal::ProcessHangupSignal() {
  g_hangupReceived = 0;
  g_endSignal = 0;
  g_previous.hangupIgnoredAgain = false;
  // Made before the handlers go in, so that the first signal already finds it. Without a pipe the
  // flags still work, but no wait is woken.
  if (::pipe2(g_previous.wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeWrite = g_previous.wake[1];
  } else {
    g_previous.wake[0] = g_previous.wake[1] = -1;
  }

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;

  sa.sa_handler = OnHangup;
  ::sigaction(SIGHUP, &sa, &g_previous.hangup);
  sa.sa_handler = OnEndRequest;
  ::sigaction(SIGTERM, nullptr, &g_previous.terminate);
  // Looked at first and replaced only when not ignored; the destructor uses the same flag to
  // restore just what was replaced.
  g_previous.terminateCaught = !Ignored(g_previous.terminate);
  if (g_previous.terminateCaught) ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, nullptr, &g_previous.interrupt);
  g_previous.interruptCaught = !Ignored(g_previous.interrupt);
  if (g_previous.interruptCaught) ::sigaction(SIGINT, &sa, nullptr);

  sa.sa_handler = OnBrokenPipe;
  ::sigaction(SIGPIPE, &sa, &g_previous.pipe);
  // A write past the file size limit (ulimit -f) fails with EFBIG, reported
  // as any failed write is, instead of killing the door in the middle of it.
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &sa, &g_previous.fileSize);
}

ProcessHangupSignal::~ProcessHangupSignal() {
  ::sigaction(SIGHUP, &g_previous.hangup, nullptr);
  if (g_previous.terminateCaught) ::sigaction(SIGTERM, &g_previous.terminate, nullptr);
  if (g_previous.interruptCaught) ::sigaction(SIGINT, &g_previous.interrupt, nullptr);
  ::sigaction(SIGPIPE, &g_previous.pipe, nullptr);
  ::sigaction(SIGXFSZ, &g_previous.fileSize, nullptr);
  // Taken back before the pipe is closed, so that a handler does not write to a closed descriptor
  // or to a file that has since got its number.
  g_wakeWrite = -1;
  for (int& fd : g_previous.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool ProcessHangupSignal::Received() { return g_hangupReceived != 0; }

void ProcessHangupSignal::Clear() { g_hangupReceived = 0; }

bool ProcessHangupSignal::EndRequested() { return g_endSignal != 0; }

const char* ProcessHangupSignal::Name() {
  if (g_endSignal == SIGTERM) return "SIGTERM";
  if (g_endSignal == SIGINT) return "SIGINT";
  return g_hangupReceived != 0 ? "SIGHUP" : "";
}

void ProcessHangupSignal::KeepInheritedIgnore() {
  if (!HangupWasIgnored() || g_previous.hangupIgnoredAgain) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &sa, nullptr);
  g_previous.hangupIgnoredAgain = true;
  // Comes after the ignore is in place: in the other order, a SIGHUP arriving between the two
  // steps would leave the flag set.
  Clear();
}

int ProcessHangupSignal::WakeDescriptor() const { return g_previous.wake[0]; }

// Asks the saved action, not the current one, so the answer stays the same after
// KeepInheritedIgnore.
bool ProcessHangupSignal::HangupWasIgnored() const { return Ignored(g_previous.hangup); }

}  // namespace vtvr
