#pragma once
// The file system of the host: POSIX files, open-file-description byte-range
// locks, and DOS-style paths resolved case-insensitively.
#include "platform/files.h"

#include <string>
#include <string_view>

namespace vtvr {

class PosixFileSystem : public FileSystem {
 public:
  // Relative paths are taken from baseDir; from the working directory when
  // it is empty.
  explicit PosixFileSystem(std::string baseDir = "");

  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override;
  bool Exists(std::string_view path) override;
  bool IsDirectory(std::string_view path) override;
  int FileSize(std::string_view path, std::int64_t& size) override;
  int Remove(std::string_view path) override;
  int Rename(std::string_view from, std::string_view to) override;
  int CreateReplacement(std::string_view path, std::string_view replaced, std::unique_ptr<File>& out) override;
  int List(std::string_view directory, std::vector<DirEntry>& out) override;
  int MakeDirectories(std::string_view path) override;
  std::string Resolve(std::string_view path) override;
  std::string FullPath(std::string_view path) override;

 private:
  // Open with the permission bits a created file starts with.
  int OpenWithBits(std::string_view path, OpenMode mode, unsigned createBits, std::unique_ptr<File>& out);

  std::string baseDir_;
};

// A DOS path in host form: "\" becomes "/", a drive letter ("C:") is
// dropped, and a relative path is put under baseDir (when not empty). No
// case matching is done.
std::string HostPathSpelling(std::string_view path, std::string_view baseDir);

}  // namespace vtvr
