#pragma once
// Code page 437, the character set of the local screen and of every text
// the door keeps, to and from UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

// The Unicode character shown for a CP437 byte (0x00 shows as a blank,
// 0x01-0x1F and 0x7F as their display glyphs).
char32_t Cp437ToUnicode(std::uint8_t ch);
// The UTF-8 form of one screen cell.
std::string Cp437GlyphUtf8(std::uint8_t ch);
// Each byte as its glyph; TAB, LF and CR stay themselves.
std::string Cp437ToUtf8(std::string_view text);
// Best effort back: ASCII and control characters as themselves, other
// characters that CP437 holds as its byte, everything else (and malformed
// UTF-8) as "?".
std::string Utf8ToCp437(std::string_view text);

}  // namespace vtvr
