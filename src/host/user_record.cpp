/*
 * Turns the bytes of a user record into typed fields and back. Decode copies the bytes into Raw
 * and reads the fields from that copy; Encode starts from Raw again and lays the fields over it,
 * so bytes that no field covers come back unchanged. SetConferenceFlags alters only
 * ConferenceBytes in memory, and Encode has to follow for the change to reach the record's bytes.
 */
#include "host/user_record.h"

#include <algorithm>

namespace vtvr {

namespace {

using Bytes = std::array<std::uint8_t, UserRecord::kSize>;

// The length byte is capped at the capacity N: a stored 200 in a 30-character field yields 30
// characters, so the read does not run past the field.
template <std::size_t N>
Text<N> DecodeText(const Bytes& b, std::size_t offset) {
  std::size_t len = std::min<std::size_t>(b[offset], N);
  return Text<N>(std::string_view(reinterpret_cast<const char*>(&b[offset + 1]), len));
}

// Only the length byte and the characters: bytes behind the text stay.
template <std::size_t N>
void EncodeText(Bytes& b, std::size_t offset, const Text<N>& t) {
  b[offset] = static_cast<std::uint8_t>(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) b[offset + 1 + i] = static_cast<std::uint8_t>(t[i]);
}

// Writes only when the text differs from what the bytes already decode to. An untouched field with
// length byte 200 decodes to 30 characters; writing it back regardless would turn the 200 into 30.
template <std::size_t N>
void EncodeTextIfChanged(Bytes& b, std::size_t offset, const Text<N>& t) {
  if (!(DecodeText<N>(b, offset) == t)) EncodeText(b, offset, t);
}

std::uint16_t Get16(const Bytes& b, std::size_t o) {
  return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}
std::uint32_t Get32(const Bytes& b, std::size_t o) {
  return static_cast<std::uint32_t>(b[o]) | (static_cast<std::uint32_t>(b[o + 1]) << 8) |
         (static_cast<std::uint32_t>(b[o + 2]) << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}
void Put16(Bytes& b, std::size_t o, std::uint16_t v) {
  b[o] = static_cast<std::uint8_t>(v & 0xFF);
  b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t o, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

UserRecord UserRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  UserRecord r;
  std::copy(bytes.begin(), bytes.end(), r.Raw.begin());
  const Bytes& b = r.Raw;
  r.Name = DecodeText<30>(b, kNameOffset);
  r.SecondKey = DecodeText<30>(b, kSecondKeyOffset);
  r.Phone = DecodeText<kPhoneMaxLength>(b, kPhoneOffset);
  r.SecurityLevel = static_cast<std::int16_t>(Get16(b, kSecurityLevelOffset));
  r.Expiration = Get32(b, kExpirationOffset);
  std::copy_n(b.begin() + kConferenceOffset, kConferenceSize, r.ConferenceBytes.begin());
  r.Deleted = b[kDeletedOffset];
  return r;
}

std::array<std::uint8_t, UserRecord::kSize> UserRecord::Encode() const {
  Bytes b = Raw;
  EncodeTextIfChanged(b, kNameOffset, Name);
  EncodeTextIfChanged(b, kSecondKeyOffset, SecondKey);
  EncodeTextIfChanged(b, kPhoneOffset, Phone);
  // The numbers need no comparison first: their decoding loses nothing, so an unchanged value
  // gives the same bytes again.
  Put16(b, kSecurityLevelOffset, static_cast<std::uint16_t>(SecurityLevel));
  Put32(b, kExpirationOffset, Expiration);
  std::copy(ConferenceBytes.begin(), ConferenceBytes.end(), b.begin() + kConferenceOffset);
  b[kDeletedOffset] = Deleted;
  return b;
}

// Taken from Raw, not from Phone, so a Phone assigned after Decode does not show here.
std::array<std::uint8_t, UserRecord::kPhoneFieldSize> UserRecord::PhoneField() const {
  std::array<std::uint8_t, kPhoneFieldSize> out{};
  std::copy_n(Raw.begin() + kPhoneOffset, kPhoneFieldSize, out.begin());
  return out;
}

namespace {
void SetConference(UserRecord& record, int n) {
  if (n < 1 || n > UserRecord::kConferenceCount) return;
  // Conference 9 gives bit 8, which is bit 0 of byte 1; conference 512 gives bit 511, the top bit
  // of byte 63.
  auto bit = static_cast<std::size_t>(n - 1);
  record.ConferenceBytes[bit / 8] = static_cast<std::uint8_t>(record.ConferenceBytes[bit / 8] | (1u << (bit % 8)));
}
}  // namespace

void SetConferenceFlags(UserRecord& record, std::span<const int> conferences) {
  for (int n : conferences) SetConference(record, n);
}

void SetConferenceFlags(UserRecord& record, const std::bitset<UserRecord::kConferenceCount>& flags) {
  for (int i = 0; i < UserRecord::kConferenceCount; ++i) {
    if (flags.test(static_cast<std::size_t>(i))) SetConference(record, i + 1);
  }
}

}  // namespace vtvr
