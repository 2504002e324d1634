#include "rules/phone_number.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::size_t kLocalDigits = 7;
constexpr std::size_t kAreaDigits = 3;

// A three-digit own area code, or nothing.
std::string AreaCodeOrNothing(std::string_view areaCode) {
  if (areaCode.size() != kAreaDigits) return {};
  for (char c : areaCode) {
    if (!IsDigit(static_cast<unsigned char>(c))) return {};
  }
  return std::string(areaCode);
}

// The key's digits of a field or number, the area code in front of seven.
std::size_t KeyDigitsInArea(const unsigned char* chars, std::size_t n, const std::string& areaCode, char* out) {
  char digits[kKeyDigits] = {};
  const std::size_t count = KeyDigits(chars, n, digits);
  if (count == kLocalDigits && !areaCode.empty()) {
    std::memcpy(out, areaCode.data(), kAreaDigits);
    std::memcpy(out + kAreaDigits, digits, kLocalDigits);
    return kKeyDigits;
  }
  std::memcpy(out, digits, count);
  return count;
}

// Three digits of a code that reaches a line: [2-9] and two more, not N11.
bool IsLineCode(std::string_view code) {
  if (code.size() != 3 || code[0] < '2' || code[0] > '9') return false;
  if (!IsDigit(static_cast<unsigned char>(code[1])) || !IsDigit(static_cast<unsigned char>(code[2]))) return false;
  return !(code[1] == '1' && code[2] == '1');
}

}  // namespace

std::string LineNumber(std::string_view number, std::string_view ownAreaCode) {
  const PhoneKey key(number, ownAreaCode);
  if (key.digits().size() != kKeyDigits) return {};
  const std::string& d = key.digits();
  return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6, 4);
}

bool IsDialableLineNumber(std::string_view hostForm) {
  return IsHostFormNumber(hostForm) && IsLineCode(hostForm.substr(0, 3)) && IsLineCode(hostForm.substr(4, 3));
}

bool IsHostFormNumber(std::string_view number) {
  if (number.size() != kHostFormLength) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    const bool dash = i == 3 || i == 7;
    if (dash ? number[i] != '-' : !IsDigit(static_cast<unsigned char>(number[i]))) return false;
  }
  return true;
}

PhoneKey::PhoneKey(std::string_view number, std::string_view ownAreaCode) : areaCode_(AreaCodeOrNothing(ownAreaCode)) {
  char digits[kKeyDigits] = {};
  const std::size_t n =
      KeyDigitsInArea(reinterpret_cast<const unsigned char*>(number.data()), number.size(), areaCode_, digits);
  digits_.assign(digits, n);
  if (n == kKeyDigits) {
    const std::string hostForm = digits_.substr(0, 3) + "-" + digits_.substr(3, 3) + "-" + digits_.substr(6, 4);
    std::memcpy(&hostLow_, hostForm.data(), sizeof hostLow_);
    std::memcpy(&hostHigh_, hostForm.data() + sizeof hostLow_, sizeof hostHigh_);
    hasHostForm_ = true;
  }
}

namespace {

constexpr std::size_t kEntrySize = 13;  // an index entry: length byte, 12 characters

#if defined(__SSE2__)
constexpr std::size_t kGroupEntries = 16;   // 208 bytes, 13 loads of 16
constexpr std::size_t kBlockEntries = 256;  // passed whole, or looked at entry by entry
constexpr std::size_t kGroupBytes = kGroupEntries * kEntrySize;

// For each byte of a group of entries in the host's form: the least value
// it may have and how far above that (length 12; '0' to '9'; a dash).
struct HostFormBytes {
  alignas(16) unsigned char least[kGroupBytes];
  alignas(16) unsigned char span[kGroupBytes];
};

constexpr HostFormBytes MakeHostFormBytes() {
  HostFormBytes b{};
  for (std::size_t i = 0; i < kGroupBytes; ++i) {
    const std::size_t at = i % kEntrySize;
    const bool dash = at == 4 || at == 8;  // after the third and sixth character
    b.least[i] = at == 0 ? static_cast<unsigned char>(kHostFormLength) : dash ? '-' : '0';
    b.span[i] = at == 0 || dash ? 0 : 9;
  }
  return b;
}

constexpr HostFormBytes kHostFormBytes = MakeHostFormBytes();

// Every entry of `groups` groups of 16 is 12 characters in the host's form:
// each byte less its least value, saturated at its span, leaves nothing.
bool AllInHostForm(const unsigned char* entries, std::size_t groups) {
  __m128i off = _mm_setzero_si128();
  for (std::size_t g = 0; g < groups; ++g, entries += kGroupBytes) {
    for (std::size_t i = 0; i < kGroupBytes; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
      const __m128i least = _mm_load_si128(reinterpret_cast<const __m128i*>(kHostFormBytes.least + i));
      const __m128i span = _mm_load_si128(reinterpret_cast<const __m128i*>(kHostFormBytes.span + i));
      off = _mm_or_si128(off, _mm_subs_epu8(_mm_sub_epi8(v, least), span));
    }
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(off, _mm_setzero_si128())) == 0xFFFF;
}
#endif

}  // namespace

std::size_t PhoneKey::FindEntry(const unsigned char* entries, std::size_t count) const {
  std::size_t i = 0;
#if defined(__SSE2__)
  // An entry in the host's form has the key only when it is the key's host
  // form itself, so a block of such entries none of which ends in the key's
  // last four characters is passed whole; any other block is looked at
  // entry by entry.
  for (; i + kBlockEntries <= count; i += kBlockEntries) {
    const unsigned char* block = entries + i * kEntrySize;
    // The least difference from the key's last four, in four independent
    // chains: 0 when one entry has them.
    std::uint32_t l0 = ~0u, l1 = ~0u, l2 = ~0u, l3 = ~0u;
    if (hasHostForm_) {
      const std::uint32_t high = hostHigh_;
      const unsigned char* last = block + 1 + sizeof hostLow_;
      for (std::size_t k = 0; k < kBlockEntries; k += 4, last += 4 * kEntrySize) {
        std::uint32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
        std::memcpy(&w0, last, sizeof w0);
        std::memcpy(&w1, last + kEntrySize, sizeof w1);
        std::memcpy(&w2, last + 2 * kEntrySize, sizeof w2);
        std::memcpy(&w3, last + 3 * kEntrySize, sizeof w3);
        l0 = std::min(l0, w0 ^ high);
        l1 = std::min(l1, w1 ^ high);
        l2 = std::min(l2, w2 ^ high);
        l3 = std::min(l3, w3 ^ high);
      }
    }
    const bool candidate = std::min(std::min(l0, l1), std::min(l2, l3)) == 0;
    if (!candidate && AllInHostForm(block, kBlockEntries / kGroupEntries)) continue;
    for (std::size_t k = 0; k < kBlockEntries; ++k) {
      if (MatchesField(block + k * kEntrySize, kHostFormLength)) return i + k;
    }
  }
#endif
  for (; i < count; ++i) {
    if (MatchesField(entries + i * kEntrySize, kHostFormLength)) return i;
  }
  return count;
}

bool PhoneKey::MatchesOtherField(const unsigned char* chars, std::size_t n) const {
  if (digits_.empty()) return false;
  char digits[kKeyDigits] = {};
  const std::size_t count = KeyDigitsInArea(chars, n, areaCode_, digits);
  return count == digits_.size() && std::memcmp(digits, digits_.data(), count) == 0;
}

}  // namespace vtvr
