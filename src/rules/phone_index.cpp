#include "rules/phone_index.h"

#include "config/messages.h"
#include "console/status_line.h"
#include "host/user_file.h"
#include "logs/run_time_error.h"
#include "platform/text.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"

#include <algorithm>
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
// About 256 KiB a read (a whole number of groups of 16 entries): what a
// read brings is still in the processor's second-level cache when it is
// compared.
constexpr std::size_t kEntriesPerRead = 20160;

void Check(SessionContext& ctx, int rc, std::string_view fileName) {
  if (rc != 0) RunTimeIoError(ctx, rc, fileName);
}

}  // namespace

IndexLock::IndexLock(SessionContext& ctx, const WaitStop& stop) {
  Check(ctx, ctx.env.fs.Open(kIndexLockFileName, OpenMode::kAppend, file_), kIndexLockFileName);
  // Every holder keeps it only for its file work (well under a
  // millisecond), so a wait is short, and the lock is had the moment its
  // holder lets go. A wait that outlasts the record lock's longest has a
  // node stuck behind it, and this run ends with the file error rather
  // than wait for ever.
  int rc = file_->TryLockExclusive();
  if (rc == EAGAIN) {
    FileLockedNotice(ctx, rc);
    rc = file_->LockExclusiveWithin(kIndexLockWait, stop);
    if (rc == ECANCELED && stop) return;
  }
  if (rc != 0) RunTimeIoError(ctx, rc, kIndexLockFileName);
  held_ = true;
}

IndexLock::~IndexLock() {
  if (held_) file_->UnlockExclusive();
}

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

namespace {

// Reads the whole entries of `file` from its position on and hands them to
// `entries` (first entry, count) a buffer at a time until it returns true;
// the bytes read are added to `read` (a partial entry at the end is not
// counted). True when `entries` stopped it.
template <typename Entries>
bool ReadEntries(SessionContext& ctx, File& file, std::int64_t& read, Entries entries) {
  // A buffer no larger than what is left to read (at the grant, a few
  // entries), not cleared: every byte looked at is read first.
  std::int64_t size = 0;
  Check(ctx, file.Size(size), kIndexFileName);
  const std::int64_t left = std::max<std::int64_t>(0, size - file.Tell());
  if (left < static_cast<std::int64_t>(kIndexEntrySize)) return false;  // not one whole entry
  const std::size_t perRead =
      left / static_cast<std::int64_t>(kIndexEntrySize) + 1 < static_cast<std::int64_t>(kEntriesPerRead)
          ? static_cast<std::size_t>(left / static_cast<std::int64_t>(kIndexEntrySize) + 1)
          : kEntriesPerRead;
  const std::size_t capacity = perRead * kIndexEntrySize;
  const std::unique_ptr<unsigned char[]> buf(new unsigned char[capacity]);
  std::size_t have = 0;  // bytes of a partial entry kept from the last read
  for (;;) {
    std::size_t got = 0;
    Check(ctx, file.Read(buf.get() + have, capacity - have, got), kIndexFileName);
    if (got == 0) return false;
    have += got;
    const std::size_t whole = have / kIndexEntrySize;
    if (entries(buf.get(), whole)) return true;
    read += static_cast<std::int64_t>(whole * kIndexEntrySize);
    const std::size_t rest = have - whole * kIndexEntrySize;
    std::memmove(buf.get(), buf.get() + whole * kIndexEntrySize, rest);
    have = rest;
  }
}

}  // namespace

bool IndexHolds(SessionContext& ctx, const PhoneKey& key) {
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(kIndexFileName, OpenMode::kRead, file), kIndexFileName);
  std::int64_t read = 0;
  return ReadEntries(ctx, *file, read,
                     [&](const unsigned char* first, std::size_t n) { return key.FindEntry(first, n) < n; });
}

bool ScanIndexSince(SessionContext& ctx, const std::vector<PhoneKey>& keys, std::vector<bool>& found,
                    AppendMark& mark) {
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(kIndexFileName, OpenMode::kRead, file), kIndexFileName);
  int rc = 0;
  const bool since = mark.Holds(*file, rc);
  Check(ctx, rc, kIndexFileName);
  std::int64_t read = since ? mark.end() : 0;
  found.resize(keys.size());
  if (!since) {
    std::fill(found.begin(), found.end(), false);
    Check(ctx, file->Seek(0), kIndexFileName);
  }
  ReadEntries(ctx, *file, read, [&](const unsigned char* first, std::size_t n) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].FindEntry(first, n) < n) found[k] = true;
    }
    return false;
  });
  Check(ctx, mark.Take(*file, read), kIndexFileName);
  return !since;
}

bool IsNumberInIndex(SessionContext& ctx, std::string_view number) {
  ReportReason(ctx, ReasonCode::kScanDup);
  ShowStatus(ctx, "[ Scanning VTVR.IDX ]");
  const bool found = IndexHolds(ctx, PhoneKey(number, ctx.config.LocalAreaCode.view()));
  ClearStatus(ctx);
  return found;
}

}  // namespace vtvr
