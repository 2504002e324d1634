#pragma once
// VTVR.IDX, the index of validated phone numbers: 13-byte entries without a
// header, each a length byte and 12 character bytes.
#include "platform/files.h"
#include "rules/append_mark.h"
#include "rules/phone_number.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;

inline constexpr std::string_view kIndexFileName = "VTVR.IDX";
inline constexpr std::size_t kIndexEntrySize = 13;
// Empty file whose whole-file lock the nodes take around an index build's
// rename and around every add.
inline constexpr std::string_view kIndexLockFileName = "VTVR.IXL";

using IndexEntryBytes = std::array<unsigned char, kIndexEntrySize>;

// The entry holding the first 12 characters of `number`.
IndexEntryBytes EncodeIndexEntry(std::string_view number);
// The entry's text: as many characters as its length byte says, at most 12.
std::string DecodeIndexEntry(const unsigned char* bytes);

// Creates VTVR.IDX from the host user file: the first 13 bytes of the Phone
// field of every record that is not deleted and whose level, taken signed,
// is at least ValidatedSecurity. The index is written under a temporary name
// and renamed when complete, unless another node's build has put an index
// in place meanwhile (that one stays). Input/output errors (a missing user file among
// them) end the program through the run-time input/output check.
void BuildIndex(SessionContext& ctx);

// The longest wait for VTVR.IXL, as for a record (MaxLockTries x 5 s).
inline constexpr double kIndexLockWait = 100.0;

// Holds the whole-file lock of VTVR.IXL (created when missing) for as long
// as it lives, and never across a wait for the caller, a modem or a program.
// Taken within kIndexLockWait ("File locked, retrying..." once on the local
// screen while it waits), or the run ends with the file error (EAGAIN). Index builds and adds of all nodes take it, and so does the
// grant of a validation, which checks the number once more and writes the
// validated log and the index entry while holding it: of two nodes granting
// one number at once, the second sees the first's entries. One process must
// hold one at a time. Failures end the program through the run-time check.
// With `stop`, asked every 50 ms of the wait, a true answer ends the wait
// without the lock (held() false): the caller who hung up meanwhile.
class IndexLock {
 public:
  explicit IndexLock(SessionContext& ctx, const WaitStop& stop = {});
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  bool held() const { return held_; }

 private:
  std::unique_ptr<File> file_;
  bool held_ = false;
};

// Appends the caller's number (door.PhoneNumber, without control bytes) to
// VTVR.IDX, under the index lock: taken here, or the one the caller holds.
void AddNumberToIndex(SessionContext& ctx);
void AddNumberToIndex(SessionContext& ctx, const IndexLock& held);

// True when an entry holds the number: the same line by PhoneKey (the
// number's digits), so a number in another spelling is found too. Reports
// ReasonCode 18 first and shows the scan in the status slot.
bool IsNumberInIndex(SessionContext& ctx, std::string_view number);
// The same without report or status: whether an entry has `key`.
bool IndexHolds(SessionContext& ctx, const PhoneKey& key);

// Looks for `keys` in the whole entries of VTVR.IDX that come after
// `mark` (all of them when the index no longer holds what the mark saw, or
// no mark was taken): found[i] is set when one holds keys[i]. A partial
// entry at the end (an add cut short) is left for the next read. `mark` is
// then taken at the end of the whole entries read, from the same open file.
// True when the index was read from its first entry (`found` is then
// cleared first).
bool ScanIndexSince(SessionContext& ctx, const std::vector<PhoneKey>& keys, std::vector<bool>& found,
                    AppendMark& mark);

}  // namespace vtvr
