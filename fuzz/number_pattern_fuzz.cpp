// The number patterns and exchange entries of the phone lists, checked
// against the rules as written for them: "?" one character, "*" the rest,
// a position beyond the pattern a blank, only 12 characters of the number;
// entry forms pattern, exchange, exchange range, area and exchange range,
// prefix, tried in that order on the line's first word.
#include "fuzz_support.h"
#include "rules/long_distance.h"

#include <cstdint>
#include <string>

namespace {

bool ReferencePattern(std::string_view pattern, std::string_view number) {
  if (number.size() > 12) number = number.substr(0, 12);
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    if (p == number[i] || p == '?') continue;
    return p == '*';
  }
  return true;
}

std::string_view Chars(std::string_view s, std::size_t from1, std::size_t count) {
  if (from1 - 1 >= s.size()) return {};
  return s.substr(from1 - 1, count);
}

bool ReferenceEntry(std::string_view line, std::string_view number, std::string_view areaCode) {
  const std::size_t start = line.find_first_not_of(" ;");
  if (start == std::string_view::npos) return false;
  const std::size_t end = line.find_first_of(" ;", start);
  const std::string_view entry = line.substr(start, end == std::string_view::npos ? end : end - start);
  if (entry.size() == 12 || entry.find('*') != std::string_view::npos) return ReferencePattern(entry, number);
  const std::string_view exchange = Chars(number, 5, 3);
  if (entry.size() == 3) return exchange == entry && !areaCode.empty() && number.substr(0, areaCode.size()) == areaCode;
  if (entry.size() >= 4 && entry[3] == ':') return Chars(entry, 1, 3) <= exchange && exchange <= Chars(entry, 5, 3);
  if (entry.size() >= 8 && entry[7] == ':') {
    return Chars(number, 1, 3) == Chars(entry, 1, 3) && Chars(entry, 5, 3) <= exchange &&
           exchange <= Chars(entry, 9, 3);
  }
  return number.substr(0, entry.size()) == entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const std::string number = TakeField(in, 16);
  const std::string areaCode = TakeField(in, 3);
  const std::string pattern = in.ConsumeRemainingBytesAsString();

  FUZZ_CHECK(MatchNumberPattern(pattern, number) == ReferencePattern(pattern, number));
  FUZZ_CHECK(MatchNumberPattern(number, number));
  if (number.empty() || number[0] != '*') FUZZ_CHECK(MatchNumberPattern("*", number));
  FUZZ_CHECK(MatchNumberPattern("????????????", number));
  FUZZ_CHECK(MatchExchangeEntry(pattern, number, areaCode) == ReferenceEntry(pattern, number, areaCode));
  const std::string_view word = FirstEntryWord(pattern);
  FUZZ_CHECK(word.find_first_of(" ;") == std::string_view::npos);
  FUZZ_CHECK(MatchExchangeEntry(word, number, areaCode) == MatchExchangeEntry(pattern, number, areaCode));
  return 0;
}
