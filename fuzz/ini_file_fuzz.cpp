// VTVR.INI: loading under any option bits, then a sequence of lookups and
// walks chosen by the input. Properties: no lookup crashes, every value
// fits a stored line, every walk ends, and a saved file loads back to what
// it was saved from.
#include "config/ini_file.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtvr::fuzz {
namespace {

constexpr int kMaxOperations = 64;

std::string SaveAndRead(TestEnv& t, std::unique_ptr<IniFile> ini, const char* name) {
  FUZZ_CHECK(ini->Unload() == 0);
  return t.ReadFile(name);
}

void RunOperations(IniFile& ini, FuzzedDataProvider& in) {
  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    const int kind = in.ConsumeIntegralInRange(0, 7);
    const std::string section = TakeField(in, 40);
    const std::string key = TakeField(in, 20);
    switch (kind) {
      case 0: {
        std::string value = "unchanged";
        if (ini.ReadValue(section, key, value)) FUZZ_CHECK(value.size() <= IniFile::kMaxLine);
        else FUZZ_CHECK(value == "unchanged");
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

  // The door's own flags first, then the input's.
  for (std::uint8_t f : {IniFile::kDoorFlags, static_cast<std::uint8_t>(flags & ~IniFile::kSaveOnClose)}) {
    std::unique_ptr<IniFile> ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", f);
    FUZZ_CHECK(ini != nullptr);
    FuzzedDataProvider ops(opBytes.data(), opBytes.size());  // the same on both loads
    RunOperations(*ini, ops);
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
