/*
 * Runs the door as a child process and plays its caller over a pseudo-terminal, a socket pair or a
 * loopback TCP connection. The constructor sets up the line, forks and keeps the test's end in
 * caller_. There is no reader thread: what the door sends is collected only while a method calls
 * Pump, which appends it to received_, out_ and err_, and Expect then searches received_ from
 * matched_ on. Expect, Ended or Wait, whichever reaps the child first, sets ended_ and keeps the
 * result in status_, so that the pid is not waited for or signalled again.
 */
#include "support/caller_line_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <stdexcept>

namespace vtvr::test {

namespace {

// Leaves -1 behind, which the methods here read as "not open", so a second close of the same
// member does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

CallerLineRun::CallerLineRun(Line line, DoorRunOptions options, bool rawTerminal) : line_(line) {
  int door = -1;  // the door's end of the line
  if (line == Line::kStdio) {
    caller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (caller_ < 0 || ::grantpt(caller_) != 0 || ::unlockpt(caller_) != 0) throw std::runtime_error("pty");
    // The test's own handle on the slave side stays open for the whole run, so SettingsNow can
    // still read the terminal after the door has ended.
    slave_ = ::open(::ptsname(caller_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || ::tcgetattr(slave_, &before_) != 0) throw std::runtime_error("pty slave");
    // before_ is changed along with the terminal, so SettingsBefore reports the raw settings in
    // this case.
    if (rawTerminal) {
      ::cfmakeraw(&before_);
      if (::tcsetattr(slave_, TCSANOW, &before_) != 0) throw std::runtime_error("raw pty");
    }
  } else if (line == Line::kInheritedSocket) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    caller_ = pair[0];
    door = pair[1];
  } else {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is zero, so the kernel picks a free one; getsockname reads it back for
    // the -TCP argument. Listening starts before the fork, so the door can connect at once.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("listener");
    }
    options.args.insert(options.args.begin(), {"-TCP", std::to_string(ntohs(address.sin_port))});
  }

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (line != Line::kStdio && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe");
  }
  // Prepared before fork: the child makes only async-signal-safe calls.
  ChildCommand command(options);
  // ptsname is not async-signal-safe, so the path is copied here and the child only reads the
  // string.
  std::string slavePath;
  if (line == Line::kStdio) slavePath = ::ptsname(caller_);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (line == Line::kStdio) {
      // A session of its own whose controlling terminal is the pty.
      ::setsid();
      const int tty = ::open(slavePath.c_str(), O_RDWR);
      if (tty < 0) ::_exit(127);
      ::ioctl(tty, TIOCSCTTY, 0);
      if (::dup2(tty, 0) < 0 || ::dup2(tty, 1) < 0 || ::dup2(tty, 2) < 0) ::_exit(127);
    } else {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDONLY);
      // The pipe ends are copied to 1 and 2 before anything is put at kInheritedFd, so it does no
      // harm if that dup2 replaces a descriptor that happened to be number 5.
      if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0) ::_exit(127);
      // The handle stays open across exec: dup2 clears close-on-exec, and
      // on the descriptor itself it is cleared by hand.
      if (door == kInheritedFd) ::fcntl(door, F_SETFD, 0);
      else if (door >= 0 && ::dup2(door, kInheritedFd) < 0) ::_exit(127);
    }
    // Standard I/O and the handle a DOOR32.SYS names, nothing else the test
    // holds open (a fake modem's master) reaches the door.
    if (line != Line::kStdio && door >= 0) {
      ::close_range(3, kInheritedFd - 1, 0);
      ::close_range(kInheritedFd + 1, ~0U, 0);
    } else {
      ::close_range(3, ~0U, 0);
    }
    // Setup failures in the child show up as exit codes: 126 for the working directory, 127 for
    // descriptors or a failed exec.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    IgnoreSignalsInChild(options);
    ::execve(command.binary.c_str(), command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  // The parent drops its copies of the door's ends. While it held them, the door's exit would not
  // bring end of file on caller_ or on the pipes.
  CloseFd(door);
  if (line != Line::kStdio) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_fd_ = outPipe[0];
    err_fd_ = errPipe[0];
  }
}

