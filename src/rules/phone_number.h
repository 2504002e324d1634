#pragma once
// Phone numbers as the door judges them: the host's form AAA-EEE-NNNN, and
// the digits that tell which line a number reaches, whatever its spelling.
#include <cstddef>
#include <string>
#include <string_view>

namespace vtvr {

// True for a number of the host's form: 12 characters, digits with a dash
// after the third and the sixth.
bool IsHostFormNumber(std::string_view number);

// The digits that tell the line a number reaches: those of its first 14
// characters (what a dial string is made from), of which the first 10
// count (digits after the tenth are dialled into a call that is already
// through); a 1 in front of ten more digits is the long-distance prefix and
// does not count. "200-236-1234", "200.236.1234 x1", "(200) 236-1234" and
// "1-200-236-1234" have one key. A number without digits has an empty key,
// which matches none.
class PhoneKey {
 public:
  PhoneKey() = default;
  explicit PhoneKey(std::string_view number);

  bool empty() const { return digits_.empty(); }
  const std::string& digits() const { return digits_; }
  // `number` has this key (and the key is not empty).
  bool Matches(std::string_view number) const;
  // The same for a length-prefixed text in place (a length byte, then at
  // most `capacity` characters), such as a user record's Phone field or an
  // index entry. A field in the host's form is compared as it stands.
  bool MatchesField(const unsigned char* field, std::size_t capacity) const;

  friend bool operator==(const PhoneKey& a, const PhoneKey& b) { return a.digits_ == b.digits_; }

 private:
  std::string digits_;
  std::string hostForm_;  // the key of 10 digits in the host's form, else empty
};

}  // namespace vtvr
