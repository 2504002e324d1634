/*
 * Reads a whole file in pieces of up to 8192 bytes until a read returns none; on any error the
 * output is left empty.
 */
#include "platform/files.h"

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
      out.clear();
      return rc;
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  return 0;
}

}  // namespace vtvr
