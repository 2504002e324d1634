#include "platform/posix_process_runner.h"

#include "platform/spawn_settings.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vtvr {

namespace {

constexpr std::size_t kFirstLineMax = 255;
constexpr int kPollMilliseconds = 50;
constexpr int kGraceMilliseconds = 1000;  // between SIGTERM and SIGKILL

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The bytes up to the first line end, without CRs.
class FirstLine {
 public:
  void Add(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n && !done_; ++i) {
      if (data[i] == '\n') done_ = true;
      else if (data[i] != '\r' && text_.size() < kFirstLineMax) text_ += data[i];
    }
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool done_ = false;
};

enum class Pipe { kData, kEmpty, kEnd };

// One read of what the pipe holds (kEnd at its end or on an error).
Pipe ReadSome(int fd, FirstLine& line) {
  char buf[512];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      line.Add(buf, static_cast<std::size_t>(got));
      return Pipe::kData;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN ? Pipe::kEmpty : Pipe::kEnd;
  }
}

// Waits without blocking; true once the child has ended (status filled).
bool Reaped(pid_t pid, int& status, bool& lost) {
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w == 0) return false;
    if (errno == EINTR) continue;
    lost = true;  // ECHILD: someone else reaped it; its status is unknown
    return true;
  }
}

// The program overran its time: its whole process group is asked to end,
// then killed when the program has not ended after the grace.
void Stop(pid_t pid, int& status, bool& lost) {
  ::kill(-pid, SIGTERM);
  for (int waited = 0; waited < kGraceMilliseconds; waited += kPollMilliseconds) {
    if (Reaped(pid, status, lost)) return;
    ::poll(nullptr, 0, kPollMilliseconds);
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      lost = true;
      return;
    }
  }
}

// Reaps what the door may reap of the group: its own children in it (the
// program's orphans come to the door while it is their subreaper).
void ReapGroup(pid_t group) {
  int status = 0;
  while (::waitpid(-group, &status, WNOHANG) > 0) {
  }
}

// Nothing of the group runs any more (members that are zombies of another
// parent still count, for at most the waits below).
bool GroupEmpty(pid_t group) {
  ReapGroup(group);
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

bool WaitGroupEmpty(pid_t group) {
  for (int waited = 0; waited < kGraceMilliseconds; waited += kPollMilliseconds) {
    if (GroupEmpty(group)) return true;
    ::poll(nullptr, 0, kPollMilliseconds);
  }
  return GroupEmpty(group);
}

// The program has ended, by itself or stopped: what it left running in its
// process group (a background child) is asked to end, then killed, so that
// nothing of it outlives the run. The group's number cannot name another
// group meanwhile: it stays taken while any member exists.
void EndRestOfGroup(pid_t group) {
  if (GroupEmpty(group)) return;
  ::kill(-group, SIGTERM);
  if (WaitGroupEmpty(group)) return;
  ::kill(-group, SIGKILL);
  (void)WaitGroupEmpty(group);
}

// While the program runs the door is the subreaper of its descendants, and
// is put back as it was afterwards.
class Subreaper {
 public:
  Subreaper() {
    int was = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &was) == 0) was_ = was;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, was_); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

 private:
  int was_ = 0;
};

}  // namespace

ProcessResult PosixProcessRunner::Run(const std::vector<std::string>& argv, double timeLimitSeconds) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.startError = ENOENT;
    return result;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.startError = errno;
    return result;
  }
  Descriptor readEnd(fds[0]);
  Descriptor writeEnd(fds[1]);
  ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  CloseDoorFilesInChild(actions);
  const ChildSpawnAttributes attr;  // its own group, so a time-out stops its children too

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  Subreaper subreaper;
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, attr.get(), args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Reset();
  if (rc != 0) {
    result.startError = rc;
    return result;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeLimitSeconds));
  FirstLine line;
  bool open = true;
  bool exited = false;
  bool lost = false;
  int status = 0;
  for (;;) {
    if (!exited) exited = Reaped(pid, status, lost);
    if (exited) {
      // What is written by now; a program it left behind may keep the pipe
      // open, so the door does not wait for the pipe's end.
      while (open && ReadSome(readEnd.get(), line) == Pipe::kData) {
      }
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      Stop(pid, status, lost);
      result.timedOut = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int wait = static_cast<int>(left < kPollMilliseconds ? left + 1 : kPollMilliseconds);
    if (open) {
      pollfd p{readEnd.get(), POLLIN, 0};
      if (::poll(&p, 1, wait) > 0) open = ReadSome(readEnd.get(), line) != Pipe::kEnd;
    } else {
      ::poll(nullptr, 0, wait);
    }
  }

  EndRestOfGroup(pid);
  result.firstLine = line.text();
  if (!result.timedOut && !lost) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace vtvr
