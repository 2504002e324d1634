#include "shared/shared_text_file.h"

#include "platform/text.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>

namespace vtvr {

namespace {
constexpr char kCtrlZ = 0x1A;
}

SharedTextFile::SharedTextFile(FileSystem& fs, std::string_view name)
    : fs_(fs), name_(name.substr(0, kMaxName)) {}

SharedTextFile::~SharedTextFile() { Close(); }

int SharedTextFile::OpenRead() {
  Close();
  std::unique_ptr<File> f;
  int rc = fs_.Open(name_, OpenMode::kRead, f);
  if (rc != 0) return rc;
  file_ = std::move(f);
  writing_ = false;
  atEnd_ = false;
  readError_ = 0;
  bufLen_ = bufPos_ = 0;
  return 0;
}

int SharedTextFile::Rewrite() { return OpenForWriting(true); }

int SharedTextFile::Append() { return OpenForWriting(false); }

// Both ways of writing open without truncating and take the whole-file lock
// first: an existing file is emptied, or its end looked for, only while no
// other process writes to it.
int SharedTextFile::OpenForWriting(bool truncate) {
  Close();
  std::unique_ptr<File> f;
  int rc = fs_.Open(name_, OpenMode::kAppend, f);
  if (rc != 0) return rc;
  rc = f->LockExclusive();
  if (rc != 0) return rc;
  file_ = std::move(f);
  locked_ = true;
  writing_ = true;
  bufLen_ = bufPos_ = 0;
  out_.clear();
  writeError_ = 0;
  if (truncate) {
    rc = file_->Truncate(0);
    if (rc == 0) rc = file_->Seek(0);
    wasEmpty_ = true;
  } else {
    rc = PositionBehindText();
  }
  writeStart_ = file_->Tell();
  if (rc != 0) {
    file_->UnlockExclusive();
    file_.reset();
    locked_ = writing_ = false;
  }
  return rc;
}

int SharedTextFile::PositionBehindText() {
  std::int64_t size = 0;
  int rc = file_->Size(size);
  if (rc != 0) return rc;
  wasEmpty_ = size == 0;
  if (size == 0) return file_->Seek(0);
  const std::int64_t blockStart = (size - 1) & ~static_cast<std::int64_t>(kBufferSize - 1);
  rc = file_->Seek(blockStart);
  if (rc != 0) return rc;
  char block[kBufferSize];
  std::size_t total = 0;
  while (total < kBufferSize) {
    std::size_t got = 0;
    rc = file_->Read(block + total, kBufferSize - total, got);
    if (rc != 0) return rc;
    if (got == 0) break;
    total += got;
  }
  const void* z = std::memchr(block, kCtrlZ, total);
  std::size_t index = z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - block)
                                   : total;
  return file_->Seek(blockStart + static_cast<std::int64_t>(index));
}

int SharedTextFile::FillBuffer() {
  bufPos_ = 0;
  bufLen_ = 0;
  std::size_t got = 0;
  int rc = file_->Read(buf_, kBufferSize, got);
  if (rc != 0) return rc;
  bufLen_ = got;
  return 0;
}

bool SharedTextFile::ReadLine(std::string& line) {
  line.clear();
  if (file_ == nullptr || writing_ || atEnd_) return false;
  bool any = false;
  for (;;) {
    if (bufPos_ == bufLen_) {
      int rc = FillBuffer();
      if (rc != 0) {
        readError_ = rc;
        atEnd_ = true;
        return false;
      }
      if (bufLen_ == 0) {
        atEnd_ = true;
        return any;
      }
    }
    char c = buf_[bufPos_];
    if (c == kCtrlZ) {
      atEnd_ = true;
      return any;
    }
    ++bufPos_;
    if (c == '\n') return true;
    if (c == '\r') {
      // A LF right after the CR belongs to the same line end.
      if (bufPos_ == bufLen_) {
        int rc = FillBuffer();
        if (rc != 0) {
          readError_ = rc;
          atEnd_ = true;
          return true;
        }
      }
      if (bufPos_ < bufLen_ && buf_[bufPos_] == '\n') ++bufPos_;
      return true;
    }
    line += c;
    any = true;
  }
}

int SharedTextFile::Write(std::string_view text) {
  if (file_ == nullptr || !writing_) return EBADF;
  if (writeError_ != 0) return writeError_;
  out_.append(text);
  const std::size_t lineEnd = out_.find_last_of('\n');
  const std::size_t whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  if (out_.size() - whole > kMaxHeldLine) return HandOver(out_.size());
  if (out_.size() > kWriteBufferSize) return HandOver(whole);
  return 0;
}

int SharedTextFile::WriteLine(std::string_view text) {
  // A line of a shared text file never carries a control byte: what a door
  // file or a caller put into it can neither end the line early nor reach
  // the terminal of whoever reads the file.
  int rc = Write(WithoutControlBytes(text));
  if (rc == 0) rc = Write("\r\n");
  return rc;
}

int SharedTextFile::Flush() {
  if (file_ == nullptr || !writing_) return 0;
  if (writeError_ != 0) return writeError_;
  return HandOver(out_.size());
}

// The first n buffered bytes to the file in one write.
int SharedTextFile::HandOver(std::size_t n) {
  if (n == 0) return 0;
  int rc = file_->Write(out_.data(), n);
  if (rc != 0) return Fail(rc);
  out_.erase(0, n);
  return 0;
}

// Cuts the file back to where this opening began writing (the other nodes
// wait for the whole-file lock, so nothing of theirs lies behind it).
int SharedTextFile::Fail(int rc) {
  writeError_ = rc;
  out_.clear();
  if (file_->Truncate(writeStart_) == 0) file_->Seek(writeStart_);
  return rc;
}

void SharedTextFile::Abandon() {
  if (file_ != nullptr && writing_ && writeError_ == 0) Fail(ECANCELED);
  Close();
}

int SharedTextFile::Close() {
  if (file_ == nullptr) return 0;
  int rc = Flush();
  if (locked_) file_->UnlockExclusive();
  file_.reset();  // closing the descriptor also drops any lock still held
  locked_ = writing_ = false;
  atEnd_ = false;
  bufLen_ = bufPos_ = 0;
  out_.clear();
  writeError_ = 0;
  return rc;
}

}  // namespace vtvr
