#pragma once
// Whole lines of a reader's buffer passed in bulk: a scan that can tell
// from a line's first 16 bytes that it wants nothing of it passes such
// lines without taking them one by one (BufferedReader::Pass), and takes
// only the others through the reader's line path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtvr {

// The bytes of a line's start a judge is given.
inline constexpr std::size_t kLineWindow = 16;

// How many of the first bytes of `bytes` (which begin at the start of a
// line) are whole lines, line ends included, that `passes` passes: it is
// given the first 16 bytes of each line (which may run past the line's end)
// and returns true for a line the scan wants nothing of. The count ends at
// the first line it does not pass, a line that the bytes do not hold 16
// bytes of, the line a Ctrl-Z (the end of the text) is in, and a line that
// ends in a CR as the last byte (an LF may follow in the next read). Lines
// end as the reader ends them: CR LF, LF or CR.
template <class Judge>
std::size_t PassWholeLines(std::string_view bytes, const Judge& passes) {
  constexpr unsigned char kCtrlZ = 0x1A;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n < kLineWindow || p[0] == kCtrlZ || !passes(p)) return 0;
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
  constexpr std::size_t kStep = 4 * kLineWindow;
  for (; i + kStep + kLineWindow - 1 <= n; i += kStep) {
    std::uint64_t bits = starts(i) | starts(i + 16) << 16 | starts(i + 32) << 32 | starts(i + 48) << 48;
    const std::uint64_t z = ends(i) | ends(i + 16) << 16 | ends(i + 32) << 32 | ends(i + 48) << 48;
    // No line after a Ctrl-Z counts.
    if (z != 0) bits &= ~std::uint64_t{0} >> (63 - __builtin_ctzll(z));
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t start = i + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (!passes(p + start)) return start;
      last = start;
    }
    if (z != 0) return last;
  }
#endif
  for (; i < n; ++i) {
    if (p[i - 1] == '\n' || (p[i - 1] == '\r' && p[i] != '\n')) {
      if (i + kLineWindow > n || !passes(p + i)) return i;
      last = i;
    }
    if (p[i] == kCtrlZ) return last;
  }
  // After a CR at the end an LF may follow in the next read.
  return p[n - 1] == '\n' ? n : last;
}

}  // namespace vtvr
