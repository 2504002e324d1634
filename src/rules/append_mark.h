#pragma once
// Where a reader of a file that other nodes only append to stopped, and the
// bytes it saw there, so that a later read takes only what was appended.
// A file that no longer holds those bytes (rebuilt, rotated, rewritten) is
// read whole again.
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtvr {

class AppendMark {
 public:
  // Bytes kept of the file's beginning and of what precedes the mark.
  static constexpr std::size_t kKeptBytes = 4096;

  // No mark: a reader starts at the beginning.
  AppendMark() = default;

  // The mark of `file` at byte `end` (the end of what was read), taken from
  // the file that was read. 0 or the error number.
  int Take(File& file, std::int64_t end);

  // True when `file` still holds what the mark saw: at least `end` bytes,
  // the same first bytes and the same bytes before `end`. The file is left
  // positioned at `end` when true. A false with `rc` 0 means the file has
  // changed; `rc` is the error number of a failed read. A Take that follows
  // on the same file reads only the new tail.
  bool Holds(File& file, int& rc);

  bool taken() const { return taken_; }
  std::int64_t end() const { return end_; }

 private:
  static int ReadAt(File& file, std::int64_t offset, std::size_t n, std::string& out);

  bool taken_ = false;
  bool held_ = false;  // Holds found the file unchanged, and no Take since
  std::int64_t end_ = 0;
  std::string head_;
  std::string tail_;
};

}  // namespace vtvr
