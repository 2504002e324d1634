#include "rules/long_distance.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

struct PatternCase {
  const char* pattern;
  const char* number;
  bool match;
};

TEST(MatchNumberPattern, PositionByPosition) {
  const PatternCase cases[] = {
      {"200-234-5678", "200-234-5678", true},
      {"200-234-5678", "200-234-5679", false},
      {"200-234-56*", "200-234-5600", true},
      {"200-234-56*", "200-234-5699", true},
      {"200-234-56*", "200-234-5700", false},
      {"200-234-56?8", "200-234-5608", true},
      {"200-234-56?8", "200-234-5698", true},
      {"200-234-56?8", "200-234-5609", false},
      {"*", "999-999-9999", true},
      // Text after a full number is not compared.
      {"200-234-5678 John, secret", "200-234-5678", true},
      // A position beyond the pattern's end is a blank: it matches no digit.
      {"200-234-567", "200-234-5678", false},
      {"", "200-234-5678", false},
      // Only the number's first 12 characters take part.
      {"200-234-5678", "200-234-5678 extra", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchNumberPattern(c.pattern, c.number), c.match)
        << "pattern '" << c.pattern << "' number '" << c.number << "'";
  }
}

struct EntryCase {
  const char* line;
  const char* number;
  bool match;
};

TEST(MatchExchangeEntry, EveryFormWithLocalAreaCode200) {
  const EntryCase cases[] = {
      // exchange: needs the local area code
      {"234", "200-234-5678", true},
      {"234", "300-234-5678", false},
      {"234", "200-235-5678", false},
      {"234 ; downtown", "200-234-5678", true},
      {"234;downtown", "200-234-5678", true},
      {"  234", "200-234-5678", true},
      // exchange range: area code not looked at, ends included
      {"234:240", "200-236-0000", true},
      {"234:240", "300-236-0000", true},
      {"234:240", "200-234-0000", true},
      {"234:240", "200-240-0000", true},
      {"234:240", "200-241-0000", false},
      {"234:240", "200-233-9999", false},
      // area and exchange range
      {"200-234:240", "200-240-9999", true},
      {"200-234:240", "200-234-0000", true},
      {"200-234:240", "300-236-0000", false},
      {"200-234:240", "200-241-0000", false},
      // pattern: 12 characters or a "*"
      {"200-234-56*", "200-234-5650", true},
      {"200-234-56*", "200-235-5650", false},
      {"200-234-5678", "200-234-5678", true},
      {"200-234-5678", "200-234-5679", false},
      {"200-234-56?8", "200-234-5698", true},
      // prefix
      {"200-", "200-999-0000", true},
      {"200-", "201-999-0000", false},
      {"200-234", "200-234-0001", true},
      {"200-234", "200-235-0001", false},
      // nothing to match
      {"", "200-234-5678", false},
      {"   ;  ", "200-234-5678", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchExchangeEntry(c.line, c.number, "200"), c.match)
        << "line '" << c.line << "' number '" << c.number << "'";
  }
}

}  // namespace
}  // namespace vtvr
