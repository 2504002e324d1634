#pragma once
// The text-file driver for files that several nodes share: the logs, the
// node trace file, the sysop note, the terminal list.
//
// Reading opens the file deny-nothing, so it works while another node
// appends. Appending places new text behind the file's last text byte: when
// the last 128-byte block holds a Ctrl-Z, writing starts at the first one
// and overwrites it.
//
// Appends of different processes never overwrite each other: from Append()
// (and Rewrite()) until Close() the writer holds a blocking exclusive lock of
// the whole file (File::LockExclusive, separate from the byte-range locks of
// file_locks.h, which keep their own meaning). The end of the text is found
// only after that lock is granted, and a file that is missing is created
// without truncating one that another node has just created. The lock is
// per open file, so one process must not have the same file open for
// writing twice at a time (the second open would wait for the first).
//
// Lines end with CR LF when written, and WriteLine leaves out every control
// byte of the text (WithoutControlBytes); reading accepts CR LF, LF or CR and
// stops at a Ctrl-Z. Reading goes through a 128-byte buffer. Written text is
// handed to the operating system on Flush() and on Close(), and in between
// only in whole lines: up to kWriteBufferSize bytes of complete lines are
// held (so a sysop note or a merged trace reaches the file in one write and
// a process killed in between leaves no torn line), and an unfinished line
// is held up to kMaxHeldLine bytes.
//
// A write that fails leaves the file as it was before this opening's first
// write: what the opening already wrote is cut off again, and every later
// Write, Flush and Close returns the same error without writing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vtvr {

class File;
class FileSystem;

class SharedTextFile {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::size_t kWriteBufferSize = 4096;
  static constexpr std::size_t kMaxHeldLine = 256;
  static constexpr std::size_t kMaxName = 64;

  // AssignShared: a closed file of that name (cut to 64 characters).
  SharedTextFile(FileSystem& fs, std::string_view name);
  ~SharedTextFile();  // closes, flushing what is buffered (errors are lost: Close() first)
  SharedTextFile(const SharedTextFile&) = delete;
  SharedTextFile& operator=(const SharedTextFile&) = delete;

  // The three ways of opening; each returns 0 or the error number.
  int OpenRead();  // existing file, for reading
  int Rewrite();   // created, or emptied when it exists, for writing
  int Append();    // for writing behind the last text byte; created when missing

  // After Append(): the file was missing or empty, so a caller writes its
  // heading lines first.
  bool WasEmpty() const { return wasEmpty_; }

  // Next line without its line end; false at the end of the text or on a
  // read error (ReadError() tells which).
  bool ReadLine(std::string& line);
  int ReadError() const { return readError_; }

  int Write(std::string_view text);      // text as it is
  int WriteLine(std::string_view text);  // text without control bytes + CR LF
  int Flush();                           // buffered text to the file
  int Close();                           // flushes, unlocks, closes; 0 when not open
  // Drops what this opening wrote (the file is cut back to where it began)
  // and closes; for a writer that cannot finish what it began.
  void Abandon();

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }
  // The open file (for its size and the tail lock); null when closed.
  File* file() { return file_.get(); }

 private:
  int OpenForWriting(bool truncate);
  int PositionBehindText();
  int FillBuffer();
  int HandOver(std::size_t n);
  int Fail(int rc);

  FileSystem& fs_;
  std::string name_;
  std::unique_ptr<File> file_;
  bool writing_ = false;
  bool locked_ = false;
  bool wasEmpty_ = false;
  bool atEnd_ = false;
  int readError_ = 0;
  char buf_[kBufferSize] = {};
  std::size_t bufLen_ = 0;
  std::size_t bufPos_ = 0;
  std::string out_;              // written text not yet handed over
  std::int64_t writeStart_ = 0;  // where this opening's text begins
  int writeError_ = 0;           // the first failed write; sticky
};

}  // namespace vtvr
