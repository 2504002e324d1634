#pragma once
// Files by purpose, byte-range locks between processes, directory look-ups.
// Every operation returns 0 or the operating system's error number.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

enum class OpenMode {
  kRead,       // existing file, read only, others may read and write (deny none)
  kReadWrite,  // existing file, read and write, deny none
  kCreate,     // create or truncate, read and write
  kAppend,     // read and write, created when missing, positioned at 0
  kCreateNew,  // a new file, read and write: fails (EEXIST) when the name exists,
               // a symbolic link included, so nothing is ever written through one
};

// Open's answer for a path that names something other than a regular file
// (a FIFO, a device, a socket; a directory gives EISDIR). Such a file is
// never opened far enough to wait on it.
inline constexpr int kNotRegularFile = ENXIO;

// Asked now and then during a long wait: true ends the wait (ECANCELED),
// for a caller who is gone. Empty: the wait runs to its end.
using WaitStop = std::function<bool()>;

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; got = bytes read (0 at end).
  virtual int Read(void* buf, std::size_t n, std::size_t& got) = 0;
  // Writes all n bytes at the current position (a short write is an error).
  virtual int Write(const void* buf, std::size_t n) = 0;
  virtual int Seek(std::int64_t offset) = 0;
  // Reads up to n bytes at `offset` (read until n or the end); the position
  // afterwards is unspecified. This default seeks and reads.
  virtual int ReadAt(std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
    got = 0;
    if (int rc = Seek(offset)) return rc;
    auto* p = static_cast<char*>(buf);
    while (got < n) {
      std::size_t part = 0;
      if (int rc = Read(p + got, n - got, part)) return rc;
      if (part == 0) break;
      got += part;
    }
    return 0;
  }
  virtual std::int64_t Tell() const = 0;
  virtual int Size(std::int64_t& size) = 0;
  virtual int Truncate(std::int64_t size) = 0;
  virtual int Sync() = 0;
  // Non-blocking exclusive byte-range lock between processes; length 0 means
  // from offset to the end of the file and beyond. EAGAIN/EACCES when held.
  virtual int Lock(std::int64_t offset, std::int64_t length) = 0;
  virtual int Unlock(std::int64_t offset, std::int64_t length) = 0;
  // Blocking exclusive lock of the whole file between processes, for one
  // append: waits while another process holds it. Independent of the
  // byte-range locks above (the holder may still take and release those
  // without touching it). Released by UnlockExclusive or when the file is
  // closed. The default (files no other process can see) does nothing.
  virtual int LockExclusive() { return 0; }
  // The same lock without the wait: EAGAIN at once while another holds it.
  virtual int TryLockExclusive() { return LockExclusive(); }
  // The same lock, waiting at most `seconds` while another holds it: had as
  // soon as the holder lets go, EAGAIN when still held at the end,
  // ECANCELED when `stop` (asked every 50 ms of the wait) said so. The
  // default (files no other process can see) looks once.
  virtual int LockExclusiveWithin(double seconds, const WaitStop& stop) {
    (void)seconds;
    (void)stop;
    return TryLockExclusive();
  }
  virtual int UnlockExclusive() { return 0; }
  // A number that names this open file (never 0), for lock tables.
  virtual int Handle() const = 0;
};

struct DirEntry {
  std::string name;
  bool isDirectory = false;
  std::int64_t size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Paths may be written the DOS way: "\" separates directories, and a path
  // whose exact spelling does not exist is matched part by part without
  // regard to case. Only regular files are opened (kNotRegularFile else).
  virtual int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) = 0;
  virtual bool Exists(std::string_view path) = 0;
  virtual bool IsDirectory(std::string_view path) = 0;
  virtual int FileSize(std::string_view path, std::int64_t& size) = 0;
  virtual int Remove(std::string_view path) = 0;
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  // Creates `path` as kCreateNew does, as the new version of `replaced`
  // that a Rename of `path` onto it completes. When `replaced` is a regular
  // file, the new one gets its permission bits and, as far as this process
  // may give them, its owner and group, before a byte is written: a rewrite
  // never shows anyone what the old file kept from them. Otherwise (and in
  // this default, for file systems without owners) a plain kCreateNew.
  virtual int CreateReplacement(std::string_view path, std::string_view replaced, std::unique_ptr<File>& out) {
    (void)replaced;
    return Open(path, OpenMode::kCreateNew, out);
  }
  virtual int List(std::string_view directory, std::vector<DirEntry>& out) = 0;
  // Creates the directory and the ones above it that are missing (as
  // mkdir -p); 0 when it exists afterwards, else the error number. This
  // default, for file systems that cannot, refuses.
  virtual int MakeDirectories(std::string_view path) {
    (void)path;
    return ENOSYS;
  }
  // The host path a DOS-style path refers to (the existing spelling when one
  // matches, else the path with "/" separators).
  virtual std::string Resolve(std::string_view path) = 0;
  // The path as the sysop should see it in a message: Resolve made
  // absolute ("" and "." name the current directory itself).
  virtual std::string FullPath(std::string_view path) { return Resolve(path); }
};

// Reads a whole file; 0 or the error number.
int ReadWholeFile(FileSystem& fs, std::string_view path, std::string& out);

// Writes `bytes` as `path`: a new file beside it (`path` + ".new"), synced
// and renamed over it, so a reader sees the old file or the new one whole
// and a failure leaves the old one. A temporary left by a write that was
// cut short goes first; the new one is created afresh, never written
// through a link planted at its name, with the old file's owner and
// permissions. 0 or the error number.
int ReplaceWholeFile(FileSystem& fs, std::string_view path, std::string_view bytes);

}  // namespace vtvr
