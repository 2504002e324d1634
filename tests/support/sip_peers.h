#pragma once
// The far ends of the door's voice calls in whole-door tests, all on
// loopback at ports free when they start:
//  - SipPhone: a real baresip (the Debian package's 1.0.0) that answers
//    and keys what the test says as RFC 2833 telephone events. Its console
//    is a pipe: a digit typed there during a call is sent as a telephone
//    event, "/hangup" ends the call (both seen in runs of it here).
//  - SippPeer: SIPp playing a scenario (busy, unknown number, rings out).
#include "platform/posix_child_processes.h"

#include <memory>
#include <string>
#include <string_view>

namespace vtvr::test {

// The baresip and sipp programs ("" when not installed).
std::string BaresipProgram();
std::string SippProgram();

// A loopback port free for UDP and TCP, with the next one free for TCP too
// (baresip takes port + 1 for SIP over TLS).
int FreeSipPort();

// A WAV file of silence (8 kHz, mono, 16-bit) of `seconds`.
std::string SilenceWav(double seconds);

class SipPhone {
 public:
  // Starts it in `dir` (made), with the account `user`@127.0.0.1 that
  // answers every call at once; `params` go on its account line.
  SipPhone(const std::string& dir, std::string_view user, std::string_view params = "");
  ~SipPhone();
  SipPhone(const SipPhone&) = delete;
  SipPhone& operator=(const SipPhone&) = delete;

  int Port() const { return port_; }
  // Waits for `text` in its output after what the last wait matched.
  bool WaitFor(std::string_view text, double seconds);
  // Keys typed one by one with a pause between them.
  void Keys(std::string_view keys, int gapMs = 150);
  void HangUp();
  const std::string& Output() const { return out_; }

 private:
  void Pump(int waitMs);

  PosixChildProcesses children_;
  std::unique_ptr<ChildProcess> agent_;
  int port_ = 0;
  std::string out_;
  std::size_t matched_ = 0;
};

class SippPeer {
 public:
  // A scenario for an INVITE: "busy" (486), "unknown" (404), "ringing"
  // (180, then the door's CANCEL answered), "transfer" (answers, then asks
  // with a REFER that the caller's agent call sip:9999@127.0.0.1:
  // `referPort`, as a hostile phone would), "register-refused" (a
  // registrar answering 403), "register-busy" (a provider that takes the
  // registration and answers the INVITE 486), "redirect" (answers the
  // INVITE 302 with the Contact sip:9999@127.0.0.2:`referPort`, as a
  // hostile phone behind the provider may, and refuses the INVITE that
  // comes back to it for that address with 403). SIPp runs a scenario per
  // Call-ID.
  SippPeer(const std::string& dir, std::string_view scenario, int referPort = 0);
  ~SippPeer();
  SippPeer(const SippPeer&) = delete;
  SippPeer& operator=(const SippPeer&) = delete;
  int Port() const { return port_; }
  // Its output so far (its errors, when it found any).
  std::string Output();
  // The SIP messages it received and sent so far (SIPp's message trace).
  std::string Messages() const;

 private:
  PosixChildProcesses children_;
  std::unique_ptr<ChildProcess> sipp_;
  int port_ = 0;
  std::string out_;
  std::string dir_;
};

}  // namespace vtvr::test
