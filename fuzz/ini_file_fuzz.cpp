// VTVR.INI: loading under any option bits, then a sequence of lookups and
// walks chosen by the input. Properties: no lookup crashes, every value
// fits a stored line, every walk ends, and a saved file loads back to what
// it was saved from. Under the door's own flags every string read is
// also checked against a model of the file written from the rules.
#include "config/ini_file.h"
#include "fuzz_support.h"

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtvr::fuzz {
namespace {

constexpr int kMaxOperations = 64;

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The file as the door's flags load it, written down straight from the
// rules: comments cut at ";", empty lines dropped, "[" in the first column
// starts a section named by the line without its first and last character
// (the leading nameless section takes the first name), value lines lose
// leading codes 0..32 and trailing blanks.
struct Model {
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> sections;  // none: nameless

  explicit Model(std::string_view text) {
    sections.push_back({std::nullopt, {}});
    for (std::string line : TextLines(text)) {
      line = line.substr(0, line.find(';'));
      if (line.empty()) continue;
      if (line[0] == '[') {
        std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        if (!sections.back().first) sections.back().first = name;
        else sections.push_back({name, {}});
        continue;
      }
      std::size_t start = 0;
      while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
      line.erase(0, start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      sections.back().second.push_back(line);
    }
  }

  static bool Same(std::string_view a, std::string_view b, bool prefix) {
    const std::size_t n = prefix ? std::min(a.size(), b.size()) : a.size();
    if (prefix ? n == 0 : a.size() != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
  }

  std::string ReadString(std::string_view section, std::string_view key) const {
    if (section.empty() || key.empty()) return "";
    for (const auto& [name, lines] : sections) {
      if (!name || !Same(section, *name, false)) continue;
      for (const std::string& line : lines) {
        if (!Same(key, line, true)) continue;
        const std::size_t eq = line.find('=');
        std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        for (std::size_t i = 0; i + 1 < value.size(); ++i) {
          if (value[i] == '^' && value[i + 1] == 'M') {
            value[i] = '\r';
            value[++i] = '\n';
          }
        }
        return value;
      }
      return "";  // only the first section of a name is looked at
    }
    return "";
  }
};

std::string SaveAndRead(TestEnv& t, std::unique_ptr<IniFile> ini, const char* name) {
  FUZZ_CHECK(ini->Unload() == 0);
  return t.ReadFile(name);
}

void RunOperations(IniFile& ini, FuzzedDataProvider& in, const Model* model) {
  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    const int kind = in.ConsumeIntegralInRange(0, 7);
    const std::string section = TakeField(in, 40);
    const std::string key = TakeField(in, 20);
    switch (kind) {
      case 0: {
        std::string value = "unchanged";
        if (ini.ReadValue(section, key, value)) FUZZ_CHECK(value.size() <= IniFile::kMaxLine);
        else FUZZ_CHECK(value == "unchanged");
        if (model != nullptr) FUZZ_CHECK(ini.ReadString(section, key) == model->ReadString(section, key));
        break;
      }
      case 1: {
        std::int32_t value = 12345;
        if (!ini.ReadValue(section, key, value)) FUZZ_CHECK(value == 12345);
        break;
      }
      case 2: {
        bool value = true;
        const bool found = ini.ReadValue(section, key, value);
        if (!found) FUZZ_CHECK(value);
        break;
      }
      case 3:
        FUZZ_CHECK(ini.ReadIndexedString(section, in.ConsumeIntegral<std::uint8_t>(), key).size() <=
                   IniFile::kMaxLine);
        break;
      case 4: {
        // A whole walk from the section's start ends: no more lines than
        // the file has, then false.
        if (!ini.FindSection(section)) break;
        ini.EndIteration();
        std::string line;
        ini.NextValue(section, line);  // releases a walk left over from before
        int lines = 0;
        while (ini.NextValue(section, line)) {
          FUZZ_CHECK(line.size() <= IniFile::kMaxLine);
          FUZZ_CHECK(++lines <= 70000);
        }
        break;
      }
      case 5: {
        std::string line;
        if (ini.NextValue(section, line)) FUZZ_CHECK(line.size() <= IniFile::kMaxLine);
        break;
      }
      case 6:
        ini.EndIteration();
        break;
      default:
        ini.FindSection(section);
        break;
    }
  }
}

}  // namespace
}  // namespace vtvr::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  TestEnv& t = FuzzEnv::Reset();
  const auto flags = in.ConsumeIntegral<std::uint8_t>();
  const std::size_t textSize = in.ConsumeIntegralInRange<std::size_t>(0, 8192);
  const std::string text = in.ConsumeBytesAsString(textSize);
  t.WriteFile("VTVR.INI", text);
  const std::vector<std::uint8_t> opBytes = in.ConsumeRemainingBytes<std::uint8_t>();

  const Model model(text);
  // The door's own flags first (checked against the model), then the input's.
  for (std::uint8_t f : {IniFile::kDoorFlags, static_cast<std::uint8_t>(flags & ~IniFile::kSaveOnClose)}) {
    std::unique_ptr<IniFile> ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", f);
    FUZZ_CHECK(ini != nullptr);
    FuzzedDataProvider ops(opBytes.data(), opBytes.size());  // the same on both loads
    RunOperations(*ini, ops, f == IniFile::kDoorFlags ? &model : nullptr);
    // Released: every lookup answers "not found".
    FUZZ_CHECK(ini->Unload() == 0);
    std::string line;
    FUZZ_CHECK(!ini->NextValue("", line) && ini->ReadString("", "x").empty());
    t.screen.ClearLines();
  }

  // Saving: what a save writes loads back unchanged, given the options
  // under which loading keeps lines as they are: leading blanks kept (or an
  // indented "[" line comes back as a header) and empty lines or trailing
  // spaces kept (or a line of blanks is stored empty, then skipped).
  if ((flags & IniFile::kKeepLeadingBlanks) != 0 &&
      (flags & (IniFile::kKeepEmptyLines | IniFile::kKeepTrailingSpaces)) != 0) {
    const auto saving = static_cast<std::uint8_t>((flags | IniFile::kSaveOnClose) & ~IniFile::kVerbose);
    const std::string first = SaveAndRead(t, IniFile::Load(t.env().fs, t.screen, "VTVR.INI", saving), "VTVR.INI");
    const std::string second = SaveAndRead(t, IniFile::Load(t.env().fs, t.screen, "VTVR.INI", saving), "VTVR.INI");
    if (first != second) std::fprintf(stderr, "first save [%s]\nsecond save [%s]\n", first.c_str(), second.c_str());
    FUZZ_CHECK(first == second);
  }
  return 0;
}
