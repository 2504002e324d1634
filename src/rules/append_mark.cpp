/*
 * Tells whether a file still holds what an earlier read saw by comparing bytes at its start and
 * just before the mark. Take stores both pieces; a Holds that succeeds lets the next Take reuse a
 * full head. Changes between the two pieces go unseen.
 */
#include "rules/append_mark.h"

namespace vtvr {

int AppendMark::ReadAt(File& file, std::int64_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = 0;
  const int rc = file.ReadAt(offset, out.data(), n, got);
  out.resize(got);
  return rc;
}

int AppendMark::Take(File& file, std::int64_t end) {
  const auto kept = static_cast<std::int64_t>(kKeptBytes);
  // With `end` 10000 the head is bytes 0-4095 and the tail 5904-9999; with 3000 both are bytes
  // 0-2999.
  const std::int64_t headEnd = end < kept ? end : kept;
  const std::int64_t tailStart = end > kept ? end - kept : 0;
  // A whole head that Holds has just found in this file is not read again.
  const bool headKnown = held_ && taken_ && end >= end_ && head_.size() == kKeptBytes;
  // Nothing appended since: the mark stays as it is.
  if (held_ && taken_ && end == end_) {
    held_ = false;
    return 0;
  }
  // Cleared before the reads, so a failed one leaves no mark.
  taken_ = false;
  held_ = false;
  end_ = end;
  int rc = headKnown ? 0 : ReadAt(file, 0, static_cast<std::size_t>(headEnd), head_);
  if (rc == 0) rc = ReadAt(file, tailStart, static_cast<std::size_t>(end - tailStart), tail_);
  // A short read returns 0 yet leaves no mark, so the next Holds is false.
  if (rc == 0 && static_cast<std::int64_t>(head_.size()) == headEnd &&
      static_cast<std::int64_t>(tail_.size()) == end - tailStart) {
    taken_ = true;
  }
  return rc;
}

bool AppendMark::Holds(File& file, int& rc) {
  rc = 0;
  held_ = false;
  if (!taken_) return false;
  std::int64_t size = 0;
  rc = file.Size(size);
  if (rc != 0 || size < end_) return false;
  std::string bytes;
  rc = ReadAt(file, 0, head_.size(), bytes);
  if (rc != 0 || bytes != head_) return false;
  rc = ReadAt(file, end_ - static_cast<std::int64_t>(tail_.size()), tail_.size(), bytes);
  if (rc != 0 || bytes != tail_) return false;
  rc = file.Seek(end_);
  held_ = rc == 0;
  return held_;
}

}  // namespace vtvr
