#pragma once
// The system's random source (access codes and other secrets). An interface
// so that tests draw known numbers.
#include <cstdint>

namespace vtvr {

// The system's random source (secrets such as the access code).
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, bound); bound > 0.
  virtual std::uint32_t Uniform(std::uint32_t bound) = 0;
};

}  // namespace vtvr
