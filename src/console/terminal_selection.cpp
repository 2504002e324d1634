#include "console/terminal_selection.h"

#include "config/config_record.h"
#include "config/ini_file.h"
#include "config/messages.h"
#include "console/console_menu.h"
#include "console/door_console.h"
#include "console/main_menu.h"
#include "logs/run_time_error.h"
#include "shared/session_context.h"
#include "shared/shared_text_file.h"

#include <optional>

namespace vtvr {

namespace {

constexpr std::uint16_t kMenuOptions = 0x97;
constexpr std::string_view kSection = "Terminals";
constexpr std::string_view kOtherLabel = "Other";

// One terminal of VTVR.TRM, as its line gives it.
struct TrmTerminal {
  std::string name;
  char hotKey = 0;
  std::string waitString;
  std::string helpFile;
};

std::string DropTrailingControls(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
  return std::string(s.substr(0, n));
}

TrmTerminal ParseTrmLine(std::string_view line) {
  std::vector<std::string> fields = SplitTerminalLine(line);
  TrmTerminal t;
  if (fields.size() > 0) t.name = fields[0];
  if (fields.size() > 1) t.hotKey = fields[1][0];
  if (fields.size() > 2) t.waitString = DropTrailingControls(fields[2]);
  if (fields.size() > 3) t.helpFile = fields[3];
  return t;
}

// Reads VTVR.TRM; nullopt when it cannot be opened. A read error on the open
// file ends the program through the run-time error path.
std::optional<std::vector<TrmTerminal>> ReadTrmFile(SessionContext& ctx) {
  SharedTextFile file(ctx.env.fs, kTerminalListFileName);
  if (file.OpenRead() != 0) return std::nullopt;
  std::vector<TrmTerminal> list;
  std::string line;
  while (file.ReadLine(line)) list.push_back(ParseTrmLine(line));
  int error = file.ReadError();
  file.Close();
  if (error != 0) RunTimeIoError(ctx, error, kTerminalListFileName);
  return list;
}

// The menu lines of [Terminals] up to "END"; nullopt when there is no such
// section. The walk is released, so the next one starts at the first line.
std::optional<std::vector<std::string>> ReadTerminalSection(SessionContext& ctx) {
  if (!ctx.ini || !ctx.ini->FindSection(kSection)) return std::nullopt;
  IniFile& ini = *ctx.ini;
  std::vector<std::string> lines;
  std::string line;
  while (ini.NextValue(kSection, line)) {
    if (SameTextIgnoreCase(line, "END")) {
      ini.EndIteration();
      ini.NextValue(kSection, line);  // answers false and releases the walk
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

void TakeOtherPath(SessionContext& ctx, CallBackEntry& entry) {
  entry.WaitString = "";
  entry.TerminalName = kOtherLabel;
  ctx.console->Write("What terminal program are you using? ");
  std::string name;
  ctx.console->ReadTerminalName(name, 30);
  // The name starts as "Other": an empty reply keeps it.
  if (!name.empty()) entry.TerminalName = name;
  entry.HelpFile = kGenericHelpFile;
}

}  // namespace

std::vector<std::string> SplitTerminalLine(std::string_view line) {
  constexpr std::string_view kSeparators = ",;";
  std::vector<std::string> fields;
  std::size_t pos = 0;
  for (;;) {
    pos = line.find_first_not_of(kSeparators, pos);
    if (pos == std::string_view::npos) return fields;
    std::size_t end = line.find_first_of(kSeparators, pos);
    if (end == std::string_view::npos) end = line.size();
    fields.emplace_back(line.substr(pos, end - pos));
    pos = end;
  }
}

void SelectTerminal(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;
  CallBackEntry& entry = EnsureCallBackEntry(ctx);
  const std::int32_t level = ctx.config.MinSecurity;

  ConsoleMenu menu;
  if (!menu.MenuInitFile(console, kMenuOptions, ctx.config.ProgramDir.str() + "TERMINAL")) return;
  menu.MenuSetTitle("Terminal Program Selection", 3);
  menu.MenuSetPrompt("Selection");

  std::optional<std::vector<TrmTerminal>> trm = ReadTrmFile(ctx);
  std::optional<std::vector<std::string>> section;
  if (!trm) section = ReadTerminalSection(ctx);

  // Ids follow the list's lines from 1; a line without a hot key cannot be
  // chosen and is left out of the menu, but keeps its number.
  bool haveList = false;
  if (trm) {
    int id = 0;
    for (const TrmTerminal& t : *trm) {
      ++id;
      if (t.hotKey == 0) continue;
      menu.MenuAddItem(t.name, t.hotKey, level, id);
      haveList = true;
    }
  } else if (section) {
    int id = 0;
    for (const std::string& line : *section) {
      ++id;
      if (line.empty()) continue;
      std::string_view name = line.size() > 2 ? std::string_view(line).substr(2) : std::string_view();
      menu.MenuAddItem(name, line[0], level, id);
      haveList = true;
    }
  }
  // An empty list would leave the caller in a menu without a choice.
  if (!haveList) menu.MenuAddItem(kOtherLabel, 'O', level, 1);

  menu.MenuLayout();
  if (console.ExitRequest == DoorConsole::kExitDuplicateHotKey) {
    ctx.env.screen.WriteLine("\xFE Duplicate menu item");
    console.ExitRequest = DoorConsole::kExitNone;
  }
  menu.MenuRun();

  const int choice = menu.MenuChoice();
  if (!haveList || choice < 2) {
    TakeOtherPath(ctx, entry);
  } else if (trm) {
    if (static_cast<std::size_t>(choice) <= trm->size()) {
      const TrmTerminal& t = (*trm)[static_cast<std::size_t>(choice - 1)];
      entry.WaitString = t.waitString;
      entry.TerminalName = t.name;
      entry.HelpFile = t.helpFile;
    }
  } else if (static_cast<std::size_t>(choice) <= section->size()) {
    const std::string& line = (*section)[static_cast<std::size_t>(choice - 1)];
    const std::string hot(1, line[0]);
    entry.WaitString = ctx.ini->ReadString(kSection, hot + "string");
    entry.TerminalName = line.size() > 2 ? std::string_view(line).substr(2) : std::string_view();
    std::string help = ctx.ini->ReadString(kSection, hot + "help");
    entry.HelpFile = help.empty() ? std::string(kGenericHelpFile) : help;
  }
  menu.MenuDone();
}

}  // namespace vtvr
