/*
 * Puts a counter in front of another file system's operations and lets one of them fail.
 * FaultyDisk::Open and CreateReplacement hand out FaultyFile wrappers, whose reads, writes,
 * truncates and syncs ask the disk's Count first and go on to the inner file when it returns 0.
 * The count, the event list and the struck flag belong to the disk, so the numbering runs across
 * the files opened through it, and the disk must outlive them.
 */
#include "support/faulty_disk.h"

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace vtvr::test {

namespace {

class FaultyFile : public File {
 public:
  FaultyFile(FaultyDisk& disk, std::string path, std::unique_ptr<File> inner)
      : disk_(disk), path_(std::move(path)), inner_(std::move(inner)) {}

  int Read(void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    if (int e = disk_.Count(FaultyDisk::Op::kRead, path_)) return e;
    return inner_->Read(buf, n, got);
  }
  int Write(const void* buf, std::size_t n) override {
    // Tested before Count, so a write refused by a full disk is neither counted nor listed in
    // Events; overwriting within the file still passes.
    if (disk_.Full() && Grows(n)) return ENOSPC;
    if (int e = disk_.Count(FaultyDisk::Op::kWrite, path_)) {
      // With n 512 and tornBytes 100 the first 100 bytes go to the inner file; with tornBytes 1000
      // all 512 do, and the caller still gets the error.
      const std::size_t part = disk_.fault().tornBytes < n ? disk_.fault().tornBytes : n;
      if (part > 0) inner_->Write(buf, part);
      return e;
    }
    return inner_->Write(buf, n);
  }
  int Seek(std::int64_t offset) override { return inner_->Seek(offset); }
  std::int64_t Tell() const override { return inner_->Tell(); }
  int Size(std::int64_t& size) override { return inner_->Size(size); }
  int Truncate(std::int64_t size) override {
    if (int e = disk_.Count(FaultyDisk::Op::kTruncate, path_)) return e;
    return inner_->Truncate(size);
  }
  int Sync() override {
    if (int e = disk_.Count(FaultyDisk::Op::kSync, path_)) return e;
    return inner_->Sync();
  }
  int Lock(std::int64_t offset, std::int64_t length) override { return inner_->Lock(offset, length); }
  int Unlock(std::int64_t offset, std::int64_t length) override { return inner_->Unlock(offset, length); }
  int LockExclusive() override { return inner_->LockExclusive(); }
  int TryLockExclusive() override { return inner_->TryLockExclusive(); }
  int LockExclusiveWithin(double seconds, const WaitStop& stop) override {
    return inner_->LockExclusiveWithin(seconds, stop);
  }
  int UnlockExclusive() override { return inner_->UnlockExclusive(); }
  int Handle() const override { return inner_->Handle(); }

 private:
  // At position 100 in a file of 120 bytes, 20 bytes fit but 21 grow it. An unknown size counts as
  // growing.
  bool Grows(std::size_t n) {
    std::int64_t size = 0;
    if (inner_->Size(size) != 0) return true;
    return inner_->Tell() + static_cast<std::int64_t>(n) > size;
  }

  FaultyDisk& disk_;
  std::string path_;
  std::unique_ptr<File> inner_;
};

}  // namespace

const char* OpName(FaultyDisk::Op op) {
  switch (op) {
    case FaultyDisk::Op::kOpenWrite: return "open for writing";
    case FaultyDisk::Op::kWrite: return "write";
    case FaultyDisk::Op::kSync: return "sync";
    case FaultyDisk::Op::kTruncate: return "truncate";
    case FaultyDisk::Op::kRename: return "rename";
    case FaultyDisk::Op::kRemove: return "remove";
    case FaultyDisk::Op::kRead: return "read";
  }
  return "?";
}

int FaultyDisk::Count(Op op, std::string_view path) {
  // Operations of the other sort pass unrecorded, so under one armed fault reads and changes are
  // not counted together.
  if ((op == Op::kRead) != fault_.reads) return 0;
  events_.push_back({op, std::string(path)});
  ++counted_;
  // Arm does not reset the count: after 5 counted operations, nth 7 strikes the second from then
  // on, and nth 5 comes too late to strike.
  if (fault_.nth == 0 || counted_ != fault_.nth) return 0;
  struck_ = true;
  struckAt_ = events_.back();
  if (fault_.kill) ::kill(::getpid(), SIGKILL);
  return fault_.error;
}

int FaultyDisk::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) {
  out.reset();
  if (mode != OpenMode::kRead) {
    // Counted before the inner open, so a struck open leaves the inner disk untouched.
    if (int e = Count(Op::kOpenWrite, path)) return e;
  }
  std::unique_ptr<File> inner;
  const int rc = inner_.Open(path, mode, inner);
  if (rc != 0) return rc;
  out = std::make_unique<FaultyFile>(*this, std::string(path), std::move(inner));
  return 0;
}

int FaultyDisk::CreateReplacement(std::string_view path, std::string_view replaced, std::unique_ptr<File>& out) {
  out.reset();
  if (int e = Count(Op::kOpenWrite, path)) return e;
  std::unique_ptr<File> inner;
  const int rc = inner_.CreateReplacement(path, replaced, inner);
  if (rc != 0) return rc;
  out = std::make_unique<FaultyFile>(*this, std::string(path), std::move(inner));
  return 0;
}

int FaultyDisk::Remove(std::string_view path) {
  if (int e = Count(Op::kRemove, path)) return e;
  return inner_.Remove(path);
}

int FaultyDisk::Rename(std::string_view from, std::string_view to) {
  if (int e = Count(Op::kRename, from)) return e;
  return inner_.Rename(from, to);
}

}  // namespace vtvr::test
