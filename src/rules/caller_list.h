#pragma once
// VTVR.LST, the list of callers whose call-back did not complete: 144-byte
// entries without a header, shared by all nodes and written without locks.
//
//   0  31  caller name, length-prefixed, at most 30
//  31  15  phone number, length-prefixed, at most 14
//  46  31  WaitString
//  77  31  HelpFile
// 108  31  TerminalName
// 139   4  day number the entry was written (signed, little-endian)
// 143   1  Attempts
#include "platform/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;
struct CallBackEntry;

inline constexpr std::string_view kCallerListFileName = "VTVR.LST";
inline constexpr std::size_t kCallerListEntrySize = 144;

// Entries older than this many days are purged.
inline constexpr std::int32_t kCallerListKeepDays = 30;

struct CallerListRecord {
  Text<30> Name;
  Text<14> Phone;
  Text<30> WaitString;
  Text<30> HelpFile;
  Text<30> TerminalName;
  std::int32_t Date = 0;
  std::uint8_t Attempts = 0;
};

using CallerListBytes = std::array<unsigned char, kCallerListEntrySize>;

// Field by field; the bytes the texts leave free are 0. Decoding takes a
// length byte beyond a field's capacity as the capacity.
CallerListBytes EncodeCallerListRecord(const CallerListRecord& record);
CallerListRecord DecodeCallerListRecord(const CallerListBytes& bytes);

// The name field of a caller's entry: the name with " #" and the host's
// record number (from 1; `recordNo` 0-based, -1 for none), the VTVR.VAL
// holder form, the name cut to leave it room. A name is not unique at every
// host: the record keeps two accounts of one name apart. With no record it
// is the name (" #-" after one that ends like a record field).
Text<30> CallerListName(std::string_view name, std::int32_t recordNo);

// Entries an earlier door wrote hold the name alone. The first caller of
// that name (with a record) who loads, saves or purges takes them: the
// first is renamed to the caller's name field in place, any further one is
// folded into it (the higher attempt count kept) and removed. So an old
// entry counts for its caller as it always did (attempts, terminal, purge)
// and can never serve a second account of the name afterwards. A name
// that itself reads as carrying a record ("Eve #7") takes nothing.
//
// Saves the caller's entry (CallerListName, door.PhoneNumber, today). With
// ListPosition -1 it is appended; otherwise entry ListPosition is overwritten
// only while it still carries the caller's name field; when another node's purge
// has moved it, the caller's entry is looked up again or the entry appended.
// ListPosition is set to where the entry went.
void SaveCallerListEntry(SessionContext& ctx, CallBackEntry& entry);

// Finds the first entry with the caller's name field and copies its texts and
// attempts into `entry` (ListPosition = its index); with AllowPhoneChange the
// caller's door.PhoneNumber becomes the entry's number when that is a whole
// number of the host's form (AAA-EEE-NNNN). No entry: `entry` is left as it is.
void LoadCallerListEntry(SessionContext& ctx, CallBackEntry& entry);

// Removes, in one pass, every entry with the caller's name field and every entry
// dated more than 30 days before today. A removed entry is replaced by the
// last one and the file is then cut by one entry, so a crash at any point
// leaves every kept entry intact (at worst one stands twice). ListPosition
// becomes -1.
void PurgeCallerList(SessionContext& ctx, CallBackEntry& entry);

// Every entry, in file order, read under the list's lock (none when the
// file does not exist: it is not created).
std::vector<CallerListRecord> ReadCallerList(SessionContext& ctx);

// True when an entry's name field belongs to `name`: the same name, or the
// name with a record mark (" #7"), without regard to case or the blanks
// around it. A name given with its record ("Eve #7") matches only itself.
bool CallerListNameIs(std::string_view field, std::string_view name);

// Removes every entry CallerListNameIs gives to `name`, as the purge does
// (the last entry moved into the gap, the file cut), under the list's lock.
// Returns the removed entries. A node that still holds one of them in its
// session saves it again as a new entry.
std::vector<CallerListRecord> RemoveCallerEntries(SessionContext& ctx, std::string_view name);

}  // namespace vtvr
