// The command line: the VTVR variable and the arguments, and the options
// looked up in them. Properties: the text is upper-cased and at most 127
// characters; an option is present exactly when "-NAME" occurs or a word
// (split at blanks) begins with "/NAME", holds no further "/" and does not
// follow a word -D, /D, -I or /I; a value is a blank-free start of the
// text's tail after the option; the port and speed options keep the
// current value when absent.
#include "fuzz_support.h"
#include "shared/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool haveEnv = in.ConsumeBool();
  const auto port = in.ConsumeIntegral<std::uint8_t>();
  const auto speed = in.ConsumeIntegral<std::int32_t>();
  const std::string envValue = TakeField(in, 200);
  std::vector<std::string> args;
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) args.push_back(TakeField(in, 60));
  std::string name = TakeField(in, 20);
  std::replace(name.begin(), name.end(), ' ', '_');  // option names hold no blank

  FakeEnvironment environment;
  if (haveEnv) environment.Set("VTVR", envValue);
  std::vector<const char*> argv{"VTVR.EXE"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const CommandLine cmd = CommandLine::Build(environment, static_cast<int>(argv.size()), argv.data());

  std::string raw = haveEnv ? envValue : std::string();
  raw += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) raw += (i > 0 ? " " : "") + args[i];
  FUZZ_CHECK(cmd.Text() == CommandLine(raw).Text());
  FUZZ_CHECK(cmd.Text().size() <= CommandLine::kMaxText);
  for (char c : cmd.Text()) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));

  std::string key = name;
  for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  key = "-" + key;
  if (key.size() > CommandLine::kMaxKey) key.resize(CommandLine::kMaxKey);
  std::string slashKey = key;
  slashKey[0] = '/';
  bool slashOption = false;
  std::string previous;
  std::size_t start = 0;
  const std::string& text = cmd.Text();
  while (start <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    const std::string word = text.substr(start, blank - start);
    if (!word.empty()) {
      if (word.compare(0, slashKey.size(), slashKey) == 0 && word.find('/', 1) == std::string::npos &&
          previous != "-D" && previous != "/D" && previous != "-I" && previous != "/I") {
        slashOption = true;
      }
      previous = word;
    }
    start = blank + 1;
  }
  const bool present = text.find(key) != std::string::npos || slashOption;
  FUZZ_CHECK(cmd.Has(name) == present);
  FUZZ_CHECK((cmd.LastPosition() != 0) == present);
  const std::string value = cmd.Value(name);
  if (!value.empty()) {
    FUZZ_CHECK(present);
    FUZZ_CHECK(value.front() != ' ');
    FUZZ_CHECK(cmd.Text().size() >= value.size() &&
               cmd.Text().compare(cmd.Text().size() - value.size(), value.size(), value) == 0);
  }

  const std::uint8_t com = ComPortOption(cmd, port);
  if (cmd.Value("P").empty()) FUZZ_CHECK(com == port);
  const std::int32_t bps = BaudRateOption(cmd, speed);
  if (cmd.Value("B").empty()) FUZZ_CHECK(bps == speed);
  if (!cmd.Text().empty() && cmd.Text()[0] == '?') FUZZ_CHECK(HelpRequested(cmd));
  return 0;
}
