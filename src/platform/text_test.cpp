#include "platform/text.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(WithoutControlBytesTest, LeavesOutWhatATerminalWouldActOn) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"ADA CALLER", "ADA CALLER"},
      {"Al\x01ice\r\n\x1B[2J\x7F\xFF", "Alice[2J"},
      // C1 controls in UTF-8 form: CSI, OSC ... ST, the range's both ends.
      {"ADA \xC2\x9B" "8m CALLER", "ADA 8m CALLER"},
      {"\xC2\x9D" "0;t\xC2\x9C", "0;t"},
      {"\xC2\x80x\xC2\x9F", "x"},
      // CP437 letters in that range stay, alone and after 0xC2 (a box piece).
      {"\x80\x81\x9F", "\x80\x81\x9F"},
      {"\xC2\xA0\xC2" "A\xC2", "\xC2\xA0\xC2" "A\xC2"},
      // A control byte after 0xC2 goes alone; the 0xC2 stays.
      {"\xC2\x1B", "\xC2"},
      // Nor does a pair form out of what is left: a control byte between
      // the two, or a pair inside a pair.
      {"ADA \xC2\x01\x9B" "8m", "ADA 8m"},
      {"\xC2\xC2\x9B\x9B" "2J", "2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutControlBytes(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vtvr
