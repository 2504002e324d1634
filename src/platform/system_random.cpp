/*
 * Draws 32 random bits at a time and reduces them to a range, drawing again where the remainder
 * would be uneven.
 */
#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace vtvr {
namespace {

std::uint32_t Draw() {
  std::uint32_t v = 0;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  std::size_t got = 0;
  while (got < sizeof v) {
    const ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // No getrandom (a very old kernel): the library's device source.
      std::random_device rd;
      return static_cast<std::uint32_t>(rd());
    }
  }
  return v;
}

}  // namespace

std::uint32_t SystemRandom::Uniform(std::uint32_t bound) {
  if (bound <= 1) return 0;
  // Unsigned negation gives 2^32 - bound. For bound 10 that is 4294967286, and mod 10 it leaves 6:
  // draws 0 to 5 are thrown away and each digit keeps 429496729 draws.
  const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
  for (;;) {
    const std::uint32_t r = Draw();
    if (r >= threshold) return r % bound;
  }
}

}  // namespace vtvr
