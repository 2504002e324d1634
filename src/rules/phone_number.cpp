#include "rules/phone_number.h"

#include <cstdint>
#include <cstring>

namespace vtvr {

namespace {

constexpr std::size_t kDialedCharacters = 14;
constexpr std::size_t kKeyDigits = 10;
constexpr std::size_t kHostFormLength = 12;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The key's digits of `n` characters into `out` (at most 10). A "1" before
// ten more digits is the long-distance prefix, not part of the number (no
// area code begins with 1).
std::size_t KeyDigits(const unsigned char* chars, std::size_t n, char* out) {
  if (n > kDialedCharacters) n = kDialedCharacters;
  std::size_t count = 0;
  bool leadingOne = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsDigit(chars[i])) continue;
    if (count == kKeyDigits) {
      if (!leadingOne) break;
      // Eleven digits after a leading 1: the 1 goes.
      for (std::size_t k = 1; k < kKeyDigits; ++k) out[k - 1] = out[k];
      out[kKeyDigits - 1] = static_cast<char>(chars[i]);
      leadingOne = false;
      break;
    }
    if (count == 0) leadingOne = chars[i] == '1';
    out[count++] = static_cast<char>(chars[i]);
  }
  return count;
}

}  // namespace

bool IsHostFormNumber(std::string_view number) {
  if (number.size() != kHostFormLength) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    const bool dash = i == 3 || i == 7;
    if (dash ? number[i] != '-' : !IsDigit(static_cast<unsigned char>(number[i]))) return false;
  }
  return true;
}

PhoneKey::PhoneKey(std::string_view number) {
  char digits[kKeyDigits] = {};
  const std::size_t n = KeyDigits(reinterpret_cast<const unsigned char*>(number.data()), number.size(), digits);
  digits_.assign(digits, n);
  if (n == kKeyDigits) {
    hostForm_ = digits_.substr(0, 3) + "-" + digits_.substr(3, 3) + "-" + digits_.substr(6, 4);
    std::memcpy(&hostLow_, hostForm_.data(), 8);
    std::memcpy(&hostHigh_, hostForm_.data() + 8, 4);
    hasHostForm_ = true;
  }
}

bool PhoneKey::Matches(std::string_view number) const {
  return !digits_.empty() && PhoneKey(number).digits_ == digits_;
}

bool PhoneKey::MatchesOtherField(const unsigned char* chars, std::size_t n) const {
  if (digits_.empty()) return false;
  char digits[kKeyDigits] = {};
  const std::size_t count = KeyDigits(chars, n, digits);
  return count == digits_.size() && std::memcmp(digits, digits_.data(), count) == 0;
}

}  // namespace vtvr
