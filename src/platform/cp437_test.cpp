#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(Cp437Test, GlyphsOfTheScreen) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0xFE, 0x25A0}, {0xCD, 0x2550}, {0xBA, 0x2551}, {0xC9, 0x2554}, {0xBB, 0x2557},
      {0xC4, 0x2500}, {0xB3, 0x2502}, {0xDA, 0x250C}, {0xB0, 0x2591}, {0xB1, 0x2592},
      {0xB2, 0x2593}, {0xDB, 0x2588}, {0xDC, 0x2584}, {0xDF, 0x2580}, {0x81, 0x00FC},
      {0xE1, 0x00DF}, {0x9C, 0x00A3}, {0x01, 0x263A}, {0x1B, 0x2190}, {0x7F, 0x2302},
      {'A', 'A'},     {' ', ' '},     {0x00, ' '},    {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode);
  }
}

TEST(Cp437Test, TextBothWays) {
  EXPECT_EQ(Cp437ToUtf8("\xFE Caller\xCD\r\n"), "\u25A0 Caller\u2550\r\n");
  EXPECT_EQ(Cp437ToUtf8("\x1b[0m"), "\u2190[0m");  // never an escape on output
  EXPECT_EQ(Utf8ToCp437("\u25A0 \u00FCber \u2550\r\n"), "\xFE \x81" "ber \xCD\r\n");
  EXPECT_EQ(Utf8ToCp437("\u263A"), "\x01");
  EXPECT_EQ(Utf8ToCp437("\u20AC x"), "? x");   // no euro sign in CP437
  EXPECT_EQ(Utf8ToCp437("a\xC3"), "a?");       // cut short
  EXPECT_EQ(Utf8ToCp437("\x80z"), "?z");       // a stray continuation byte

  // Every byte but the kept controls and NUL survives the round trip.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << b;
  }
}

}  // namespace
}  // namespace vtvr
