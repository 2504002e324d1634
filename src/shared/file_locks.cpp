/*
 * Claims byte ranges of files shared between nodes and repeats block reads that fail. LockRegion
 * notes the range in the context's lock table, so UnlockRegion can release it from the file's
 * handle alone; the handle must therefore stay the same in between. The region lock and the block
 * read share one retry counter, which each resets when it starts. The tail lock uses neither the
 * table nor the counter.
 */
#include "shared/file_locks.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

void LockRegion(SessionContext& ctx, File& file, std::int64_t offset, std::int64_t length) {
  LockTable& table = *ctx.locks;
  if (!table.LockingActive) return;
  LockEntry* entry = nullptr;
  for (LockEntry& e : table.entries) {
    if (e.handle == 0) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return;  // table full: the region goes unlocked
  // Filled in before the first attempt and left in place on failure, so a later UnlockRegion still
  // finds the entry and frees it.
  entry->handle = file.Handle();
  entry->offset = offset;
  entry->length = length;

  table.RetryCount = 0;
  for (;;) {
    int rc = file.Lock(offset, length);
    if (rc == 0) return;
    ++table.RetryCount;
    if (table.RetryNotifier) {
      table.RetryNotifier(rc);
    } else {
      FileLockedNotice(ctx, rc);
    }
    // The pause follows the last failure too: a region that stays locked costs 20 * 5 = 100
    // seconds before the caller goes on.
    Delay(ctx.env.clock, LockRetryPause, false);
    if (table.RetryCount >= MaxLockTries) return;  // go on without the lock
  }
}

void UnlockRegion(SessionContext& ctx, File& file) {
  LockTable& table = *ctx.locks;
  if (!table.LockingActive) return;
  int handle = file.Handle();
  for (LockEntry& e : table.entries) {
    if (e.handle == handle) {
      file.Unlock(e.offset, e.length);
      // Frees one entry per call, the first with this handle; a file that locked two regions needs
      // two calls.
      e = LockEntry{};
      return;
    }
  }
}

int LockTail(File& file, std::int64_t size) {
  if (size <= 0) return 0;
  return file.Lock(size - 1, 0);
}

// Needs the same size that LockTail was given, not the size after the append, because the offset
// is computed from it.
int UnlockTail(File& file, std::int64_t size) {
  if (size <= 0) return 0;
  return file.Unlock(size - 1, 0);
}

bool ReadWithRetry(SessionContext& ctx, File& file, void* buffer, std::size_t recordSize,
                   std::size_t count, std::size_t& recordsRead, int* lastError) {
  LockTable& table = *ctx.locks;
  const std::int64_t start = file.Tell();
  const std::size_t want = recordSize * count;
  recordsRead = 0;
  int rc = 0;
  table.RetryCount = 0;
  do {
    if (table.RetryCount > 0) {
      rc = file.Seek(start);
      if (rc != 0) {
        // A failed seek uses up an attempt as well, so the loop still ends after MaxLockTries.
        ++table.RetryCount;
        continue;
      }
    }
    // One block read may come back short before the end of the file; keep
    // reading until the block is full or the file ends.
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    rc = 0;
    while (total < want) {
      std::size_t got = 0;
      rc = file.Read(p + total, want - total, got);
      if (rc != 0 || got == 0) break;
      total += got;
    }
    // Counts the successful attempt too, unlike LockRegion: three failures and then a success give
    // 4.
    ++table.RetryCount;
    if (rc == 0) {
      // A trailing partial record is dropped: 6 bytes read with a record size of 4 count as 1
      // record.
      recordsRead = recordSize == 0 ? 0 : total / recordSize;
      break;
    }
  } while (table.RetryCount < MaxLockTries);
  if (lastError != nullptr) *lastError = rc;
  return rc == 0;
}

bool ReportOpenError(SessionContext& ctx, int ioCode, std::string_view name,
                     std::string_view detail) {
  if (ioCode == 0) return false;
  std::string line = "Error opening ";
  line += name;
  line += ' ';
  line += detail;
  ctx.env.screen.WriteLine(line);
  return true;
}

void FileLockedNotice(SessionContext& ctx, int /*errorCode*/) {
  ctx.env.screen.WriteLine("File locked, retrying...");
}

}  // namespace vtvr
