#pragma once
// VTVR.IDX, the index of validated phone numbers: 13-byte entries without a
// header, each a length byte and 12 character bytes.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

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

// Appends the caller's number (door.PhoneNumber) to VTVR.IDX.
void AddNumberToIndex(SessionContext& ctx);

// True when an entry equals the number's first 12 characters: the same
// length byte and the same characters, so an entry whose length byte is
// above 12 (a build entry of a longer host number) equals no number.
// Reports ReasonCode 18 first and shows the scan in the status slot.
bool IsNumberInIndex(SessionContext& ctx, std::string_view number);

}  // namespace vtvr
