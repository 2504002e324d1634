#pragma once
// What whole-door tests look for in a run: a text in the output, the level
// the door file holds afterwards, and the texts and INI lines they share.
#include "support/node_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace vtvr::test {

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How often a text stands in the output, counting runs that do not overlap.
inline std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string_view::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

// The security level (line 15) of the node's door file, "" when it is short.
inline std::string DoorFileLevel(const NodeFixture& n) {
  const std::vector<std::string> lines = n.ReadLines("VTDOORS.DAT");
  return lines.size() >= 15 ? lines[14] : std::string();
}

// Exchanges 234 and 236 of the node's own area are local.
inline constexpr std::string_view kLocalExchanges = "[LocalExchanges]\r\n234\r\n236\r\n";
inline constexpr std::string_view kValidatedText = "You are validated to level";
// Escape guard of the fake modem in the tests that are not about it (S12,
// in 1/50 s); the door's GuardTime is set to match.
inline constexpr int kShortS12 = 10;
inline constexpr std::string_view kDuplicateText = "That number is already in use.";

}  // namespace vtvr::test
