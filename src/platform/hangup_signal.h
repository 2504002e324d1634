#pragma once
// The BBS's word that the caller is gone: SIGHUP, and the requests to stop
// (SIGTERM, SIGINT). The console ends the door as on carrier loss when one
// has come, on every kind of line, so that the door's own end runs: the
// trace merged into VTVR.LOG, the door information back, the terminal
// restored, the exit code for the BBS.
namespace vtvr {

class HangupSignal {
 public:
  virtual ~HangupSignal() = default;
  // SIGHUP came since the start or the last Clear.
  virtual bool Received() = 0;
  virtual void Clear() = 0;
  // SIGTERM or SIGINT came: the door is asked to end. Never cleared.
  virtual bool EndRequested() { return false; }
  // The signal that ends the door, for the trace: the end request's
  // ("SIGTERM", "SIGINT"), else "SIGHUP" when it came, else "".
  virtual const char* Name() { return Received() ? "SIGHUP" : ""; }
  // For a caller on a serial line: a SIGHUP that the door's starter had
  // ignored (nohup) is ignored again from now on, and one that came since
  // the start is forgotten. The carrier of a serial line is its DCD.
  virtual void KeepInheritedIgnore() {}
};

// The signals of this process, caught into flags. SIGHUP is caught even
// when the starter ignored it: a BBS that starts its door with SIGHUP
// ignored would otherwise leave it running after the caller hung up
// (KeepInheritedIgnore gives a serial line the ignore back). SIGTERM and
// SIGINT are caught unless ignored. Each signal also writes a byte to a
// pipe (WakeDescriptor), so that a wait blocked in poll wakes at once.
//
// SIGPIPE gets a handler that does nothing, so that a write to a line whose
// reader went away fails with EPIPE (the line is down) instead of ending
// the door before its door information goes back, and SIGXFSZ is ignored,
// so that a write past the file size limit (ulimit -f) fails with EFBIG.
// The handlers restart interrupted calls (SA_RESTART), so a signal never
// turns a file operation into an error. Programs the door starts get the
// default handlers back (exec resets caught signals; the process runner
// resets the rest).
//
// A signal reaches a handler only through process-wide state: the flags and
// the pipe are the one such state, and only one instance may exist at a
// time.
class ProcessHangupSignal : public HangupSignal {
 public:
  ProcessHangupSignal();   // installs the handlers
  ~ProcessHangupSignal() override;  // puts the handlers found back
  ProcessHangupSignal(const ProcessHangupSignal&) = delete;
  ProcessHangupSignal& operator=(const ProcessHangupSignal&) = delete;

  bool Received() override;
  void Clear() override;
  bool EndRequested() override;
  const char* Name() override;
  void KeepInheritedIgnore() override;

  // Readable once a caught signal came; -1 when there is no pipe.
  int WakeDescriptor() const;
  // Whether SIGHUP was ignored when the door started.
  bool HangupWasIgnored() const;
};

}  // namespace vtvr
