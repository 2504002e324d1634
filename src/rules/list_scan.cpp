#include "rules/list_scan.h"

#include "platform/buffered_reader.h"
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
// The bytes judged at a line's start: the compared ones and the line's end
// when it comes within them.
constexpr std::size_t kWindow = 16;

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
  while (length < kWindow && line[length] != kCr && line[length] != kLf && line[length] != kCtrlZ) ++length;
  if (length < kWindow && line[length] == kCtrlZ) return false;
  return !MatchesAny(std::string_view(reinterpret_cast<const char*>(line), length), all_);
#endif
}

std::size_t NumberLineFilter::Pass(std::string_view bytes) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n < kWindow || p[0] == kCtrlZ || !Passes(p)) return 0;
  std::size_t last = 0;  // the start of the line the search is in
  std::size_t i = 1;
#if defined(__SSE2__)
  // A line starts after an LF, and after a CR that no LF follows; a
  // Ctrl-Z ends the file. Bits of the 16 bytes at p + at.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  auto starts = [&](std::size_t at) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 1));
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(before, lf), _mm_andnot_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr))))));
  };
  auto ends = [&](std::size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, eof))));
  };
  // 64 bytes a step, each holding the 16 bytes of every line that starts
  // in it.
  constexpr std::size_t kStep = 4 * kWindow;
  for (; i + kStep + kWindow - 1 <= n; i += kStep) {
    std::uint64_t bits = starts(i) | starts(i + 16) << 16 | starts(i + 32) << 32 | starts(i + 48) << 48;
    const std::uint64_t z = ends(i) | ends(i + 16) << 16 | ends(i + 32) << 32 | ends(i + 48) << 48;
    // No line after a Ctrl-Z counts.
    if (z != 0) bits &= ~std::uint64_t{0} >> (63 - __builtin_ctzll(z));
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t start = i + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (!Passes(p + start)) return start;
      last = start;
    }
    if (z != 0) return last;
  }
#endif
  for (; i < n; ++i) {
    if (p[i - 1] == kLf || (p[i - 1] == kCr && p[i] != kLf)) {
      if (i + kWindow > n || !Passes(p + i)) return i;
      last = i;
    }
    if (p[i] == kCtrlZ) return last;
  }
  // After a CR at the end an LF may follow in the next read.
  return p[n - 1] == kLf ? n : last;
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
