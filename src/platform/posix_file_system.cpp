#include "platform/posix_file_system.h"

#include "platform/text.h"
#include "platform/timed_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vtvr {
namespace {


bool PathExists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of `dir` spelled like `name` without regard to case; the
// alphabetically first when several match. Empty when none.
std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::vector<std::string> hits;
  while (const dirent* e = ::readdir(d)) {
    if (SameAsciiIgnoreCase(e->d_name, name)) hits.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (hits.empty()) return {};
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

int Errno() { return errno != 0 ? errno : EIO; }

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path, bool writable)
      : fd_(fd), path_(std::move(path)), writable_(writable) {}
  ~PosixFile() override {
    if (lockFd_ >= 0 && lockFd_ != fd_) ::close(lockFd_);
    ::close(fd_);
  }

  int Read(void* buf, std::size_t n, std::size_t& got) override { return ReadFully(-1, buf, n, got); }

  int Write(const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, p + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Errno();
      }
      if (w == 0) return EIO;
      done += static_cast<std::size_t>(w);
    }
    return 0;
  }

  int ReadAt(std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    if (offset < 0) return EINVAL;
    return ReadFully(offset, buf, n, got);
  }

  int Seek(std::int64_t offset) override {
    if (offset < 0) return EINVAL;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? Errno() : 0;
  }

  std::int64_t Tell() const override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<std::int64_t>(pos);
  }

  int Size(std::int64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Errno();
    size = static_cast<std::int64_t>(st.st_size);
    return 0;
  }

  int Truncate(std::int64_t size) override {
    if (size < 0) return EINVAL;
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return Errno();
    }
    return 0;
  }

  int Sync() override {
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return Errno();
    }
    return 0;
  }

  int Lock(std::int64_t offset, std::int64_t length) override { return Region(F_WRLCK, offset, length); }
  int Unlock(std::int64_t offset, std::int64_t length) override { return Region(F_UNLCK, offset, length); }

  // A whole-file lock (flock) that waits; on Linux it neither meets nor
  // disturbs the byte-range locks of Region().
  int LockExclusive() override { return Whole(LOCK_EX); }
  int TryLockExclusive() override {
    const int rc = Whole(LOCK_EX | LOCK_NB);
    return rc == EWOULDBLOCK ? EAGAIN : rc;
  }
  int LockExclusiveWithin(double seconds, const WaitStop& stop) override {
    return LockWholeFileWithin(fd_, seconds, stop);
  }
  int UnlockExclusive() override { return Whole(LOCK_UN); }

  int Handle() const override { return fd_ + 1; }

  int Descriptor() const { return fd_; }

 private:
  // Reads until n bytes or the end: at the file's position (`offset` < 0)
  // or at `offset`, leaving the position as it is.
  int ReadFully(std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
    got = 0;
    auto* p = static_cast<char*>(buf);
    while (got < n) {
      const ssize_t r = offset < 0 ? ::read(fd_, p + got, n - got)
                                   : ::pread(fd_, p + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Errno();
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return 0;
  }

  // Locks are exclusive whatever the file was opened for. An exclusive
  // fcntl lock needs a descriptor open for writing, so a file opened for
  // reading locks through a second descriptor of its own (its open file
  // description owns the lock); when that cannot be had, a shared lock on
  // the reading descriptor is the best the host allows.
  int Region(short type, std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length < 0) return EINVAL;
    int fd = fd_;
    if (!writable_) {
      if (lockFd_ < 0) lockFd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (lockFd_ >= 0) {
        fd = lockFd_;
      } else if (type == F_WRLCK) {
        type = F_RDLCK;
      }
    }
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    // Open-file-description locks conflict between any two open files, in
    // one process or several; the older per-process locks stand in where
    // the kernel or file system lacks them.
    int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &fl);
    return rc == 0 ? 0 : Errno();
  }

  int Whole(int operation) {
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) return Errno();
    }
    return 0;
  }

  int fd_;
  std::string path_;
  bool writable_;
  int lockFd_ = -1;
};

}  // namespace

std::string HostPathSpelling(std::string_view path, std::string_view baseDir) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    p.erase(0, 2);
  }
  if (p.empty()) return baseDir.empty() ? std::string(".") : std::string(baseDir);
  if (p.front() == '/' || baseDir.empty()) return p;
  return Join(std::string(baseDir), p);
}

PosixFileSystem::PosixFileSystem(std::string baseDir) : baseDir_(std::move(baseDir)) {}

std::string PosixFileSystem::Resolve(std::string_view path) {
  const std::string spelled = HostPathSpelling(path, baseDir_);
  if (PathExists(spelled)) return spelled;

  // Walk the DOS path part by part below its root (the base directory for
  // a relative path, which itself is taken as spelled).
  std::string rel = HostPathSpelling(path, "");
  std::string cur;
  if (!rel.empty() && rel.front() == '/') {
    cur = "/";
  } else {
    cur = baseDir_;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    if (slash > start) parts.push_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  bool matching = true;
  for (const std::string& part : parts) {
    if (matching && part != "." && part != "..") {
      const std::string exact = Join(cur, part);
      if (!PathExists(exact)) {
        const std::string found = FindIgnoringCase(cur, part);
        if (!found.empty()) {
          cur = Join(cur, found);
          continue;
        }
        matching = false;  // the rest does not exist: keep it as written
      }
    }
    cur = Join(cur, part);
  }
  if (rel.size() > 1 && rel.back() == '/' && !cur.empty() && cur.back() != '/') cur += '/';
  return cur.empty() ? spelled : cur;
}

std::string PosixFileSystem::FullPath(std::string_view path) {
  std::string resolved = Resolve(path);
  if (resolved == ".") resolved.clear();
  if (resolved.rfind("./", 0) == 0) resolved.erase(0, 2);
  if (!resolved.empty() && resolved.front() == '/') return resolved;
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return resolved.empty() ? std::string(".") : resolved;
  const std::string cwd(buf);
  return resolved.empty() ? cwd : Join(cwd, resolved);
}

int PosixFileSystem::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) {
  return OpenWithBits(path, mode, 0644, out);
}

