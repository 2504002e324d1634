#pragma once
// A sequential reader of text lines or fixed-size records through a buffer
// of a chosen size, used for the list files, the validated log, the
// exchange file and the user-file scan. Memory is the buffer, whatever the
// file's size.
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vtvr {

class BufferedReader {
 public:
  // Construction status.
  static constexpr int kOk = 0;
  static constexpr int kFileNotFound = 2;
  static constexpr int kNotEnoughMemory = 8;
  static constexpr std::size_t kMaxLine = 255;

  struct Options {
    OpenMode mode = OpenMode::kRead;
    // The memory the buffer may take; a larger buffer is not enough memory.
    std::size_t memoryLimit = static_cast<std::size_t>(-1);
    // Where reading begins: the bytes before it are skipped, all of them
    // read when the file is shorter than that (rewritten since).
    std::int64_t from = 0;
  };

  // recordSize 0 = text lines. Status() tells the outcome: kOk,
  // kFileNotFound (no such file or directory), kNotEnoughMemory (the buffer
  // cannot be had, is empty, or cannot hold one record), or the operating
  // system's error number for any other failure to open.
  BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                 std::size_t recordSize);
  BufferedReader(FileSystem& fs, std::string_view fileName, std::size_t bufferSize,
                 std::size_t recordSize, Options options);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  int Status() const { return status_; }

  // The next line, without its end (CR LF, LF or CR), cut to 255 characters;
  // false at the end of the file (a Ctrl-Z also ends it) or on an error.
  bool NextLine(std::string& line);
  // The same as a view, valid until the next call: into the buffer when
  // the whole line is there (no copy), else into a line kept aside.
  bool NextLineView(std::string_view& line);
  // The bytes read into the buffer and not yet taken, filling it when none
  // are left; empty at the end of the file, on an error and for records. A
  // caller that can judge lines in bulk looks at them and then passes whole
  // lines with Pass.
  std::string_view Buffered();
  // Takes the first `n` bytes of Buffered() as read. They must be whole
  // lines, line ends included, so that the next line begins after them.
  void Pass(std::size_t n) { pos_ += n < end_ - pos_ ? n : end_ - pos_; }
  // True when no further line or record follows.
  bool AtEnd();
  // The next whole record inside the buffer (valid until the next call), or
  // nullptr at the end of the file or on an error; a trailing partial record
  // is not a record.
  const std::uint8_t* NextRecord();

  // The offset in the file of the next byte to be read.
  std::int64_t Offset() const { return bufferStart_ + static_cast<std::int64_t>(pos_); }
  // The last line NextLine gave ended with a line end (not with the file).
  bool LineEnded() const { return lineEnded_; }
  // The open file (null when closed), to look at what was read.
  File* file() { return file_.get(); }

  // The file's size in bytes when it was opened.
  std::int64_t FileSize() const { return fileSize_; }
  // The first read error (0 = none); the reader then reports its end.
  int Error() const { return error_; }

  void Close();

 private:
  bool Fill();
  int PeekByte();  // -1 at the end
  int GetByte();

  int status_ = kOk;
  int error_ = 0;
  std::unique_ptr<File> file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;   // bytes one fill asks for
  std::size_t recordSize_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool lineEnded_ = false;
  std::int64_t bufferStart_ = 0;  // the file offset of buffer_[0]
  std::string spill_;             // a line NextLineView took across fills
  std::int64_t fileSize_ = 0;
};

}  // namespace vtvr
