/*
 * Lays out user records byte by byte: a non-zero filler first, then the fields over it, so the
 * order of steps in UserRecordBytes matters. UserFileBytes joins such records without separators.
 */
#include "support/user_file_builder.h"

namespace vtvr::test {

namespace {
// Stores a length byte, then at most capacity characters; longer text is cut, and bytes after a
// shorter one keep their filler.
void PutText(std::array<std::uint8_t, UserRecord::kSize>& b, std::size_t offset, const std::string& s,
             std::size_t capacity) {
  std::size_t n = s.size() < capacity ? s.size() : capacity;
  b[offset] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) b[offset + 1 + i] = static_cast<std::uint8_t>(s[i]);
}
}  // namespace

std::array<std::uint8_t, UserRecord::kSize> UserRecordBytes(const UserFields& user, std::uint8_t seed) {
  std::array<std::uint8_t, UserRecord::kSize> b{};
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Yields 1 to 251, never 0: byte 0 with seed 1 gives 31 % 251 + 1 = 32, byte 1 gives 39.
    b[i] = static_cast<std::uint8_t>(((i * 7 + seed * 31) % 251) + 1);
  }
  PutText(b, UserRecord::kNameOffset, user.name, 30);
  PutText(b, UserRecord::kSecondKeyOffset, user.secondKey, 30);
  PutText(b, UserRecord::kPhoneOffset, user.phone, 12);
  auto level = static_cast<std::uint16_t>(user.level);
  // Low byte first: level 300 (0x012C) is stored as 2C 01.
  b[UserRecord::kSecurityLevelOffset] = static_cast<std::uint8_t>(level & 0xFF);
  b[UserRecord::kSecurityLevelOffset + 1] = static_cast<std::uint8_t>(level >> 8);
  for (std::size_t i = 0; i < 4; ++i) {
    b[UserRecord::kExpirationOffset + i] = static_cast<std::uint8_t>((user.expiration >> (8 * i)) & 0xFF);
  }
  b[UserRecord::kDeletedOffset] = user.deleted;
  return b;
}

std::string UserFileBytes(const std::vector<UserFields>& users) {
  std::string out;
  for (std::size_t i = 0; i < users.size(); ++i) {
    auto b = UserRecordBytes(users[i], static_cast<std::uint8_t>(i + 1));
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return out;
}

}  // namespace vtvr::test
