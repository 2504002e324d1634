#pragma once
// Phone numbers as the door judges them: the host's form AAA-EEE-NNNN, and
// the digits that tell which line a number reaches, whatever its spelling.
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
  bool Matches(std::string_view number) const;
  // The same for a length-prefixed text in place (a length byte, then at
  // most `capacity` characters), such as a user record's Phone field or an
  // index entry. A field in the host's form is compared as it stands.
  bool MatchesField(const unsigned char* field, std::size_t capacity) const {
    const std::size_t n = field[0] < capacity ? field[0] : capacity;
    // Nearly every stored number has the host's form: its ten other
    // positions are then the key's digits exactly when the text equals the
    // key in that form, so no digits need picking out (two word compares,
    // as the index is scanned entry by entry).
    if (hasHostForm_ && n == 12) {
      std::uint64_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, field + 1, 8);
      std::memcpy(&high, field + 9, 4);
      if (low == hostLow_ && high == hostHigh_) return true;
      // Dashes in place and digits elsewhere: the host's form, and another
      // number. With the dashes in place but fewer digits, only seven digits
      // of the own area can still be the key's line.
      if (field[4] == '-' && field[8] == '-' && (areaCode_.empty() || IsHostFormDigits(field + 1))) return false;
    }
    return MatchesOtherField(field + 1, n);
  }

  friend bool operator==(const PhoneKey& a, const PhoneKey& b) { return a.digits_ == b.digits_; }

 private:
  bool MatchesOtherField(const unsigned char* chars, std::size_t n) const;
  // The 12 characters have digits wherever the host's form has them.
  static bool IsHostFormDigits(const unsigned char* chars) {
    for (std::size_t i = 0; i < 12; ++i) {
      if (i != 3 && i != 7 && (chars[i] < '0' || chars[i] > '9')) return false;
    }
    return true;
  }

  std::string digits_;
  std::string areaCode_;  // the own area code of three digits, else empty
  std::string hostForm_;  // the key of 10 digits in the host's form, else empty
  std::uint64_t hostLow_ = 0;   // its first 8 characters, as one word
  std::uint32_t hostHigh_ = 0;  // its last 4
  bool hasHostForm_ = false;
};

}  // namespace vtvr
