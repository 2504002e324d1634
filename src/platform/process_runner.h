#pragma once
// Starting another program and waiting for it: what the door needs to hand a
// result to a host tool. No shell is involved: the words are the program's
// argument vector exactly as given.
#include <string>
#include <vector>

namespace vtvr {

struct ProcessResult {
  int startError = 0;      // error number when the program could not be started
  bool timedOut = false;   // stopped after the time limit
  int exitStatus = -1;     // its exit status when it exited by itself
  int signal = 0;          // the signal that ended it, 0 when none
  std::string firstLine;   // the first line it wrote (standard output or error)

  bool Succeeded() const { return startError == 0 && !timedOut && signal == 0 && exitStatus == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs argv[0] (looked up in PATH when it holds no "/") with the words of
  // argv as its arguments, standard input closed (/dev/null), standard
  // output and error collected, the door's other open files not inherited.
  // A program still running after `timeLimitSeconds` is stopped with its
  // process group. Once it has ended, whatever it left running in its
  // process group is stopped too (SIGTERM, then SIGKILL after a second).
  // Returns then.
  virtual ProcessResult Run(const std::vector<std::string>& argv, double timeLimitSeconds) = 0;
};

}  // namespace vtvr
