/*
 * Whole-file reading and replacing, built on the FileSystem and File interfaces alone.
 */
#include "platform/files.h"

#include <cerrno>

namespace vtvr {

int ReadWholeFile(FileSystem& fs, std::string_view path, std::string& out) {
  out.clear();
  std::unique_ptr<File> f;
  int rc = fs.Open(path, OpenMode::kRead, f);
  if (rc != 0) return rc;
  char buf[8192];
  for (;;) {
    std::size_t got = 0;
    rc = f->Read(buf, sizeof buf, got);
    if (rc != 0) {
      // A failure part-way hands back an empty string, not the piece read so far.
      out.clear();
      return rc;
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  return 0;
}

int ReplaceWholeFile(FileSystem& fs, std::string_view path, std::string_view bytes) {
  const std::string temp = std::string(path) + ".new";
  int err = fs.Remove(temp);
  if (err != 0 && err != ENOENT) return err;
  std::unique_ptr<File> file;
  err = fs.CreateReplacement(temp, path, file);
  if (err != 0) return err;
  err = file->Write(bytes.data(), bytes.size());
  if (err == 0) err = file->Sync();
  // Closed before the rename or the removal, so that neither acts on a file still open here.
  file.reset();
  if (err == 0) err = fs.Rename(temp, path);
  if (err != 0) fs.Remove(temp);
  return err;
}

}  // namespace vtvr
