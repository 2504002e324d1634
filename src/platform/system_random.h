#pragma once
// Random numbers from the kernel's generator, for secrets: an access code
// must not be guessable from the time of the call.
#include "platform/random.h"

namespace vtvr {

class SystemRandom : public RandomSource {
 public:
  // Uniform without modulo bias (draws below 2^32 mod bound are redrawn).
  std::uint32_t Uniform(std::uint32_t bound) override;
};

}  // namespace vtvr
