#pragma once
// Builds VTUSERS.DAT contents for tests: records with the fields the door
// reads, every other byte a position-dependent non-zero pattern, so that a
// test can tell whether a byte was touched.
#include "host/user_record.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtvr::test {

struct UserFields {
  std::string name;
  std::string phone;  // AAA-EEE-NNNN
  std::int16_t level = 0;
  std::uint8_t deleted = 0;
  std::string secondKey = "";
  std::uint32_t expiration = 0;
};

// One record's 315 bytes; `seed` varies the filler between records.
std::array<std::uint8_t, UserRecord::kSize> UserRecordBytes(const UserFields& user, std::uint8_t seed);
// The records one after another, record i filled with seed i + 1.
std::string UserFileBytes(const std::vector<UserFields>& users);

}  // namespace vtvr::test
