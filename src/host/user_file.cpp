#include "host/user_file.h"

#include "config/messages.h"
#include "logs/run_time_error.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"

#include <cerrno>
#include <memory>
#include <string_view>

namespace vtvr {

namespace {

constexpr std::int64_t kRecordSize = static_cast<std::int64_t>(UserRecord::kSize);

using RecordBytes = std::array<std::uint8_t, UserRecord::kSize>;

// Reads up to one record; `got` is the number of bytes read (less than a
// record only at the end of the file).
int ReadRecordBytes(File& file, RecordBytes& bytes, std::size_t& got) {
  got = 0;
  while (got < bytes.size()) {
    std::size_t n = 0;
    int rc = file.Read(bytes.data() + got, bytes.size() - got, n);
    if (rc != 0) return rc;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// Reads the whole record at `offset`; a short read is EIO.
int ReadRecordAt(File& file, std::int64_t offset, RecordBytes& bytes) {
  std::size_t got = 0;
  int rc = file.Seek(offset);
  if (rc == 0) rc = ReadRecordBytes(file, bytes, got);
  if (rc == 0 && got != bytes.size()) rc = EIO;
  return rc;
}

std::unique_ptr<File> OpenOrStop(SessionContext& ctx, const std::string& path, OpenMode mode) {
  std::unique_ptr<File> file;
  int rc = ctx.env.fs.Open(path, mode, file);
  if (rc != 0) RunTimeIoError(ctx, rc, path);
  return file;
}

// The record's offset; a record that does not lie wholly inside the file is
// a read error, so nothing is ever written past the file's end.
std::int64_t RecordOffsetOrStop(SessionContext& ctx, File& file, std::int32_t recordNo,
                                const std::string& path) {
  std::int64_t size = 0;
  int rc = file.Size(size);
  if (rc != 0) RunTimeIoError(ctx, rc, path);
  std::int64_t offset = static_cast<std::int64_t>(recordNo) * kRecordSize;
  if (recordNo < 0 || offset + kRecordSize > size) RunTimeIoError(ctx, EIO, path);
  return offset;
}

}  // namespace

std::string UserFilePath(const SessionContext& ctx) {
  if (!ctx.host.UserFile.empty()) return ctx.host.UserFile;
  return ctx.config.HostWorkDir.str() + "VTUSERS.DAT";
}

bool UserFileInUse(const SessionContext& ctx) { return !ctx.host.NoUserFile; }

bool CallerRecordKnown(SessionContext& ctx) {
  if (!UserFileInUse(ctx)) return false;
  if (ctx.door.UserRecordNo >= 0) return true;
  ctx.env.screen.WriteLine("\xFE The door information names no user record: " + UserFilePath(ctx) +
                           " not changed");
  return false;
}

UserRecord ReadUserRecord(SessionContext& ctx, std::int32_t recordNo) {
  const std::string path = UserFilePath(ctx);
  std::unique_ptr<File> file = OpenOrStop(ctx, path, OpenMode::kRead);
  std::int64_t offset = RecordOffsetOrStop(ctx, *file, recordNo, path);
  RecordBytes bytes{};
  int rc = ReadRecordAt(*file, offset, bytes);
  if (rc != 0) RunTimeIoError(ctx, rc, path);
  return UserRecord::Decode(bytes);
}

bool RewriteUserRecord(SessionContext& ctx, std::int32_t recordNo,
                       const std::function<void(UserRecord&)>& change) {
  const std::string path = UserFilePath(ctx);
  std::unique_ptr<File> file = OpenOrStop(ctx, path, OpenMode::kReadWrite);
  std::int64_t offset = RecordOffsetOrStop(ctx, *file, recordNo, path);

  LockRegion(ctx, *file, offset, kRecordSize);
  auto stop = [&](int rc) {
    UnlockRegion(ctx, *file);
    RunTimeIoError(ctx, rc, path);
  };

  // The record as it is now, under the lock. The record number comes from
  // the host's door file: make sure it still names the caller before
  // anything is written.
  RecordBytes current{};
  int rc = ReadRecordAt(*file, offset, current);
  if (rc != 0) stop(rc);
  UserRecord inFile = UserRecord::Decode(current);
  if (!SameTextIgnoreCase(inFile.Name.view(), ctx.door.UserName.view())) {
    UnlockRegion(ctx, *file);
    file.reset();
    ctx.env.screen.WriteLine("\xFE Record " + std::to_string(static_cast<std::int64_t>(recordNo) + 1) + " of " +
                             path + " belongs to " + inFile.Name.str() + ", not to " +
                             ctx.door.UserName.str() + ": not changed");
    return false;
  }

  change(inFile);
  const RecordBytes bytes = inFile.Encode();
  rc = file->Seek(offset);
  if (rc == 0) rc = file->Write(bytes.data(), bytes.size());
  if (rc != 0) stop(rc);
  UnlockRegion(ctx, *file);
  return true;
}

void ScanUserFile(SessionContext& ctx, const std::function<bool(const UserRecord&)>& visit) {
  const std::string path = UserFilePath(ctx);
  std::unique_ptr<File> file = OpenOrStop(ctx, path, OpenMode::kReadWrite);
  for (;;) {
    RecordBytes bytes{};
    std::size_t got = 0;
    int rc = ReadRecordBytes(*file, bytes, got);
    if (rc != 0) RunTimeIoError(ctx, rc, path);
    if (got < bytes.size()) return;  // end, or a trailing partial record
    if (!visit(UserRecord::Decode(bytes))) return;
  }
}

}  // namespace vtvr
