#pragma once
// The sysop's side of the process's terminal as a whole: the local screen,
// the keyboard and the bell. Under a BBS that runs the door with standard
// I/O that terminal is the caller's, so until the door knows where its
// caller is, what the local screen shows is held back.
namespace vtvr {

class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;
  // From now on the local screen's output is kept, not shown.
  virtual void Hold() = 0;
  // What was held is shown, and everything after it.
  virtual void Release() = 0;
  // The terminal is the caller's line: what was held is dropped, and from
  // now on nothing is shown on it, rung on it or read from it as keys.
  virtual void Detach() = 0;
  // Neither released nor detached since the last Hold.
  virtual bool Held() const = 0;
  // Standard input and output are a terminal: the door may have been started
  // by hand at the console. False for pipes and files (a BBS's or a
  // script's), where nobody can be the sysop at a keyboard.
  virtual bool IsTerminal() const = 0;
};

}  // namespace vtvr
