// The terminal program selection from VTVR.TRM or the [Terminals] section,
// with the keys the input types. Properties: a VTVR.TRM line splits into
// non-empty fields without separators that put together give the line
// without its separators; whatever the list and the keys, the selection
// ends and fills the caller's entry either by asking the name (help file
// GENERIC.DAT) or with the fields of one line of the list.
#include "config/ini_file.h"
#include "console/door_console.h"
#include "console/terminal_selection.h"
#include "fuzz_support.h"
#include "shared/session_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void CheckSplit(std::string_view line) {
  std::string joined;
  for (const std::string& field : vtvr::SplitTerminalLine(line)) {
    FUZZ_CHECK(!field.empty());
    FUZZ_CHECK(field.find_first_of(",;") == std::string::npos);
    joined += field;
  }
  std::string expected;
  for (char c : line) {
    if (c != ',' && c != ';') expected += c;
  }
  FUZZ_CHECK(joined == expected);
}

std::string WithoutTrailingControls(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool fromTrm = in.ConsumeBool();
  const std::string keys = TakeField(in, 64);
  const std::string list = in.ConsumeRemainingBytesAsString();
  const std::vector<std::string> lines = TextLines(list);
  for (const std::string& line : lines) CheckSplit(line);

  TestEnv& t = FuzzEnv::Reset();
  SessionContext ctx(t.env());
  ctx.config.ProgramDir = "";
  ctx.door.SecurityLevel = 10;
  ctx.door.UserName = "Ann Caller";
  ctx.door.BaudRate = 0;  // the sysop's keyboard types the keys
  ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
  if (fromTrm) {
    t.WriteFile("VTVR.TRM", list);
    t.WriteFile("VTVR.INI", "[Messages]\r\n");
  } else {
    t.WriteFile("VTVR.INI", "[Terminals]\r\n" + list);
  }
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  FUZZ_CHECK(ctx.ini != nullptr);
  ctx.console = std::make_unique<DoorConsole>(ctx);
  FUZZ_CHECK(ctx.console->Open(0, 1, ctx.door));
  t.keyboard.PushText(keys);

  RunDoorCode([&] { SelectTerminal(ctx); });
  const CallBackEntry& e = *ctx.state.callBackEntry;
  if (e.HelpFile == std::string_view(kGenericHelpFile) && e.WaitString.empty()) return 0;  // asked the name
  if (fromTrm) {
    bool fromLine = false;
    for (const std::string& line : lines) {
      const std::vector<std::string> f = SplitTerminalLine(line);
      if (f.size() < 2) continue;
      fromLine = fromLine || (e.TerminalName == Text<30>(f[0]) &&
                              e.WaitString == Text<30>(f.size() > 2 ? WithoutTrailingControls(f[2]) : "") &&
                              e.HelpFile == Text<30>(f.size() > 3 ? f[3] : ""));
    }
    FUZZ_CHECK(fromLine);
  } else {
    bool fromLine = false;
    for (const std::string& line : lines) {
      std::string stored = line.substr(0, line.find(';'));  // as the INI file keeps it
      while (!stored.empty() && static_cast<unsigned char>(stored.front()) <= 32) stored.erase(0, 1);
      while (!stored.empty() && stored.back() == ' ') stored.pop_back();
      fromLine = fromLine || (stored.size() > 2 && e.TerminalName == Text<30>(stored.substr(2)));
    }
    FUZZ_CHECK(fromLine || e.TerminalName.empty());
  }
  return 0;
}
