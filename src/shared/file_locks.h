#pragma once
// Byte-range locks between nodes: the region lock with retries for one
// record of a shared file, the tail lock of the log writers, and the block
// read with retries.
//
// On Linux the region and tail locks are advisory byte-range locks
// (File::Lock, non-blocking). They only keep apart writers that ask for them;
// readers are never held off.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vtvr {

class File;
struct SessionContext;

constexpr int MaxLockTries = 20;  // attempts of LockRegion and ReadWithRetry
constexpr int MaxLocks = 5;       // entries of the lock table
constexpr double LockRetryPause = 5.0;  // seconds between two LockRegion attempts

// One region LockRegion has locked; handle 0 marks a free entry.
struct LockEntry {
  int handle = 0;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// The lock state of the run (one instance, in SessionContext::locks).
struct LockTable {
  // Set by the share detection; while false LockRegion/UnlockRegion do nothing.
  bool LockingActive = false;
  // Attempts made by the last LockRegion or ReadWithRetry.
  std::uint16_t RetryCount = 0;
  std::array<LockEntry, MaxLocks> entries{};
  // Called with the error number after each failed LockRegion attempt;
  // when empty, FileLockedNotice is used.
  std::function<void(int)> RetryNotifier;
};

// Locks [offset, offset + length) of `file` when locking is active: takes the
// first free table entry (none free: returns without locking), then tries up
// to MaxLockTries times, calling the retry notifier and pausing 5 seconds
// after each failure. The entry stays taken even when every attempt failed.
void LockRegion(SessionContext& ctx, File& file, std::int64_t offset, std::int64_t length);

// Unlocks the region of the table entry that holds `file` and frees the
// entry; nothing when locking is inactive or the file holds no entry.
void UnlockRegion(SessionContext& ctx, File& file);

// The tail lock of a log append: from byte size - 1 to the end of the file
// and beyond, one attempt, no retry. `size` is the file's size when the
// writer starts. An empty file has no last byte: nothing is locked and 0 is
// returned. Returns 0 or the error number (callers ignore it).
int LockTail(File& file, std::int64_t size);
int UnlockTail(File& file, std::int64_t size);

// Block read of `count` records of `recordSize` bytes at the current
// position, tried up to MaxLockTries times without pause (each attempt from
// the same start position). `recordsRead` = whole records read (fewer at the
// end of the file). True when an attempt succeeded; `lastError` (optional)
// gets 0 or the error number of the last failed attempt.
bool ReadWithRetry(SessionContext& ctx, File& file, void* buffer, std::size_t recordSize,
                   std::size_t count, std::size_t& recordsRead, int* lastError = nullptr);

// When ioCode is not 0: the local line "Error opening " + name + " " + detail.
// True when ioCode is not 0.
bool ReportOpenError(SessionContext& ctx, int ioCode, std::string_view name,
                     std::string_view detail);

// The default retry notifier: the local line "File locked, retrying..."
// (the error number is not shown).
void FileLockedNotice(SessionContext& ctx, int errorCode);

}  // namespace vtvr
