#include "rules/phone_index.h"

#include "config/messages.h"
#include "console/status_line.h"
#include "host/user_file.h"
#include "logs/run_time_error.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vtvr {

namespace {

constexpr std::size_t kNumberLength = 12;
// The build writes under a name of its node first and renames when
// complete, so that a crash never leaves a partial index that would then
// never be rebuilt, and nodes building at once do not write into one file.
std::string IndexBuildName(const SessionContext& ctx) {
  return "VTIX" + std::to_string(ctx.door.Node) + ".$$$";
}
constexpr std::size_t kEntriesPerRead = 4096;  // 53 KB a read

void Check(SessionContext& ctx, int rc, std::string_view fileName) {
  if (rc != 0) RunTimeIoError(ctx, rc, fileName);
}

}  // namespace

IndexLock::IndexLock(SessionContext& ctx) {
  Check(ctx, ctx.env.fs.Open(kIndexLockFileName, OpenMode::kAppend, file_), kIndexLockFileName);
  // Every holder keeps it only for its file work, so a wait is short; one
  // that outlasts the record lock's longest wait has a node stuck behind
  // it, and this run ends with the file error rather than wait for ever.
  for (double waited = 0;; waited += kIndexLockPoll) {
    const int rc = file_->TryLockExclusive();
    if (rc == 0) return;
    if (rc != EAGAIN || waited >= kIndexLockWait) RunTimeIoError(ctx, rc, kIndexLockFileName);
    if (waited == 0) FileLockedNotice(ctx, rc);
    Delay(ctx.env.clock, kIndexLockPoll, false);
  }
}

IndexLock::~IndexLock() { file_->UnlockExclusive(); }

IndexEntryBytes EncodeIndexEntry(std::string_view number) {
  IndexEntryBytes bytes{};
  std::size_t n = number.size() < kNumberLength ? number.size() : kNumberLength;
  bytes[0] = static_cast<unsigned char>(n);
  for (std::size_t i = 0; i < n; ++i) bytes[1 + i] = static_cast<unsigned char>(number[i]);
  return bytes;
}

std::string DecodeIndexEntry(const unsigned char* bytes) {
  std::size_t n = bytes[0] < kNumberLength ? bytes[0] : kNumberLength;
  return std::string(reinterpret_cast<const char*>(bytes + 1), n);
}

void BuildIndex(SessionContext& ctx) {
  std::vector<unsigned char> out;
  int validated = ctx.config.ValidatedSecurity;
  // Without a host user file the index starts empty and holds the numbers
  // this door validates from now on.
  if (UserFileInUse(ctx)) {
    ScanUserFile(ctx, [&](const UserRecord& record) {
      if (record.IsValidated(validated)) {
        auto phone = record.PhoneField();
        out.insert(out.end(), phone.begin(), phone.end());
      }
      return true;
    });
  }

  // Another node's build finished first: its index, with whatever was added
  // to it since, stays.
  IndexLock lock(ctx);
  if (ctx.env.fs.Exists(kIndexFileName)) return;

  const std::string temp = IndexBuildName(ctx);
  // A temporary left by a build that was cut short goes first; the new one
  // is created afresh, never written through a link planted at its name.
  const int removed = ctx.env.fs.Remove(temp);
  if (removed != ENOENT) Check(ctx, removed, temp);
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(temp, OpenMode::kCreateNew, file), temp);
  int rc = out.empty() ? 0 : file->Write(out.data(), out.size());
  if (rc == 0) rc = file->Sync();
  file.reset();
  if (rc == 0) rc = ctx.env.fs.Rename(temp, kIndexFileName);
  if (rc != 0) {
    ctx.env.fs.Remove(temp);
    RunTimeIoError(ctx, rc, temp);
  }
}

void AddNumberToIndex(SessionContext& ctx) {
  IndexLock lock(ctx);
  AddNumberToIndex(ctx, lock);
}

void AddNumberToIndex(SessionContext& ctx, const IndexLock& /*held*/) {
  ctx.env.screen.WriteLine("\xFE Adding number to index");
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(kIndexFileName, OpenMode::kReadWrite, file), kIndexFileName);
  // Nodes adding at once would find the same end and overwrite each other's
  // entry: the end is looked for and written under the index lock.
  std::int64_t size = 0;
  Check(ctx, file->Size(size), kIndexFileName);
  // A partial entry left at the end is overwritten, as by a record file.
  const std::int64_t end = size / static_cast<std::int64_t>(kIndexEntrySize) *
                           static_cast<std::int64_t>(kIndexEntrySize);
  Check(ctx, file->Seek(end), kIndexFileName);
  // The entry says which line the number reaches: the host's form of its
  // key, where it has one ("1-200-236-1234" cut to 12 characters would be
  // another number); otherwise the number's first 12 characters.
  const std::string line = LineNumber(ctx.door.PhoneNumber.view(), ctx.config.LocalAreaCode.view());
  IndexEntryBytes entry =
      EncodeIndexEntry(line.empty() ? WithoutControlBytes(ctx.door.PhoneNumber.view()) : line);
  const int rc = file->Write(entry.data(), entry.size());
  if (rc != 0) {
    file->Truncate(end);  // no partial entry stays behind
    RunTimeIoError(ctx, rc, kIndexFileName);
  }
}

bool IndexHolds(SessionContext& ctx, const PhoneKey& key) {
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(kIndexFileName, OpenMode::kRead, file), kIndexFileName);
  std::vector<unsigned char> buf(kIndexEntrySize * kEntriesPerRead);
  std::size_t have = 0;  // bytes of a partial entry kept from the last read
  bool found = false;
  while (!found) {
    std::size_t got = 0;
    Check(ctx, file->Read(buf.data() + have, buf.size() - have, got), kIndexFileName);
    if (got == 0) break;
    have += got;
    std::size_t whole = have / kIndexEntrySize;
    for (std::size_t i = 0; i < whole && !found; ++i) {
      found = key.MatchesField(buf.data() + i * kIndexEntrySize, kNumberLength);
    }
    std::size_t rest = have - whole * kIndexEntrySize;
    for (std::size_t i = 0; i < rest; ++i) buf[i] = buf[whole * kIndexEntrySize + i];
    have = rest;
  }
  return found;
}

bool IsNumberInIndex(SessionContext& ctx, std::string_view number) {
  ReportReason(ctx, ReasonCode::kScanDup);
  ShowStatus(ctx, "[ Scanning VTVR.IDX ]");
  const bool found = IndexHolds(ctx, PhoneKey(number, ctx.config.LocalAreaCode.view()));
  ClearStatus(ctx);
  return found;
}

}  // namespace vtvr
