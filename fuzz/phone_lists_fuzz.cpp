// The phone lists: [PreValidated] and VTVR.OK (with password and level
// words), the caller-ID file, [DoNotValidate] and VTVR.BAD, scanned on
// whatever they hold. Properties: ScanListFile hands back the first line
// that matches as a pattern, else a single blank; the pre-validation and
// do-not-validate answers are those the lists give (pre-validation lines
// without their remarks, their words without blanks; only for a whole
// subscriber's line, in its host form; in the caller-ID file only where the
// number stands on its own); the level changes only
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

  // Pre-validated: only a whole subscriber's line is looked up, in its
  // host form.
  const bool whole = IsDialableLineNumber(lineForm);
  std::optional<std::string> listLine;
  if (whole) listLine = FirstMatch(SectionLines(*reference, "PreValidated"), lineForm, 80, true);
  if (whole && !listLine) listLine = FirstMatch(TextLines(okFile), lineForm, 80, true);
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
  } else if (useCallerId && whole) {
    // The line's ten digits or its host form, standing on their own: no
    // digit after, nothing before but a long-distance "1" or "1-" and then
    // no digit or dash. (No user file or log here: nobody else holds it.)
    std::string digits;
    for (char c : lineForm) {
      if (c != '-') digits += c;
    }
    auto alone = [](std::string_view l, std::string_view n) {
      for (std::size_t at = l.find(n); at != std::string_view::npos; at = l.find(n, at + 1)) {
        const std::size_t end = at + n.size();
        if (end < l.size() && l[end] >= '0' && l[end] <= '9') continue;
        std::string_view before = l.substr(0, at);
        if (before.ends_with("1-")) before.remove_suffix(2);
        else if (before.ends_with("1")) before.remove_suffix(1);
        if (!before.empty() && ((before.back() >= '0' && before.back() <= '9') || before.back() == '-')) continue;
        return true;
      }
      return false;
    };
    for (std::string l : TextLines(callerIdFile, 255)) {
      if (l.size() > 80) l.resize(80);
      if (alone(l, digits) || alone(l, lineForm)) {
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
