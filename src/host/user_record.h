#pragma once
// One 315-byte record of the host's user file VTUSERS.DAT. The fields the
// door uses are decoded at their offsets; the whole record is kept as read,
// so that encoding writes back every byte the door did not change exactly.
#include "platform/text.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vtvr {

struct UserRecord {
  static constexpr std::size_t kSize = 315;
  static constexpr std::size_t kNameOffset = 0;          // length byte + 30
  static constexpr std::size_t kSecondKeyOffset = 31;    // length byte + 30
  static constexpr std::size_t kPhoneOffset = 92;        // length byte + 12 used
  static constexpr std::size_t kPhoneFieldSize = 13;
  // The host may keep more characters behind the 12; the door reads the
  // text no further than offset 113.
  static constexpr std::size_t kPhoneMaxLength = 21;
  static constexpr std::size_t kSecurityLevelOffset = 114;  // signed 16-bit
  static constexpr std::size_t kExpirationOffset = 152;     // DOS date << 16 | time
  static constexpr std::size_t kConferenceOffset = 156;
  static constexpr std::size_t kConferenceSize = 64;
  static constexpr std::size_t kDeletedOffset = 268;
  static constexpr int kConferenceCount = 512;  // one bit per conference

  Text<30> Name;
  Text<30> SecondKey;
  Text<kPhoneMaxLength> Phone;  // AAA-EEE-NNNN, compared whole with the caller's number
  std::int16_t SecurityLevel = 0;
  std::uint32_t Expiration = 0;
  std::array<std::uint8_t, kConferenceSize> ConferenceBytes{};
  std::uint8_t Deleted = 0;

  // The record as read; Encode starts from these bytes.
  std::array<std::uint8_t, kSize> Raw{};

  static UserRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  // Raw with every field that differs from its decoding written at its
  // offset; a text writes its length byte and its characters only.
  std::array<std::uint8_t, kSize> Encode() const;

  // The phone field's first 13 bytes as read (length byte and 12 characters),
  // the form the phone number index copies.
  std::array<std::uint8_t, kPhoneFieldSize> PhoneField() const;

  bool IsLive() const { return Deleted == 0; }
  // A live record at or above `validatedSecurity`; negative levels never are.
  bool IsValidated(int validatedSecurity) const {
    return IsLive() && SecurityLevel >= 0 && SecurityLevel >= validatedSecurity;
  }
};

// Grants conferences: sets the bit of each conference number 1..512 in
// ConferenceBytes (conference n is bit (n-1) mod 8 of byte (n-1) div 8);
// other numbers are ignored and no bit is cleared.
void SetConferenceFlags(UserRecord& record, std::span<const int> conferences);
// The same from flags, flag index i standing for conference i + 1.
void SetConferenceFlags(UserRecord& record, const std::bitset<UserRecord::kConferenceCount>& flags);

}  // namespace vtvr
