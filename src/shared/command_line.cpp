/*
 * Joins the VTVR variable and the program's arguments into one text and answers questions about
 * the options in it. Has does the searching and records the place of the match, Value cuts the
 * text after that place, and the option functions at the end turn such a value into a number with
 * a fallback of their own. The recorded place is shared, mutable state: each Has overwrites it and
 * Value clears it again, so it is meaningful only directly after Has.
 */
#include "shared/command_line.h"

#include "platform/env.h"
#include "platform/text.h"

#include <algorithm>
#include <limits>

namespace vtvr {

namespace {


int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiUpper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits only, at least one, at most `maxDigits`.
std::optional<std::uint32_t> ParseHex(std::string_view s, std::size_t maxDigits) {
  // The callers allow at most 8 digits of 4 bits each, so the 32-bit value below cannot overflow.
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16u + static_cast<std::uint32_t>(d);
  }
  return value;
}

// An optional sign and decimal digits, within [lo, hi].
std::optional<std::int64_t> ParseDecimal(std::string_view s, std::int64_t lo, std::int64_t hi) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Also catches a sign with no digits after it.
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // One more than `hi` is let through for the sake of the lowest negative number: for 16 bits,
    // "-32768" reaches 32768 here and is in range once negated, while "32768" fails the last
    // check.
    if (value > hi + 1) return std::nullopt;  // keeps the arithmetic in range
  }
  if (negative) value = -value;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// A 16-bit integer: decimal, or hexadecimal after "$" (up to $FFFF).
std::optional<std::int32_t> ParseInteger(std::string_view s) {
  if (!s.empty() && s[0] == '$') {
    auto hex = ParseHex(s.substr(1), 4);
    if (!hex) return std::nullopt;
    // The result is not sign-extended: "$FFFF" gives 65535, beyond the 32767 that the decimal form
    // can reach.
    return static_cast<std::int32_t>(*hex);
  }
  auto dec = ParseDecimal(s, std::numeric_limits<std::int16_t>::min(),
                          std::numeric_limits<std::int16_t>::max());
  if (!dec) return std::nullopt;
  return static_cast<std::int32_t>(*dec);
}

// A 32-bit integer: decimal, or hexadecimal as "$FF", "0xFF" or "FFh".
std::optional<std::int32_t> ParseLong(std::string_view s) {
  std::optional<std::uint32_t> hex;
  // The first form that fits decides, and no other is tried after it. "0x1H" is taken as the 0x
  // form and fails on the H.
  if (!s.empty() && s[0] == '$') {
    hex = ParseHex(s.substr(1), 8);
  } else if (s.size() > 2 && s[0] == '0' && AsciiUpper(s[1]) == 'X') {
    hex = ParseHex(s.substr(2), 8);
  } else if (s.size() > 1 && AsciiUpper(s.back()) == 'H') {
    hex = ParseHex(s.substr(0, s.size() - 1), 8);
  } else {
    auto dec = ParseDecimal(s, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
    if (!dec) return std::nullopt;
    return static_cast<std::int32_t>(*dec);
  }
  if (!hex) return std::nullopt;
  // Eight digits can fill the sign bit, so "$FFFFFFFF" comes out as -1.
  return static_cast<std::int32_t>(*hex);
}

}  // namespace

// Both texts are cut at the same length, which keeps their positions in step; ValueAsTyped depends
// on that.
CommandLine::CommandLine(std::string_view raw)
    : text_(AsciiUpperCased(raw.substr(0, kMaxText))), typed_(raw.substr(0, kMaxText)) {}

CommandLine CommandLine::Build(const std::optional<std::string>& envValue,
                               const std::vector<std::string>& args) {
  std::string raw = envValue.value_or("");
  // Added even when VTVR is unset, so arguments never start at the first position of the text.
  // HelpRequested tells a "?" in VTVR from one in the arguments by this.
  raw += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) raw += ' ';
    raw += args[i];
    if (raw.size() >= kMaxText) break;  // the rest is cut anyway
  }
  return CommandLine(raw);
}

CommandLine CommandLine::Build(Environment& environment, int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) args.emplace_back(argv[i]);
  }
  return Build(environment.Get("VTVR"), args);
}

