#include "rules/list_scan.h"

#include "platform/buffered_reader.h"
#include "rules/long_distance.h"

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
    numbers_.push_back(number);
  }
}

// The line at `line` (16 bytes readable) matches none of the numbers and
// does not end in a Ctrl-Z within them. The same answer as MatchNumberPattern
// on the line: position by position over the number's length, "?" any
// character, "*" the rest, a position past the line's end a blank.
bool NumberLineFilter::Passes(const unsigned char* line) const {
#if defined(__SSE2__)
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const __m128i z = _mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(kCtrlZ)));
  const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\n'))), z);
  const unsigned length = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(ends)) | 0x10000u));
  if ((static_cast<unsigned>(_mm_movemask_epi8(z)) >> length) & 1u) return false;
  const unsigned inLine = (1u << length) - 1u;
  const unsigned any = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('?'))));
  const unsigned rest = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('*')))) & inLine;
  for (const Number& n : numbers_) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.chars));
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
  auto passes = [&](std::size_t start) { return start + kWindow <= n && Passes(p + start); };
  if (!passes(0)) return 0;
  std::size_t last = 0;  // the start of the line the search is in
  std::size_t i = 1;
#if defined(__SSE2__)
  // A line starts after an LF, and after a CR that no LF follows.
  for (; i + kWindow <= n; i += kWindow) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i starts = _mm_or_si128(_mm_cmpeq_epi8(before, lf),
                                        _mm_andnot_si128(_mm_cmpeq_epi8(at, lf), _mm_cmpeq_epi8(before, _mm_set1_epi8('\r'))));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(starts));
    const unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(at, _mm_set1_epi8(static_cast<char>(kCtrlZ)))));
    // A Ctrl-Z ends the file: no line after it counts.
    if (z != 0) bits &= (2u << __builtin_ctz(z)) - 1u;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t start = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (!passes(start)) return start;
      last = start;
    }
    if (z != 0) return last;
  }
#endif
  for (; i < n; ++i) {
    if (p[i - 1] == kLf || (p[i - 1] == kCr && p[i] != kLf)) {
      if (!passes(i)) return i;
      last = i;
    }
    if (p[i] == kCtrlZ) return last;
  }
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
