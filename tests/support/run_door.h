#pragma once
// Runs the door binary as a child process, the way a BBS starts it: in a
// node directory, with arguments, environment and standard input of the
// test's choosing; collects what it writes and how it ended.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vtvr::test {

struct DoorRunOptions {
  std::string binary;  // "" = the vtvr of this build
  std::string cwd;     // "" = the test's working directory
  std::vector<std::string> args;
  // Variables set (or, with no value, removed) over the test's environment.
  // VTVR is removed unless given here.
  std::map<std::string, std::optional<std::string>> env;
  // Bytes on standard input, then its end; none: standard input is
  // /dev/null.
  std::optional<std::string> stdinBytes;
  // The child is killed after this many seconds (0 = no limit).
  double timeLimitSeconds = 30;
  // Signals the starter leaves ignored (an ignore survives exec), as a BBS
  // or nohup may.
  std::vector<int> ignoredSignals;
};

// In a forked child before exec: the options' ignored signals set so
// (async-signal-safe).
void IgnoreSignalsInChild(const DoorRunOptions& options);

struct DoorRunResult {
  int exitCode = -1;  // -1 when killed by a signal or not started
  int signal = 0;     // the signal that ended it
  bool timedOut = false;
  std::string out;    // standard output as written
  std::string err;
  // Standard output with CR removed.
  std::string OutText() const;
};

DoorRunResult RunDoor(const DoorRunOptions& options);

// The vtvr of this build run in the node directory `dir`.
DoorRunResult RunDoorIn(const std::string& dir, std::optional<std::string> input,
                        std::vector<std::string> args = {}, double timeLimitSeconds = 60);

// The program, arguments and environment of a child run, prepared before
// fork so that the child itself makes only async-signal-safe calls.
struct ChildCommand {
  explicit ChildCommand(const DoorRunOptions& options);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  std::string binary;
  std::vector<std::string> args;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;  // null-terminated, pointing into args
  std::vector<char*> envp;  // null-terminated, pointing into envStrings
};

}  // namespace vtvr::test