bool CommandLine::Has(std::string_view name) const {
  std::string key = "-" + AsciiUpperCased(name);
  // Value shortens the key length by the same limit; the two must agree, or a value would start at
  // the wrong place.
  if (key.size() > kMaxKey) key.resize(kMaxKey);
  std::size_t pos = text_.find(key);
  if (pos == std::string::npos) {
    key[0] = '/';
    pos = text_.find(key);
    while (pos != std::string::npos && !IsSlashOption(pos)) pos = text_.find(key, pos + 1);
  }
  // Stored counting from 1, so that a match at the very start is not taken for none.
  lastPosition_ = pos == std::string::npos ? 0 : pos + 1;
  return lastPosition_ != 0;
}

bool CommandLine::IsSlashOption(std::size_t pos) const {
  if (pos > 0 && text_[pos - 1] != ' ') return false;
  // In the last word there is no blank to find, and the minimum turns that into the end of the
  // text.
  const std::size_t end = std::min(text_.find(' ', pos), text_.size());
  if (text_.find('/', pos + 1) < end) return false;
  // The word before it, blanks skipped.
  std::size_t wordEnd = pos;
  while (wordEnd > 0 && text_[wordEnd - 1] == ' ') --wordEnd;
  std::size_t wordStart = wordEnd;
  while (wordStart > 0 && text_[wordStart - 1] != ' ') --wordStart;
  // For "-D /X" this is "-D", so "/X" is a path and no option; for "-P2 /X" it is "-P2" and the
  // option counts.
  const std::string_view before = std::string_view(text_).substr(wordStart, wordEnd - wordStart);
  return !(before == "-D" || before == "/D" || before == "-I" || before == "/I");
}

std::string CommandLine::Value(std::string_view name) const {
  Has(name);
  if (lastPosition_ == 0) return "";
  std::size_t keyLength = 1 + name.size();
  if (keyLength > kMaxKey) keyLength = kMaxKey;
  // In "-X -B9600 -P2" the key "-B" is found at index 3 and stored as 4. The value then starts at
  // 4 - 1 + 2 = 5 and reads "9600 -P2".
  std::size_t start = lastPosition_ - 1 + keyLength;
  lastPosition_ = 0;
  if (start >= text_.size()) return "";
  std::size_t first = text_.find_first_not_of(' ', start);
  if (first == std::string::npos) return "";
  return text_.substr(first);
}

std::string CommandLine::ValueAsTyped(std::string_view name) const {
  // Upper-casing keeps every byte's place, so the value's place in the
  // upper-cased text is its place in the typed one.
  const std::string value = Value(name);
  if (value.empty()) return value;
  // A value always reaches to the end of the text, so its length alone gives its place. For "-d
  // Node7" the value has 5 of 8 characters, and the typed text from index 3 is "Node7".
  return typed_.substr(typed_.size() - value.size());
}

bool HelpRequested(const CommandLine& cmd) {
  return cmd.Has("?") || (!cmd.Text().empty() && cmd.Text()[0] == '?');
}

std::uint8_t ComPortOption(const CommandLine& cmd, std::uint8_t current) {
  std::string value = cmd.Value("P");
  if (value.empty()) return current;
  auto number = ParseInteger(value);
  if (!number) return 1;
  // The low byte is kept: "$102" gives 2.
  return static_cast<std::uint8_t>(*number & 0xFF);
}

std::int32_t BaudRateOption(const CommandLine& cmd, std::int32_t current) {
  std::string value = cmd.Value("B");
  if (value.empty()) return current;
  // With "-B9600" in VTVR and no arguments, Build leaves a blank at the end, and ParseLong would
  // reject "9600 ".
  std::size_t last = value.find_last_not_of(' ');
  value.resize(last == std::string::npos ? 0 : last + 1);
  auto number = ParseLong(value);
  if (!number) return 2400;
  return *number;
}

int TcpPortOption(const CommandLine& cmd) {
  // Asked separately because an empty value cannot tell a missing option, 0, from one with nothing
  // after it, -1.
  if (!cmd.Has("TCP")) return 0;
  const std::string value = cmd.Value("TCP");
  const std::string_view word = std::string_view(value).substr(0, value.find(' '));
  const auto port = ParseDecimal(word, 1, 65535);
  // ParseDecimal accepts a sign, so "+80" has to be turned away here. An empty word has already
  // failed to parse, so word[0] is read only when there is a character.
  if (!port || word[0] == '+' || word[0] == '-') return -1;
  return static_cast<int>(*port);
}

}  // namespace vtvr