int PosixFileSystem::OpenWithBits(std::string_view path, OpenMode mode, unsigned createBits,
                                  std::unique_ptr<File>& out) {
  out.reset();
  // The exact spelling first: when it names something, one stat both finds
  // the name (as Resolve would) and tells what it is; only otherwise is the
  // name looked for without regard to case.
  std::string host = HostPathSpelling(path, baseDir_);
  struct stat before {};
  bool known = ::stat(host.c_str(), &before) == 0;
  if (!known) {
    std::string resolved = Resolve(path);
    if (resolved != host) {
      host = std::move(resolved);
      known = ::stat(host.c_str(), &before) == 0;
    }
  }
  // Non-blocking, so that a FIFO or a device in place of a file can never
  // hold the open up; only a regular file is kept, in blocking mode.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  bool writable = true;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      writable = false;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kAppend:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  // Something that is not a file is refused before it is opened at all
  // (opening a device can already do something); the check after the open
  // covers a file swapped in between.
  if (known && !S_ISREG(before.st_mode)) {
    if (S_ISDIR(before.st_mode)) return EISDIR;
    if (mode != OpenMode::kCreateNew) return kNotRegularFile;  // a link is refused below
  }
  int fd;
  do {
    fd = ::open(host.c_str(), flags, static_cast<mode_t>(createBits));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENXIO ? kNotRegularFile : Errno();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int rc = Errno();
    ::close(fd);
    return rc;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  }
  // Emptied only now that it is known to be a file (a FIFO is never truncated).
  if (mode == OpenMode::kCreate) {
    while (::ftruncate(fd, 0) != 0) {
      if (errno == EINTR) continue;
      const int rc = Errno();
      ::close(fd);
      return rc;
    }
  }
  // F_SETFL changes only the status flags (of those given, O_NONBLOCK alone).
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out = std::make_unique<PosixFile>(fd, host, writable);
  return 0;
}

int PosixFileSystem::CreateReplacement(std::string_view path, std::string_view replaced,
                                       std::unique_ptr<File>& out) {
  struct stat old {};
  if (::stat(Resolve(replaced).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    return Open(path, OpenMode::kCreateNew, out);
  }
  // Owner-only until it has the old file's owner, group and bits.
  if (int rc = OpenWithBits(path, OpenMode::kCreateNew, 0600, out)) return rc;
  const int fd = static_cast<PosixFile*>(out.get())->Descriptor();
  // Root may give any owner; another user only a group of its own, and
  // otherwise the file stays this process's (which could read the old one).
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // The permission bits alone: set-user-ID and the like are never carried
  // over to a file of another owner.
  if (::fchmod(fd, old.st_mode & 0777) != 0) {
    const int rc = Errno();
    out.reset();
    Remove(path);
    return rc;
  }
  return 0;
}

bool PosixFileSystem::Exists(std::string_view path) {
  struct stat st {};
  return ::stat(Resolve(path).c_str(), &st) == 0;
}

bool PosixFileSystem::IsDirectory(std::string_view path) {
  struct stat st {};
  return ::stat(Resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PosixFileSystem::FileSize(std::string_view path, std::int64_t& size) {
  struct stat st {};
  if (::stat(Resolve(path).c_str(), &st) != 0) return Errno();
  size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int PosixFileSystem::Remove(std::string_view path) {
  return ::unlink(Resolve(path).c_str()) == 0 ? 0 : Errno();
}

int PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  const std::string src = Resolve(from);
  const std::string dst = Resolve(to);
  return ::rename(src.c_str(), dst.c_str()) == 0 ? 0 : Errno();
}

int PosixFileSystem::MakeDirectories(std::string_view path) {
  const std::string full = Resolve(path);
  // Each missing step from the top down; a step that exists is passed.
  for (std::size_t slash = full.find('/', 1);; slash = full.find('/', slash + 1)) {
    const std::string step = full.substr(0, slash);
    if (!step.empty() && ::mkdir(step.c_str(), 0755) != 0 && errno != EEXIST) return Errno();
    if (slash == std::string::npos) break;
  }
  return IsDirectory(path) ? 0 : ENOTDIR;
}

int PosixFileSystem::List(std::string_view directory, std::vector<DirEntry>& out) {
  out.clear();
  const std::string dir = Resolve(directory);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Errno();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    struct stat st {};
    if (::stat(Join(dir, name).c_str(), &st) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.size = static_cast<std::int64_t>(st.st_size);
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return 0;
}

}  // namespace vtvr
