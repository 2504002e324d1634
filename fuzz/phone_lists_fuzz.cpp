// The phone lists: [PreValidated] and VTVR.OK (with password and level
// words), the caller-ID file, [DoNotValidate] and VTVR.BAD, scanned on
// whatever they hold. Properties: ScanListFile hands back the first line
// that matches as a pattern, else a single blank; the pre-validation and
// do-not-validate answers are those the lists give (pre-validation lines
// without their remarks, their words without blanks; the caller-ID file
// only for a whole ten-digit number); the level changes only
// for a pre-validated caller and only to the line's level word; no list
// content ends the program.
#include "config/ini_file.h"
#include "config/messages.h"
#include "fuzz_support.h"
#include "rules/long_distance.h"
#include "rules/phone_lists.h"
#include "rules/phone_number.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// A pre-validation line ends at a remark: a ";" at its start or after a
// blank or tab.
std::string_view BeforeRemark(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ';' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  }
  return s;
}

std::optional<std::string> FirstMatch(const std::vector<std::string>& lines, std::string_view number,
                                      std::size_t cut, bool remarks = false) {
  for (std::string line : lines) {
    if (line.size() > cut) line.resize(cut);
    if (vtvr::MatchNumberPattern(remarks ? BeforeRemark(line) : std::string_view(line), number)) return line;
  }
  return std::nullopt;
}

// Word n of a pre-validation line: "," and ";" separate, the blanks and
// tabs around a word do not count.
std::string_view Word(std::string_view s, int n) {
  s = BeforeRemark(s);
  std::size_t pos = 0;
  for (int w = 1;; ++w) {
    pos = s.find_first_not_of(",;", pos);
    if (pos == std::string_view::npos) return {};
    std::size_t end = s.find_first_of(",;", pos);
    if (end == std::string_view::npos) end = s.size();
    if (w == n) {
      std::string_view word = s.substr(pos, end - pos);
      while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
      while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
      return word;
    }
    pos = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const auto validated = in.ConsumeIntegral<std::uint16_t>();
  const bool useCallerId = in.ConsumeBool();
  const std::string number = TakeField(in, 14);
  const std::string password = TakeField(in, 30);
  const std::string iniText = TakeField(in, 2048);
  const std::string okFile = TakeField(in, 4096);
  const std::string badFile = TakeField(in, 8192);
  const std::string callerIdFile = in.ConsumeRemainingBytesAsString();

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile("VTVR.INI", iniText);
  t.WriteFile("VTVR.OK", okFile);
  t.WriteFile("VTVR.BAD", badFile);
  t.WriteFile("CALLERS.TXT", callerIdFile);
  SessionContext ctx(t.env());
  ctx.config.ValidatedSecurity = validated;
  ctx.config.CallerIdFile = useCallerId ? "CALLERS.TXT" : "";
  ctx.door.PhoneNumber = number;
  ctx.door.HostPhoneNumber = number;  // not corrected: grants are judged on it
  ctx.door.UserPassword = password;
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  FUZZ_CHECK(ctx.ini != nullptr);
  std::unique_ptr<IniFile> reference = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  const std::string caller = ctx.door.PhoneNumber.str();

  // ScanListFile on a file as it is.
  std::string line = "x";
  bool matched = false;
  RunDoorCode([&] { matched = ScanListFile(ctx, "VTVR.BAD", line); });
  const std::optional<std::string> badLine = FirstMatch(TextLines(badFile), caller, 255);
  FUZZ_CHECK(matched == badLine.has_value());
  FUZZ_CHECK(line == (badLine ? *badLine : std::string(" ")));

  // Do not validate.
  bool never = false;
  RunDoorCode([&] { never = IsDoNotValidate(ctx); });
  // The number is listed as it is, or as the host's form of its line.
  auto listed = [&](const std::string& n) {
    return FirstMatch(SectionLines(*reference, "DoNotValidate"), n, 255).has_value() ||
           FirstMatch(TextLines(badFile), n, 255).has_value();
  };
  const std::string lineForm = LineNumber(caller, ctx.config.LocalAreaCode.view());
  FUZZ_CHECK(never == (listed(caller) || (!lineForm.empty() && listed(lineForm))));

  // Pre-validated.
  std::optional<std::string> listLine = FirstMatch(SectionLines(*reference, "PreValidated"), caller, 80, true);
  if (!listLine) listLine = FirstMatch(TextLines(okFile), caller, 80, true);
  bool expected = false;
  std::optional<int> level;
  if (listLine) {
    const std::string_view word2 = Word(*listLine, 2);
    expected = word2.empty() || SameTextIgnoreCase(word2, password.substr(0, 30));
    std::string_view word3 = Word(*listLine, 3);
    if (!word3.empty() && word3.front() == '+') word3.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(word3.data(), word3.data() + word3.size(), value);
    if (expected && !word3.empty() && ec == std::errc() && end == word3.data() + word3.size() && value >= 0 &&
        value <= 32767) {
      level = value;
    }
  } else if (useCallerId) {
    // Only the ten digits of a whole number are looked for.
    std::string digits;
    for (char c : caller) {
      if (c != '-') digits += c;
    }
    const bool whole = digits.size() == 10 && digits.find_first_not_of("0123456789") == std::string::npos;
    for (std::string l : whole ? TextLines(callerIdFile, 255) : std::vector<std::string>()) {
      if (l.size() > 80) l.resize(80);
      if ((!digits.empty() && l.find(digits) != std::string::npos) ||
          (!caller.empty() && l.find(caller) != std::string::npos)) {
        expected = true;
        break;
      }
    }
  }
  bool pre = false;
  RunDoorCode([&] { pre = IsPreValidated(ctx); });
  FUZZ_CHECK(pre == expected);
  FUZZ_CHECK(ctx.config.ValidatedSecurity == (level ? *level : validated));
  return 0;
}
