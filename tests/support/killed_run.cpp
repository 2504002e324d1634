/*
 * Runs a program in a forked child, polls it until it ends or its time is up, then kills it and
 * reports how it ended. The write end of the pipe is closed before the fork, so the child meets
 * the end of input after the keys. A result with killed false and exitCode -1 can mean a failed
 * start or an end by another signal.
 */
#include "support/killed_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vtvr::test {

KilledRunResult RunDoorKilledAfter(const DoorRunOptions& options, double killAfterSeconds) {
  KilledRunResult result;
  // Prepared before fork: the child makes only async-signal-safe calls.
  ChildCommand command(options);

  // The keys go into the pipe before the child starts (they fit its buffer).
  int in[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  const std::string keys = options.stdinBytes.value_or("");
  // Nobody reads yet, so a write larger than the pipe's buffer would block for good; Linux gives a
  // pipe 65536 bytes by default.
  if (keys.size() > 60000 || ::write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  ::close(in[1]);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(in[0]);
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    // The copies made by dup2 lack the close-on-exec flag, so they stay open in the door.
    if (null < 0 || ::dup2(in[0], 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);  // the door gets standard I/O alone
    // 126 tells a bad directory from the 127 of a failed setup or exec.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(command.binary.c_str(), command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  ::close(in[0]);

  const double limit = killAfterSeconds < 0 ? 60.0 : killAfterSeconds;
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(limit));
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // The child may have ended between the last poll and the kill; its status decides, and its
      // exit code is then kept.
      result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      break;
    }
    const auto left = deadline - now;
    // Short sleeps, cut to the time left, keep the kill close to the chosen moment.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::microseconds(200)));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace vtvr::test
