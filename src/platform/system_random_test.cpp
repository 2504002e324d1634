#include "platform/system_random.h"

#include <array>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(SystemRandomTest, StaysInRangeAndReachesEveryValue) {
  SystemRandom r;
  EXPECT_EQ(r.Uniform(1), 0u);
  std::array<int, 10> seen{};
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t v = r.Uniform(10);
    ASSERT_LT(v, 10u);
    ++seen[v];
  }
  // Each digit expected 200 times; far below 100 would mean a broken draw.
  for (int n : seen) EXPECT_GT(n, 100);
  // A bound near the top of the range still stays inside it.
  for (int i = 0; i < 100; ++i) EXPECT_LT(r.Uniform(0x80000001u), 0x80000001u);
}

}  // namespace
}  // namespace vtvr
