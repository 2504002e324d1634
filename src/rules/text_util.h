#pragma once
// Small text helpers shared by the rules: a word or a slice of a list line,
// cut the way the phone lists and the exchange file read them.
#include <string_view>

namespace vtvr::rules_detail {

// Up to `count` characters from `pos` (0-based); empty past the end.
inline std::string_view Mid(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos >= s.size()) return {};
  return s.substr(pos, count);
}

// The n-th word (1-based) of `s`, words separated by any of `delimiters`;
// leading delimiters are skipped, empty when there are fewer words.
inline std::string_view ExtractWord(std::string_view s, int n, std::string_view delimiters) {
  std::size_t pos = 0;
  for (int word = 1;; ++word) {
    pos = s.find_first_not_of(delimiters, pos);
    if (pos == std::string_view::npos) return {};
    std::size_t end = s.find_first_of(delimiters, pos);
    if (end == std::string_view::npos) end = s.size();
    if (word == n) return s.substr(pos, end - pos);
    pos = end;
  }
}

}  // namespace vtvr::rules_detail
