#pragma once
// The command-line object: the value of the environment variable VTVR, one
// blank and the program's arguments joined by blanks, upper-cased and cut to
// 127 characters. Options are found by a plain substring search for "-NAME"
// anywhere in that text, so a short option also matches inside a longer one
// (D inside -DEBUG) and the first occurrence wins. Only when no "-NAME" is
// there is "/NAME" looked for, and "/" is taken for an option's prefix only
// where it cannot belong to a Linux path: at the start of a word (the text's
// start or after a blank) that holds no further "/" and is not the value of
// -D or -I (the word after a word -D, /D, -I or /I). A value is everything
// after the key to the end of the text, leading blanks removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class Environment;

class CommandLine {
 public:
  static constexpr std::size_t kMaxText = 127;
  static constexpr std::size_t kMaxKey = 16;  // "-" + name

  CommandLine() = default;  // an empty command line
  // `raw` is upper-cased and cut to kMaxText characters.
  explicit CommandLine(std::string_view raw);

  // VTVR value ("" when unset) + " " + the arguments joined by blanks.
  static CommandLine Build(const std::optional<std::string>& envValue,
                           const std::vector<std::string>& args);
  // The same from the process: VTVR read through `environment`, argv[1..].
  static CommandLine Build(Environment& environment, int argc, const char* const* argv);

  // Is the option present; remembers where it was found.
  bool Has(std::string_view name) const;
  // The text after the option to the end of the line, "" when absent.
  std::string Value(std::string_view name) const;
  // Value as it was typed, not upper-cased: a path (-D, -I) is opened and
  // shown in its own spelling, which a Linux file system tells apart.
  std::string ValueAsTyped(std::string_view name) const;

  const std::string& Text() const { return text_; }
  // 1-based position of the option last found by Has, 0 = none.
  std::size_t LastPosition() const { return lastPosition_; }

 private:
  // The "/" at `pos` starts an option (see above).
  bool IsSlashOption(std::size_t pos) const;

  std::string text_;
  std::string typed_;  // text_ before upper-casing
  mutable std::size_t lastPosition_ = 0;
};

// -?, /? or a text that begins with "?".
bool HelpRequested(const CommandLine& cmd);

// Option -P: the port number (decimal, or hexadecimal after "$"), its low
// byte; 1 when the value is not a number; `current` when absent or empty.
std::uint8_t ComPortOption(const CommandLine& cmd, std::uint8_t current);
// Option -B: the speed (decimal, or hexadecimal as "$FF", "0xFF" or "FFh"),
// trailing blanks ignored; 2400 when not a number; `current` when absent or
// empty.
std::int32_t BaudRateOption(const CommandLine& cmd, std::int32_t current);
// Option -TCP: the loopback port (1..65535) to connect to for the caller.
// Its value is the first word after the key, so the option need not be the
// last one; 0 when the option is absent, -1 when no such port follows it.
// No other option's key is found inside "-TCP" or a number after it.
int TcpPortOption(const CommandLine& cmd);

}  // namespace vtvr