CallerLineRun::~CallerLineRun() {
  // A child that was already reaped is left alone, since its pid may belong to another process by
  // now.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  CloseFd(caller_);
  CloseFd(listener_);
  CloseFd(slave_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
}

// One poll round: waits up to waitMs for something to happen, then reads at most 4096 bytes from
// each source that is ready. Callers loop for more.
void CallerLineRun::Pump(int waitMs) {
  pollfd fds[4];
  int n = 0;
  int callerIdx = -1, listenIdx = -1, outIdx = -1, errIdx = -1;
  if (caller_ >= 0 && listener_ < 0) { fds[n] = {caller_, POLLIN, 0}; callerIdx = n++; }
  if (listener_ >= 0) { fds[n] = {listener_, POLLIN, 0}; listenIdx = n++; }
  if (out_fd_ >= 0) { fds[n] = {out_fd_, POLLIN, 0}; outIdx = n++; }
  if (err_fd_ >= 0) { fds[n] = {err_fd_, POLLIN, 0}; errIdx = n++; }
  if (n == 0) {
    ::usleep(static_cast<useconds_t>(waitMs) * 1000);
    return;
  }
  if (::poll(fds, static_cast<nfds_t>(n), waitMs) <= 0) return;
  char buf[4096];
  auto drain = [&](int idx, int& fd, std::string& into) {
    // A hang-up counts as readable too: the data left is read first, and a later read that returns
    // 0 or a real error closes the descriptor.
    if (idx < 0 || (fds[idx].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) into.append(buf, static_cast<std::size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) CloseFd(fd);
  };
  if (listenIdx >= 0 && (fds[listenIdx].revents & POLLIN) != 0) {
    // The first connection replaces the listener. callerIdx is still -1 in this round, so the new
    // socket is first read in the next one.
    caller_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller_ >= 0) CloseFd(listener_);
  }
  drain(callerIdx, caller_, received_);
  drain(outIdx, out_fd_, out_);
  drain(errIdx, err_fd_, err_);
}

// Moves matched_ past each match, so the same text is not matched twice: with "AB AB" received,
// the first Expect("AB") sets matched_ to 2 and the second to 5. The search comes before the time
// check, so text already received matches even with `seconds` at 0.
bool CallerLineRun::Expect(std::string_view text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::size_t at = received_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (Since(start) > seconds) return false;
    if (caller_ < 0 && listener_ < 0) return false;
    // The end is noted before pumping, so that what the door wrote just before it ended is still
    // read and searched.
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    Pump(ended_ ? 0 : 50);
    if (ended_ && received_.find(text, matched_) == std::string::npos) {
      Pump(0);
      if (received_.find(text, matched_) == std::string::npos) return false;
    }
  }
}

void CallerLineRun::Send(std::string_view bytes) {
  // A loopback door may not have connected yet; this gives it up to 100 rounds of 50 ms, about 5 s
  // at most.
  for (int i = 0; i < 100 && caller_ < 0 && listener_ >= 0; ++i) Pump(50);
  std::size_t done = 0;
  while (caller_ >= 0 && done < bytes.size()) {
    const ssize_t w = ::send(caller_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send works only on sockets; the pseudo-terminal's master answers ENOTSOCK and is written
    // with write instead. MSG_NOSIGNAL keeps a closed socket from killing the test with SIGPIPE.
    if (w < 0 && errno == ENOTSOCK) {
      const ssize_t t = ::write(caller_, bytes.data() + done, bytes.size() - done);
      if (t <= 0) return;
      done += static_cast<std::size_t>(t);
      continue;
    }
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

std::size_t CallerLineRun::Flood(std::string_view chunk, std::size_t total, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t done = 0;
  while (caller_ >= 0 && done < total && std::chrono::steady_clock::now() < end) {
    pollfd p{caller_, POLLOUT, 0};
    if (::poll(&p, 1, 10) > 0 && (p.revents & POLLOUT) != 0) {
      // The last piece is cut to fit: a chunk of 4 bytes and a total of 10 go out as 4, 4 and 2.
      // After a partial send the next one starts again at the chunk's first byte.
      const std::size_t n = std::min(chunk.size(), total - done);
      ssize_t w = ::send(caller_, chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno == ENOTSOCK) w = ::write(caller_, chunk.data(), n);
      if (w > 0) done += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    // Taking in the door's output on each round keeps it from blocking on a full line while it is
    // being flooded.
    Pump(0);
  }
  return done;
}

void CallerLineRun::Signal(int sig) {
  // The check on pid_ matters: kill with -1 would signal every process the test may signal.
  if (pid_ > 0 && !ended_) ::kill(pid_, sig);
}

void CallerLineRun::HangUp() {
  CloseFd(caller_);
  CloseFd(listener_);
}

int CallerLineRun::Wait(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!ended_) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      ended_ = true;
      break;
    }
    if (Since(start) > seconds) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
      return -1;
    }
    // Pumping while waiting keeps the door from stalling on a full pipe or terminal before it can
    // exit.
    Pump(20);
  }
  for (int i = 0; i < 5; ++i) Pump(10);  // what was still in transit
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool CallerLineRun::Ended(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!ended_ && Since(start) <= seconds) {
    // The status reaped here stays in status_ for a later Wait, which then skips its loop.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    else Pump(20);
  }
  return ended_;
}

termios CallerLineRun::SettingsNow() const {
  // Stays all zero in the socket modes, where slave_ is -1.
  termios now{};
  if (slave_ >= 0) ::tcgetattr(slave_, &now);
  return now;
}

}  // namespace vtvr::test
