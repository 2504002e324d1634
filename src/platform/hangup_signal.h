#pragma once
// The BBS's word that the caller hung up: SIGHUP. The console ends the door
// as on carrier loss when it has come, on every kind of line.
namespace vtvr {

class HangupSignal {
 public:
  virtual ~HangupSignal() = default;
  // SIGHUP came since the start or the last Clear.
  virtual bool Received() = 0;
  virtual void Clear() = 0;
};

// SIGHUP of this process, caught into a flag. Installing it also gives
// SIGPIPE a handler that does nothing, so that a write to a line whose
// reader went away fails with EPIPE (the line is down) instead of ending
// the door before its door information goes back, and ignores SIGXFSZ, so
// that a write past the file size limit (ulimit -f) fails with EFBIG. Both
// handlers restart interrupted calls (SA_RESTART), so a signal never turns
// a file operation into an error; waits (poll, sleeps) come back early and
// go on. A SIGHUP the door was started with ignored (nohup) stays ignored.
// Programs the door starts get the default handlers back (exec resets
// caught signals; the process runner resets SIGXFSZ).
//
// A signal reaches a handler only through process-wide state: the flag is
// the one such variable, and only one instance may exist at a time.
class ProcessHangupSignal : public HangupSignal {
 public:
  ProcessHangupSignal();   // installs both handlers
  ~ProcessHangupSignal() override;  // puts the handlers found back
  ProcessHangupSignal(const ProcessHangupSignal&) = delete;
  ProcessHangupSignal& operator=(const ProcessHangupSignal&) = delete;

  bool Received() override;
  void Clear() override;
};

}  // namespace vtvr
