#pragma once
// Phone numbers as the door judges them: the host's form AAA-EEE-NNNN, and
// the digits that tell which line a number reaches, whatever its spelling.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vtvr {

// True for a number of the host's form: 12 characters, digits with a dash
// after the third and the sixth.
bool IsHostFormNumber(std::string_view number);

// The number in the host's form AAA-EEE-NNNN of the line it reaches: the
// ten digits of its key (PhoneKey, with the own area code in front of seven
// digits). Empty when the key has not ten digits.
std::string LineNumber(std::string_view number, std::string_view ownAreaCode);

// True for a number in the host's form that reaches a subscriber's line of
// the North American plan: an area code and an exchange of a digit 2 to 9
// and two more digits, neither a service code (N11: 211 ... 911). Anything
// else (911, 411, an operator's 0, an area code of 1xx) is never dialled.
bool IsDialableLineNumber(std::string_view hostForm);

// The digits that tell the line a number reaches: those of its first 14
// characters (what a dial string is made from), of which the first 10
// count (digits after the tenth are dialled into a call that is already
// through); a 1 in front of ten more digits is the long-distance prefix and
// does not count. "200-236-1234", "200.236.1234 x1", "(200) 236-1234" and
// "1-200-236-1234" have one key. Given the own area code (three digits), a
// number of seven digits, which a modem dials in the own area, has the area
// code in front: with area code 200, "236-1234" is "200-236-1234" too, for
// the key and for every number or field it is compared with. A number
// without digits has an empty key, which matches none.
class PhoneKey {
 public:
  PhoneKey() = default;
  explicit PhoneKey(std::string_view number, std::string_view ownAreaCode = {});

  bool empty() const { return digits_.empty(); }
  const std::string& digits() const { return digits_; }
  // `number` has this key (and the key is not empty).
  bool Matches(std::string_view number) const {
    return MatchesChars(reinterpret_cast<const unsigned char*>(number.data()), number.size());
  }
  // The same for a length-prefixed text in place (a length byte, then at
  // most `capacity` characters), such as a user record's Phone field or an
  // index entry.
  bool MatchesField(const unsigned char* field, std::size_t capacity) const {
    if (field[0] == kHostFormSize && capacity >= kHostFormSize) return MatchesTwelve(field + 1);
    return MatchesChars(field + 1, field[0] < capacity ? field[0] : capacity);
  }
  // The first of `count` entries in the index's form (13 bytes each: a
  // length byte and at most 12 characters) that MatchesField(entry, 12),
  // or `count` when none does. Whole runs of entries in the host's form
  // that cannot be the key are passed many at a time.
  std::size_t FindEntry(const unsigned char* entries, std::size_t count) const;
  // The same for `n` characters as they stand. Nearly every stored number
  // has the host's form, and such a text has the key exactly when it equals
  // the key in that form (its ten digits are its key, whatever the area
  // code): two word compares, and a word test of its form when they differ.
  // Only a text of another form has its digits picked out.
  bool MatchesChars(const unsigned char* chars, std::size_t n) const {
    return n == kHostFormSize ? MatchesTwelve(chars) : MatchesOtherField(chars, n);
  }

  // The 12 characters have the host's form AAA-EEE-NNNN.
  static bool IsHostFormChars(const unsigned char* chars) {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, chars, sizeof low);
    std::memcpy(&high, chars + sizeof low, sizeof high);
    return IsHostForm(low, high);
  }

  friend bool operator==(const PhoneKey& a, const PhoneKey& b) { return a.digits_ == b.digits_; }

 private:
  static constexpr std::size_t kHostFormSize = 12;
  bool MatchesTwelve(const unsigned char* chars) const {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, chars, sizeof low);
    std::memcpy(&high, chars + sizeof low, sizeof high);
    if (((low ^ hostLow_) | (high ^ hostHigh_)) == 0) return hasHostForm_;
    if (IsHostForm(low, high)) return false;
    return MatchesOtherField(chars, kHostFormSize);
  }
  // The 12 characters, as two words, are digits with a dash after the third
  // and the sixth. A byte is a digit when its high half is 3 and adding 6
  // keeps it so (0x30..0x39); no addition carries into the next byte.
  static bool IsHostForm(std::uint64_t low, std::uint32_t high) {
    constexpr std::uint64_t kLowMask = 0xFFF0F0F0FFF0F0F0ull;     // bytes 0..7, dashes at 3 and 7
    constexpr std::uint64_t kLowPattern = 0x2D3030302D303030ull;
    constexpr std::uint64_t kLowAdd = 0x0006060600060606ull;
    constexpr std::uint64_t kLowDigits = 0x00F0F0F000F0F0F0ull;
    constexpr std::uint64_t kLowDigitPattern = 0x0030303000303030ull;
    constexpr std::uint32_t kHighMask = 0xF0F0F0F0u;
    constexpr std::uint32_t kHighPattern = 0x30303030u;
    constexpr std::uint32_t kHighAdd = 0x06060606u;
    static_assert(std::endian::native == std::endian::little, "the masks take the first character as the low byte");
    // One test of all four conditions; when the first fails the second's
    // sum may carry, but the result is false either way.
    return (((low & kLowMask) ^ kLowPattern) | (((low + kLowAdd) & kLowDigits) ^ kLowDigitPattern) |
            ((high & kHighMask) ^ kHighPattern) | (((high + kHighAdd) & kHighMask) ^ kHighPattern)) == 0;
  }
  bool MatchesOtherField(const unsigned char* chars, std::size_t n) const;

  std::string digits_;
  std::string areaCode_;  // the own area code of three digits, else empty
  // The key of 10 digits in the host's form: its first 8 characters as one
  // word, its last 4 as another.
  std::uint64_t hostLow_ = 0;
  std::uint32_t hostHigh_ = 0;
  bool hasHostForm_ = false;
};

}  // namespace vtvr
