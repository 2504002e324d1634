#include "rules/phone_index.h"

#include "config/messages.h"
#include "console/status_line.h"
#include "host/user_file.h"
#include "session/fatal_error.h"
#include "session/session_context.h"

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
constexpr ReasonCode kReasonScanDup = 18;
constexpr std::size_t kEntriesPerRead = 4096;  // 53 KB a read

// Tells whether an entry equals a text of at most 12 characters: its length
// byte, as written, must be the text's length (so an entry whose length
// byte is above 12 equals no text), and the 12 character bytes are compared
// in two words, under a mask that leaves out those past the text's length.
class EntryMatcher {
 public:
  explicit EntryMatcher(std::string_view wanted) : length_(wanted.size()) {
    unsigned char text[kNumberLength] = {};
    unsigned char mask[kNumberLength] = {};
    for (std::size_t i = 0; i < length_; ++i) {
      text[i] = static_cast<unsigned char>(wanted[i]);
      mask[i] = 0xFF;
    }
    std::memcpy(&textLow_, text, 8);
    std::memcpy(&textHigh_, text + 8, 4);
    std::memcpy(&maskLow_, mask, 8);
    std::memcpy(&maskHigh_, mask + 8, 4);
  }

  bool operator()(const unsigned char* entry) const {
    if (entry[0] != length_) return false;
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, entry + 1, 8);
    std::memcpy(&high, entry + 9, 4);
    return (((low ^ textLow_) & maskLow_) | ((high ^ textHigh_) & maskHigh_)) == 0;
  }

 private:
  std::size_t length_;
  std::uint64_t textLow_ = 0, maskLow_ = 0;
  std::uint32_t textHigh_ = 0, maskHigh_ = 0;
};

void Check(SessionContext& ctx, int rc, std::string_view fileName) {
  if (rc != 0) RunTimeIoError(ctx, rc, fileName);
}

// Holds the index's lock file for as long as it lives. Builds and adds of
// all nodes take it: an add never writes into a file a finishing build then
// renames over, and a build only puts its file in place while no index
// exists.
class IndexLock {
 public:
  explicit IndexLock(SessionContext& ctx) {
    Check(ctx, ctx.env.fs.Open(kIndexLockFileName, OpenMode::kAppend, file_), kIndexLockFileName);
    Check(ctx, file_->LockExclusive(), kIndexLockFileName);
  }
  ~IndexLock() { file_->UnlockExclusive(); }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

 private:
  std::unique_ptr<File> file_;
};

}  // namespace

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
  std::unique_ptr<File> file;
  Check(ctx, ctx.env.fs.Open(temp, OpenMode::kCreate, file), temp);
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
  ctx.env.screen.WriteLine("\xFE Adding number to index");
  IndexLock lock(ctx);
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
  IndexEntryBytes entry = EncodeIndexEntry(ctx.door.PhoneNumber.view());
  const int rc = file->Write(entry.data(), entry.size());
  if (rc != 0) {
    file->Truncate(end);  // no partial entry stays behind
    RunTimeIoError(ctx, rc, kIndexFileName);
  }
}

bool IsNumberInIndex(SessionContext& ctx, std::string_view number) {
  ReportReason(ctx, kReasonScanDup);
  ShowStatus(ctx, "[ Scanning VTVR.IDX ]");
  const EntryMatcher matches(number.substr(0, number.size() < kNumberLength ? number.size() : kNumberLength));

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
      found = matches(buf.data() + i * kIndexEntrySize);
    }
    std::size_t rest = have - whole * kIndexEntrySize;
    for (std::size_t i = 0; i < rest; ++i) buf[i] = buf[whole * kIndexEntrySize + i];
    have = rest;
  }
  file.reset();
  ClearStatus(ctx);
  return found;
}

}  // namespace vtvr
