/*
 * Reads a file front to back through one buffer, either as text lines or as fixed-size records.
 * The constructor settles the status once; after that NextLine or NextRecord draws on the buffer,
 * and Fill reloads it from the start when it runs dry. A read error or the end of the file stops
 * further fills.
 */
#include "platform/buffered_reader.h"

#include <cerrno>
#include <new>

namespace vtvr {

BufferedReader::BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                               std::size_t recordSize)
    : BufferedReader(fs, fileName, bufferSize, recordSize, Options{}) {}

BufferedReader::BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                               std::size_t recordSize, Options options)
    : recordSize_(recordSize) {
  // A record reader fills whole records only, so a record never straddles
  // two fills.
  capacity_ = recordSize == 0 ? bufferSize : bufferSize / recordSize * recordSize;
  // With records of 10, a buffer of 25 fills 20 bytes at a time. A buffer of 300 cannot hold a
  // record of 315, so the capacity is 0 and construction stops.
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
  pos_ = end_ = 0;
  while (end_ < capacity_) {
    std::size_t got = 0;
    int rc = file_->Read(buffer_.get() + end_, capacity_ - end_, got);
    if (rc != 0) {
      if (error_ == 0) error_ = rc;
      eof_ = true;
      // Bytes already read in this fill are dropped, so no record comes from a fill that failed.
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
    // Fills hold whole records except at the end of the file, so a remainder here is the trailing
    // part.
    if (pos_ < end_) return true;  // only a partial record is left
    return !Fill() || end_ < recordSize_;
  }
  int c = PeekByte();
  return c < 0 || c == 0x1A;
}

bool BufferedReader::NextLine(std::string& line) {
  line.clear();
  if (status_ != kOk || recordSize_ != 0 || AtEnd()) return false;
  for (;;) {
    int c = PeekByte();
    if (c < 0 || c == 0x1A) break;  // the last line without a line end
    ++pos_;
    if (c == '\n') break;
    if (c == '\r') {
      // Peeking may refill the buffer, so a CR LF split across two fills still counts as one line
      // end.
      if (PeekByte() == '\n') ++pos_;
      break;
    }
    // Characters past the limit are still consumed, so the next call starts at the next line.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  // After a read error the line may hold partial text, but it is not reported as a line.
  return error_ == 0;
}

const std::uint8_t* BufferedReader::NextRecord() {
  if (status_ != kOk || recordSize_ == 0 || AtEnd()) return nullptr;
  const std::uint8_t* record = buffer_.get() + pos_;
  pos_ += recordSize_;
  return record;
}

}  // namespace vtvr
