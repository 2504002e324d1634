#pragma once
// A door run whose caller is on the door's line the way a Linux BBS connects
// one, with the test playing the caller:
//  - kStdio: a pseudo-terminal is the door's standard input, output and
//    error and its controlling terminal, the door the session leader, the
//    terminal left cooked (echo, line editing, signal keys) as a BBS leaves
//    it (recorded under ENiGMA½ on this machine);
//  - kInheritedSocket: one end of a socket pair is handed down at descriptor
//    kInheritedFd, as Synchronet hands a socket door its caller (DOOR32.SYS
//    comm type 2 names it); standard input is /dev/null;
//  - kLoopback: the test listens on 127.0.0.1 and the door, given
//    -TCP <port>, connects there, as ENiGMA½'s socket mode has it.
// In the socket modes the door's standard output (its local screen) and
// error are collected apart from what the caller receives.
#include "support/run_door.h"

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace vtvr::test {

class CallerLineRun {
 public:
  enum class Line { kStdio, kInheritedSocket, kLoopback };
  static constexpr int kInheritedFd = 5;

  // Starts the door (binary, cwd, args, env of `options`; for kLoopback
  // "-TCP <port>" goes in front of the arguments). kStdio with
  // `rawTerminal`: the terminal set raw (cfmakeraw) before the door starts,
  // as a package that passes the caller's bytes untranslated leaves it.
  CallerLineRun(Line line, DoorRunOptions options, bool rawTerminal = false);
  ~CallerLineRun();  // kills a door still running
  CallerLineRun(const CallerLineRun&) = delete;
  CallerLineRun& operator=(const CallerLineRun&) = delete;

  // Waits until the caller has received `text` after what the last Expect
  // matched; false when it does not come within `seconds` or the line ends.
  bool Expect(std::string_view text, double seconds = 20);
  // What the caller types (whole, at once).
  void Send(std::string_view bytes);
  // Sends `chunk` again and again, `total` bytes in all, as fast as the
  // door's side takes them, taking in what the door sends meanwhile; stops
  // after `seconds`. Returns the bytes sent.
  std::size_t Flood(std::string_view chunk, std::size_t total, double seconds);
  void Signal(int sig);
  pid_t Pid() const { return pid_; }
  // The caller hangs up: the test's side of the line closes (the pseudo-
  // terminal's master, which also sends the door SIGHUP as its session's
  // leader; the socket).
  void HangUp();
  // Waits for the door's end: its exit code, -1 when a signal ended it or
  // it was still running after `seconds` (then killed).
  int Wait(double seconds = 30);
  // Waits up to `seconds` for the door's end without ending it; true when it
  // ended (Wait then gives its code at once).
  bool Ended(double seconds);

  const std::string& Received() const { return received_; }
  // The received text after the last Expect's match.
  std::string Unmatched() const { return received_.substr(matched_); }
  const std::string& LocalScreen() const { return out_; }
  const std::string& Errors() const { return err_; }
  // kStdio: the terminal's settings before the door started, and now.
  const termios& SettingsBefore() const { return before_; }
  termios SettingsNow() const;

 private:
  void Pump(int waitMs);

  Line line_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  int caller_ = -1;    // the master side, or the test's socket
  int listener_ = -1;  // kLoopback until the door connects
  int slave_ = -1;     // kStdio: the test's own handle on the terminal
  int out_fd_ = -1;
  int err_fd_ = -1;
  termios before_{};
  std::string received_;
  std::size_t matched_ = 0;
  std::string out_;
  std::string err_;
};

}  // namespace vtvr::test
