#include "rules/list_scan.h"

#include "platform/buffered_reader.h"
#include "rules/line_pass.h"
#include "rules/long_distance.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtvr {

namespace {

constexpr unsigned char kCr = '\r';
constexpr unsigned char kLf = '\n';
constexpr unsigned char kCtrlZ = 0x1A;
// The characters of a number a pattern is compared over.
constexpr std::size_t kCompared = 12;

// A character that ends a line or is a wildcard of a pattern.
constexpr bool IsSpecial(unsigned char c) { return c == '?' || c == '*' || c == kCr || c == kLf || c == kCtrlZ; }
constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = IsSpecial(static_cast<unsigned char>(c));
  return table;
}();

}  // namespace

bool MatchesAny(std::string_view pattern, const std::vector<std::string>& numbers) {
  for (const std::string& n : numbers) {
    if (MatchNumberPattern(pattern, n)) return true;
  }
  return false;
}

NumberLineFilter::NumberLineFilter(const std::vector<std::string>& numbers) : all_(numbers) {
  for (const std::string& n : numbers) {
    Number number;
    number.length = static_cast<unsigned>(n.size() < kCompared ? n.size() : kCompared);
    for (unsigned i = 0; i < number.length; ++i) {
      number.chars[i] = n[i];
      if (n[i] == ' ') number.blanks |= 1u << i;
    }
    number.compared = (1u << number.length) - 1u;
    numbers_.push_back(number);
  }
}

// The line at `line` (16 bytes readable) matches none of the numbers and
// does not end in a Ctrl-Z within them. The same answer as MatchNumberPattern
// on the line: position by position over the number's length, "?" any
// character, "*" the rest, a position past the line's end a blank.
[[gnu::always_inline]] inline bool NumberLineFilter::Passes(const unsigned char* line) const {
#if defined(__SSE2__)
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  // Nearly every line differs from every number first in a plain
  // character: the compare stops there without a match. (Had the line
  // ended before it, at a line end the number has too, the line would
  // not match either.)
  const Number* number = numbers_.data();
  const Number* const end = number + numbers_.size();
  for (; number != end; ++number) {
    const __m128i chars = _mm_load_si128(reinterpret_cast<const __m128i*>(number->chars));
    const unsigned differs = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, chars))) & number->compared;
    if (differs == 0 || kSpecial[line[__builtin_ctz(differs)]]) break;
  }
  if (number == end) return true;
  const __m128i z = _mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(kCtrlZ)));
  const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\n'))), z);
  const unsigned length = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(ends)) | 0x10000u));
  if ((static_cast<unsigned>(_mm_movemask_epi8(z)) >> length) & 1u) return false;
  const unsigned inLine = (1u << length) - 1u;
  const unsigned any = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('?'))));
  const unsigned rest = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('*')))) & inLine;
  for (const Number& n : numbers_) {
    const __m128i chars = _mm_load_si128(reinterpret_cast<const __m128i*>(n.chars));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, chars)));
    // The positions where the compare goes on; the first where it stops
    // decides: a match at the number's end, or at a "*".
    const unsigned goesOn = ((same | any) & inLine) | (n.blanks & ~inLine);
    const unsigned stop = static_cast<unsigned>(__builtin_ctz(~goesOn | (1u << n.length)));
    if (stop >= n.length || ((rest >> stop) & 1u)) return false;
  }
  return true;
#else
  std::size_t length = 0;
  while (length < kLineWindow && line[length] != kCr && line[length] != kLf && line[length] != kCtrlZ) ++length;
  if (length < kLineWindow && line[length] == kCtrlZ) return false;
  return !MatchesAny(std::string_view(reinterpret_cast<const char*>(line), length), all_);
#endif
}

std::size_t NumberLineFilter::Pass(std::string_view bytes) const {
  return PassWholeLines(bytes, [this](const unsigned char* line) { return Passes(line); });
}

bool FirstMatchingLine(BufferedReader& reader, const std::vector<std::string>& numbers,
                       std::size_t maxLineLength, std::string_view (*pattern)(std::string_view),
                       std::string& line) {
  // The filter judges a line as it stands, by its first 12 characters.
  const bool filtered = pattern == nullptr && maxLineLength >= kCompared;
  const NumberLineFilter filter(filtered ? numbers : std::vector<std::string>{});
  std::string_view view;
  for (;;) {
    if (filtered) {
      const std::string_view buffered = reader.Buffered();
      const std::size_t passed = filter.Pass(buffered);
      reader.Pass(passed);
      if (passed != 0 && passed == buffered.size()) continue;
    }
    if (!reader.NextLineView(view)) return false;
    view = view.substr(0, maxLineLength);
    if (MatchesAny(pattern != nullptr ? pattern(view) : view, numbers)) {
      line.assign(view);
      return true;
    }
  }
}

}  // namespace vtvr
