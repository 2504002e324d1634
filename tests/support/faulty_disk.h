#pragma once
// A file system over another that counts every operation that changes a
// file (open for writing, write, sync, truncate, rename, remove) and can make
// one of them fail the way a disk does: the k-th such operation fails with
// a chosen error number. A failing write first stores part of its bytes
// (`tornBytes`, as a disk that fills up mid-write), and with `staysFull`
// every later write that would grow a file fails too (ENOSPC, nothing
// stored), as the disk stays full. Reads can be failed the same way. With
// `kill` the process is killed (SIGKILL) at the operation instead, before
// it happens, as a power cut would; run it in a child process.
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtvr::test {

class FaultyDisk : public FileSystem {
 public:
  enum class Op { kOpenWrite, kWrite, kSync, kTruncate, kRename, kRemove, kRead };
  struct Event {
    Op op;
    std::string path;
  };
  struct Fault {
    int nth = 0;  // the operation, counted from 1 over all counted kinds; 0 = none
    int error = 0;
    bool reads = false;       // count reads (only) instead
    std::size_t tornBytes = 0;  // of a failing write, stored first
    bool staysFull = false;
    bool kill = false;
  };

  explicit FaultyDisk(FileSystem& inner) : inner_(inner) {}
  void Arm(const Fault& fault) { fault_ = fault; }

  // The operations counted so far, in order.
  const std::vector<Event>& Events() const { return events_; }
  // The fault has struck.
  bool Struck() const { return struck_; }
  const Event& StruckAt() const { return struckAt_; }

  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override;
  bool Exists(std::string_view path) override { return inner_.Exists(path); }
  bool IsDirectory(std::string_view path) override { return inner_.IsDirectory(path); }
  int FileSize(std::string_view path, std::int64_t& size) override { return inner_.FileSize(path, size); }
  int Remove(std::string_view path) override;
  int Rename(std::string_view from, std::string_view to) override;
  int CreateReplacement(std::string_view path, std::string_view replaced, std::unique_ptr<File>& out) override;
  int List(std::string_view directory, std::vector<DirEntry>& out) override { return inner_.List(directory, out); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }

  // 0, or the error this operation gets (counting it).
  int Count(Op op, std::string_view path);
  bool Full() const { return struck_ && fault_.staysFull; }
  const Fault& fault() const { return fault_; }

 private:
  FileSystem& inner_;
  Fault fault_;
  std::vector<Event> events_;
  int counted_ = 0;
  bool struck_ = false;
  Event struckAt_{Op::kWrite, ""};
};

const char* OpName(FaultyDisk::Op op);

}  // namespace vtvr::test
