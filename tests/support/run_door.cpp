/*
 * Runs the door program as a child process, feeds its standard input and gathers its two output
 * streams until it ends or the time limit passes. ChildCommand lays out the argument and
 * environment arrays before the fork; the child then sets up its descriptors, directory and
 * signals and executes the program. The parent serves the pipes from one poll loop and afterwards
 * collects the exit status. RunDoorIn fills in the options for a run in a given directory and goes
 * the same way.
 */
#include "support/run_door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

extern char** environ;

namespace vtvr::test {

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> ChildEnvironment(const DoorRunOptions& options) {
  std::map<std::string, std::optional<std::string>> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // The inherited value is dropped before options.env is laid over the rest, so the door sees this
  // variable only when a test sets it. An entry without a value removes its variable.
  vars.erase("VTVR");
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

}  // namespace

ChildCommand::ChildCommand(const DoorRunOptions& options)
    : binary(options.binary.empty() ? std::string(VTVR_BINARY_DIR) + "/vtvr" : options.binary),
      envStrings(ChildEnvironment(options)) {
  args.push_back(binary);
  args.insert(args.end(), options.args.begin(), options.args.end());
  // The arrays point into the strings of args and envStrings, so both must be complete before
  // their data is taken and stay unchanged until execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
}

std::string DoorRunResult::OutText() const {
  std::string text;
  for (char c : out) {
    if (c != '\r') text += c;
  }
  return text;
}

void IgnoreSignalsInChild(const DoorRunOptions& options) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across execve, whereas a handler would be reset to the
  // default.
  for (const int sig : options.ignoredSignals) ::sigaction(sig, &ignore, nullptr);
}

DoorRunResult RunDoor(const DoorRunOptions& options) {
  DoorRunResult result;
  // Prepared before fork: the test may run threads.
  ChildCommand command(options);

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  if (options.stdinBytes && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;

  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = options.stdinBytes ? inPipe[0] : ::open("/dev/null", O_RDONLY);
    // _exit leaves the stdio buffers copied from the test unflushed, so its pending output is not
    // written twice.
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0) ::_exit(127);
    // A BBS starts its door with standard I/O alone: nothing else the test
    // holds open (a fake modem's master) may reach the door.
    ::close_range(3, ~0U, 0);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    IgnoreSignalsInChild(options);
    ::execve(command.binary.c_str(), command.argv.data(), command.envp.data());
    ::_exit(127);
  }

  CloseFd(inPipe[0]);
  // If the parent kept its copy of a write end, the reads below would never see end of file.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  int inFd = inPipe[1];
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  // A blocking write of a long input could hang while the door itself waits for its full output
  // pipe to be emptied.
  if (inFd >= 0) ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);

  // Writes to a pipe whose reader is gone must fail, not kill the test.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);

  const std::string input = options.stdinBytes.value_or("");
  std::size_t written = 0;
  if (inFd >= 0 && input.empty()) CloseFd(inFd);

  const auto start = std::chrono::steady_clock::now();
  while (outFd >= 0 || errFd >= 0) {
    // The door leads its own process group, so the first kill also reaches processes it started
    // there; the second covers a child that has not yet called setpgid.
    if (options.timeLimitSeconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            options.timeLimitSeconds) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outFd >= 0) { fds[n] = {outFd, POLLIN, 0}; outIdx = n++; }
    if (errFd >= 0) { fds[n] = {errFd, POLLIN, 0}; errIdx = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
    if (::poll(fds, static_cast<nfds_t>(n), 100) < 0 && errno != EINTR) break;
    char buf[4096];
    // A hang-up may leave bytes in the pipe, so the descriptor is closed only when read returns 0
    // or fails: 10000 bytes left behind take reads of 4096, 4096 and 1808, then one of 0.
    auto drain = [&](int idx, int& fd, std::string& into) {
      if (idx < 0 || (fds[idx].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) CloseFd(fd);
    };
    drain(outIdx, outFd, result.out);
    drain(errIdx, errFd, result.err);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) CloseFd(inFd);
      if (written >= input.size()) CloseFd(inFd);
    }
  }
  CloseFd(inFd);
  CloseFd(outFd);
  CloseFd(errFd);

  int status = 0;
  // The door can close its outputs and keep running, so the same clock goes on limiting this wait;
  // a limit of 0 or less waits without end.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (options.timeLimitSeconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            options.timeLimitSeconds) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

DoorRunResult RunDoorIn(const std::string& dir, std::optional<std::string> input,
                        std::vector<std::string> args, double timeLimitSeconds) {
  DoorRunOptions options;
  options.cwd = dir;
  options.args = std::move(args);
  options.stdinBytes = std::move(input);
  options.timeLimitSeconds = timeLimitSeconds;
  return RunDoor(options);
}

}  // namespace vtvr::test
