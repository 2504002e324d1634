#include "rules/long_distance.h"

#include "rules/text_util.h"

namespace vtvr {

using rules_detail::Mid;

bool MatchNumberPattern(std::string_view pattern, std::string_view number) {
  number = number.substr(0, number.size() < 12 ? number.size() : 12);
  for (std::size_t i = 0; i < number.size(); ++i) {
    char p = i < pattern.size() ? pattern[i] : ' ';
    if (p != number[i] && p != '?') return p == '*';
  }
  return true;
}

std::string_view FirstEntryWord(std::string_view line) {
  return rules_detail::ExtractWord(line, 1, " ;");
}

bool MatchExchangeEntry(std::string_view line, std::string_view number,
                        std::string_view localAreaCode) {
  std::string_view entry = FirstEntryWord(line);
  if (entry.size() == 12 || entry.find('*') != std::string_view::npos) {
    return MatchNumberPattern(entry, number);
  }
  std::string_view exchange = Mid(number, 4, 3);
  if (entry.size() == 3) {
    return exchange == entry && !localAreaCode.empty() && number.starts_with(localAreaCode);
  }
  if (entry.size() >= 4 && entry[3] == ':') {
    return Mid(entry, 0, 3) <= exchange && exchange <= Mid(entry, 4, 3);
  }
  if (entry.size() >= 8 && entry[7] == ':') {
    return Mid(number, 0, 3) == Mid(entry, 0, 3) && Mid(entry, 4, 3) <= exchange &&
           exchange <= Mid(entry, 8, 3);
  }
  return !entry.empty() && number.starts_with(entry);
}

}  // namespace vtvr
