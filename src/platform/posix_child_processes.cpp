/*
 * Runs programs next to the door and looks after private folders and files. Start spawns a program
 * with pipes on its standard streams and hands the door's ends to a PosixChild, which owns them
 * and the process until Stop. A private folder's name carries the host and process id of its
 * maker; RemoveLeftPrivateDirectories reads them back through LeftBy to find folders whose maker
 * is gone, so the name built and the name parsed must keep the same layout.
 */
#include "platform/posix_child_processes.h"

#include "platform/spawn_settings.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vtvr {

namespace {

constexpr int kPollMilliseconds = 20;
constexpr std::string_view kPrivatePrefix = "vtvr-voice-";
constexpr std::size_t kUniqueLength = 6;  // mkdtemp's XXXXXX

// The machine's name as it goes into a folder name: letters, digits, '.'
// and '-' (others as '_'), so that nodes of other machines sharing the
// folder are told apart.
std::string HostPart() {
  char name[256] = {};
  // The last byte is held back, so that a name filling the buffer still ends in zero.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string out;
  for (const char* c = name; *c != '\0' && out.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '.' || *c == '-';
    out += plain ? *c : '_';
  }
  return out;
}

// The process id in "vtvr-voice-<host>-<pid>-XXXXXX" when the name is of
// this machine, else 0.
pid_t LeftBy(std::string_view name, const std::string& host) {
  // The 3 is two dashes and at least one digit: for host "bbs" the shortest name has 11 + 3 + 6 +
  // 3 = 23 characters. Refusing shorter ones keeps the indexing below in range.
  if (!name.starts_with(kPrivatePrefix) || name.size() < kPrivatePrefix.size() + host.size() + kUniqueLength + 3) {
    return 0;
  }
  name.remove_prefix(kPrivatePrefix.size());
  if (!name.starts_with(host) || name[host.size()] != '-') return 0;
  name.remove_prefix(host.size() + 1);
  // With "4711-AbCdEf" left, 11 characters, the dash is at 11 - 6 - 1 = 4. At most 9 digits are
  // taken, so pid cannot overflow.
  const std::size_t dash = name.size() - kUniqueLength - 1;
  if (name[dash] != '-' || dash == 0 || dash > 9) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    // This also refuses a longer host name that begins alike: for host "bbs", a folder of "bbs-2"
    // leaves "2-4711" here.
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// A descriptor or process id of -1 means already given up, so Stop may run again and the
// destructor may follow it.
class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  ~PosixChild() override { Stop(1.0); }

  int WaitDescriptor() const override { return out_; }
  bool HasInput() override { return false; }

  // The pipe to the child blocks, so a child that does not read can hold this up. SIGPIPE must not
  // have its default action, or a write to a child that is gone would end the door instead of
  // returning false.
  bool Write(std::string_view bytes) override {
    while (in_ >= 0 && !bytes.empty()) {
      const ssize_t put = ::write(in_, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return in_ >= 0;
  }

  // False means the output has ended, but bytes read just before the end are already in out, so
  // the caller should look at out either way.
  bool Read(std::string& out) override {
    if (out_ < 0) return false;
    char buf[4096];
    for (;;) {
      const ssize_t got = ::read(out_, buf, sizeof buf);
      if (got > 0) {
        out.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Drained for now. Start makes this end non-blocking; otherwise the loop would wait here for
      // more output.
      if (got < 0 && errno == EAGAIN) return true;
      ::close(out_);
      out_ = -1;
      return false;
    }
  }

  void Stop(double graceSeconds) override {
    // Closed first, so that a child reading to the end of its input can finish by itself.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0) {
      int status = 0;
      // A child that has already ended is reaped here without a signal. Otherwise the signals go
      // to the process group -pid_, which needs the child to lead a group of its own.
      if (::waitpid(pid_, &status, WNOHANG) != pid_) {
        ::kill(-pid_, SIGTERM);
        bool reaped = false;
        for (double waited = 0; waited < graceSeconds && !reaped; waited += kPollMilliseconds / 1000.0) {
          ::poll(nullptr, 0, kPollMilliseconds);
          reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
        }
        if (!reaped) {
          ::kill(-pid_, SIGKILL);
          while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
          }
        }
      }
      // Once reaped, the number may be given to another process, which a second Stop must not
      // signal.
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_;
  int in_;
  int out_;
};

}  // namespace

std::unique_ptr<ChildProcess> PosixChildProcesses::Start(const std::vector<std::string>& argv, int& error) {
  error = 0;
  if (argv.empty() || argv[0].empty()) {
    error = ENOENT;
    return nullptr;
  }
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the door's ends out of the child; a child holding the write end of its own
  // input would never see that input end. The dup2 copies on 0, 1 and 2 stay open.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    error = errno;
    return nullptr;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    error = errno;
    ::close(toChild[0]);
    ::close(toChild[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  CloseDoorFilesInChild(actions);
  const ChildSpawnAttributes attr;
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  error = ::posix_spawnp(&pid, args[0], &actions, attr.get(), args.data(), environ);
  // The child has its own copies by now. The door's copies of the child's ends go too, since an
  // open fromChild[1] would keep Read from seeing the end of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (error != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return nullptr;
  }
  ::fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
  return std::make_unique<PosixChild>(pid, toChild[1], fromChild[0]);
}

std::string PosixChildProcesses::FindProgram(std::string_view name) {
  auto runnable = [](const std::string& path) {
    struct stat st {};
    // The regular-file test matters because directories usually pass the X_OK check as well.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return runnable(path) ? path : std::string();
  }
  const char* env = std::getenv("PATH");
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry, which a shell takes as the current directory, is passed over.
    if (dir.empty()) continue;
    std::string path = dir + "/" + std::string(name);
    if (runnable(path)) return path;
  }
  return {};
}

int PosixChildProcesses::MakePrivateDirectory(std::string_view parent, std::string& path) {
  std::string pattern = std::string(parent.empty() ? "/tmp" : parent) + "/" + std::string(kPrivatePrefix) +
                        HostPart() + "-" + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  if (::chmod(pattern.c_str(), 0700) != 0) return errno;  // mkdtemp gives 0700; made sure of
  path = pattern;
  return 0;
}

int PosixChildProcesses::RemoveLeftPrivateDirectories(std::string_view parent, int& removed) {
  removed = 0;
  DIR* d = ::opendir(std::string(parent.empty() ? "/tmp" : parent).c_str());
  if (d == nullptr) return errno;
  const std::string host = HostPart();
  const int at = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = LeftBy(e->d_name, host);
    // A 0 must not reach kill, where it would mean the door's own process group.
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 delivers nothing and just asks whether the process exists.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    // Opened without following a link, then checked on what was opened.
    const int fd = ::openat(at, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    // From here the stream owns fd, and closedir closes it.
    DIR* inside = ::fdopendir(fd);
    if (inside == nullptr) {
      ::close(fd);
      continue;
    }
    // A link is removed as a link; a sub-folder is none of ours and stays,
    // and with it the folder.
    while (dirent* f = ::readdir(inside)) {
      const std::string_view entry = f->d_name;
      if (entry != "." && entry != "..") ::unlinkat(fd, f->d_name, 0);
    }
    ::closedir(inside);
    // Fails on a folder that is not empty, so removed counts just the folders really gone.
    if (::unlinkat(at, e->d_name, AT_REMOVEDIR) == 0) ++removed;
  }
  ::closedir(d);
  return 0;
}

int PosixChildProcesses::WritePrivateFile(std::string_view path, std::string_view bytes) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = 0;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in for it.
      err = put < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  // Closing can report a late write error; an earlier error is kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

int PosixChildProcesses::RemovePrivateDirectory(std::string_view path) {
  const std::string dir(path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    ::unlink((dir + "/" + entry).c_str());
  }
  ::closedir(d);
  // Sub-folders are not emptied: unlink fails on them, and the error of rmdir is then returned.
  return ::rmdir(dir.c_str()) == 0 ? 0 : errno;
}

int PosixChildProcesses::OwnerOnly(std::string_view path, bool& ownerOnly) {
  ownerOnly = false;
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return errno;
  // Mode 0600 passes, while 0640 leaves 040 under the mask and fails. Because of lstat a symbolic
  // link is judged itself and is not a regular file.
  ownerOnly = S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  return 0;
}

}  // namespace vtvr
