#include "platform/buffered_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtvr {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

bool EndsLine(std::uint8_t c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

// The offset of the first CR, LF or Ctrl-Z of the n bytes, n when none: a
// line is taken in one piece instead of byte by byte, 16 bytes a step where
// the processor has SSE2.
[[gnu::always_inline]] inline std::size_t FindLineEnd(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eof = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof));
    if (const int bits = _mm_movemask_epi8(hit); bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  for (; i < n; ++i) {
    if (EndsLine(p[i])) return i;
  }
  return n;
}

}  // namespace

BufferedReader::BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                               std::size_t recordSize)
    : BufferedReader(fs, fileName, bufferSize, recordSize, Options{}) {}

BufferedReader::BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                               std::size_t recordSize, Options options)
    : recordSize_(recordSize) {
  // A record reader fills whole records only, so a record never straddles
  // two fills.
  capacity_ = recordSize == 0 ? bufferSize : bufferSize / recordSize * recordSize;
  if (capacity_ == 0 || bufferSize > options.memoryLimit) {
    status_ = kNotEnoughMemory;
    return;
  }
  buffer_.reset(new (std::nothrow) std::uint8_t[bufferSize]);
  if (!buffer_) {
    status_ = kNotEnoughMemory;
    return;
  }
  int rc = fs.Open(fileName, options.mode, file_);
  if (rc != 0) {
    status_ = (rc == ENOENT || rc == ENOTDIR) ? kFileNotFound : rc == ENOMEM ? kNotEnoughMemory : rc;
    file_.reset();
    buffer_.reset();
    return;
  }
  rc = file_->Size(fileSize_);
  if (rc == 0 && options.from > 0 && options.from <= fileSize_) {
    rc = file_->Seek(options.from);
    bufferStart_ = options.from;
  }
  if (rc != 0) {
    status_ = rc;
    Close();
  }
}

BufferedReader::~BufferedReader() { Close(); }

void BufferedReader::Close() {
  file_.reset();
  buffer_.reset();
  pos_ = end_ = 0;
  eof_ = true;
}

bool BufferedReader::Fill() {
  if (eof_ || !file_) return false;
  bufferStart_ += static_cast<std::int64_t>(end_);
  pos_ = end_ = 0;
  while (end_ < capacity_) {
    std::size_t got = 0;
    int rc = file_->Read(buffer_.get() + end_, capacity_ - end_, got);
    if (rc != 0) {
      if (error_ == 0) error_ = rc;
      eof_ = true;
      end_ = 0;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    end_ += got;
    // A text reader takes what one read gives; a record reader wants whole
    // records.
    if (recordSize_ == 0) break;
  }
  return end_ > 0;
}

int BufferedReader::PeekByte() {
  if (pos_ >= end_ && !Fill()) return -1;
  return buffer_[pos_];
}

int BufferedReader::GetByte() {
  int c = PeekByte();
  if (c >= 0) ++pos_;
  return c;
}

bool BufferedReader::AtEnd() {
  if (status_ != kOk || error_ != 0) return true;
  if (recordSize_ != 0) {
    if (end_ - pos_ >= recordSize_) return false;
    if (pos_ < end_) return true;  // only a partial record is left
    return !Fill() || end_ < recordSize_;
  }
  int c = PeekByte();
  return c < 0 || c == kCtrlZ;
}

bool BufferedReader::NextLine(std::string& line) {
  line.clear();
  lineEnded_ = false;
  if (status_ != kOk || recordSize_ != 0 || AtEnd()) return false;
  for (;;) {
    if (pos_ >= end_ && !Fill()) break;  // the last line without a line end
    const std::size_t avail = end_ - pos_;
    const std::size_t length = FindLineEnd(buffer_.get() + pos_, avail);
    if (line.size() < kMaxLine) {
      const std::size_t room = kMaxLine - line.size();
      line.append(reinterpret_cast<const char*>(buffer_.get() + pos_), length < room ? length : room);
    }
    pos_ += length;
    if (length == avail) continue;  // the line goes on in the next fill
    const std::uint8_t c = buffer_[pos_];
    if (c == kCtrlZ) break;  // left for AtEnd
    ++pos_;
    lineEnded_ = true;
    if (c == '\r' && PeekByte() == '\n') ++pos_;
    break;
  }
  return error_ == 0;
}

bool BufferedReader::NextLineView(std::string_view& line) {
  if (status_ == kOk && recordSize_ == 0 && error_ == 0 && pos_ < end_) {
    const std::size_t avail = end_ - pos_;
    const std::size_t length = FindLineEnd(buffer_.get() + pos_, avail);
    // A line and its end inside the buffer (a CR with the byte after it,
    // which tells whether an LF belongs to it).
    if (length < avail) {
      const std::uint8_t c = buffer_[pos_ + length];
      if (c == '\n' || (c == '\r' && length + 1 < avail)) {
        line = std::string_view(reinterpret_cast<const char*>(buffer_.get() + pos_), length < kMaxLine ? length : kMaxLine);
        pos_ += length + 1;
        if (c == '\r' && buffer_[pos_] == '\n') ++pos_;
        lineEnded_ = true;
        return true;
      }
    }
  }
  if (!NextLine(spill_)) return false;
  line = spill_;
  return true;
}

std::string_view BufferedReader::Buffered() {
  if (status_ != kOk || recordSize_ != 0 || error_ != 0) return {};
  if (pos_ >= end_ && !Fill()) return {};
  return {reinterpret_cast<const char*>(buffer_.get() + pos_), end_ - pos_};
}

const std::uint8_t* BufferedReader::NextRecord() {
  if (status_ != kOk || recordSize_ == 0 || AtEnd()) return nullptr;
  const std::uint8_t* record = buffer_.get() + pos_;
  pos_ += recordSize_;
  return record;
}

}  // namespace vtvr
