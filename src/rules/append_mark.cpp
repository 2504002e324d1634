#include "rules/append_mark.h"

namespace vtvr {

int AppendMark::ReadAt(File& file, std::int64_t offset, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  int rc = file.Seek(offset);
  std::size_t have = 0;
  while (rc == 0 && have < n) {
    std::size_t got = 0;
    rc = file.Read(out.data() + have, n - have, got);
    if (got == 0) break;
    have += got;
  }
  out.resize(have);
  return rc;
}

int AppendMark::Take(File& file, std::int64_t end) {
  taken_ = false;
  end_ = end;
  const auto kept = static_cast<std::int64_t>(kKeptBytes);
  const std::int64_t headEnd = end < kept ? end : kept;
  const std::int64_t tailStart = end > kept ? end - kept : 0;
  int rc = ReadAt(file, 0, static_cast<std::size_t>(headEnd), head_);
  if (rc == 0) rc = ReadAt(file, tailStart, static_cast<std::size_t>(end - tailStart), tail_);
  if (rc == 0 && static_cast<std::int64_t>(head_.size()) == headEnd &&
      static_cast<std::int64_t>(tail_.size()) == end - tailStart) {
    taken_ = true;
  }
  return rc;
}

bool AppendMark::Holds(File& file, int& rc) const {
  rc = 0;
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
  return rc == 0;
}

}  // namespace vtvr
