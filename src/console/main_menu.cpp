/*
 * Shows the main menu in a loop and turns each choice into a change of the session or a way out.
 * MainMenu builds the items once from the config; each pass runs the menu and hands the choice to
 * a handler. Call-back and quit are requests left in console.MenuResult, which the loop tests
 * together with ExitRequest; Goodbye returns directly after the hang-up. The value column is read
 * from the session through a callback, so a new phone number or ANSI setting appears at the next
 * display.
 */
#include "console/main_menu.h"

#include "config/config_record.h"
#include "config/messages.h"
#include "console/console_menu.h"
#include "console/door_console.h"
#include "console/line_opener.h"
#include "console/settings_display.h"
#include "console/status_line.h"
#include "console/sysop_menu.h"
#include "console/terminal_selection.h"
#include "rules/phone_confirmation.h"
#include "shared/session_context.h"

#include <algorithm>
#include <string>

namespace vtvr {

namespace {

constexpr std::uint16_t kMenuOptions = 0x87;
constexpr int kValueWidth = 12;
constexpr std::size_t kValueMax = 80;

// The ids tie three places together: MenuAddItem assigns them, and MenuValue and the switch in
// MainMenu get them back.
enum MainItem {
  kPhoneNumber = 1,
  kAnsiToggle = 2,
  kTerminalProgram = 3,
  kViewSettings = 4,
  kBeginCallBack = 5,
  kHelp = 6,
  kAbout = 7,
  kSysop = 8,
  kQuit = 9,
  kGoodbye = 10,
};

std::string MenuValue(SessionContext& ctx, int id) {
  std::string value;
  switch (id) {
    case kPhoneNumber: value = ctx.door.PhoneNumber.str(); break;
    case kAnsiToggle: value = ctx.door.Ansi ? "On" : "Off"; break;
    case kTerminalProgram: value = EnsureCallBackEntry(ctx).TerminalName.str(); break;
    case kBeginCallBack: value = TerminalChosen(ctx) ? "Ready" : "Not Ready"; break;
    default: break;
  }
  if (value.size() > kValueMax) value.resize(kValueMax);
  return value;
}

void ToggleAnsi(SessionContext& ctx, DoorConsole& console) {
  ctx.door.Ansi = !ctx.door.Ansi;
  // The console keeps its own pointer to the door information it was opened
  // with; it decides the menu colours from that record's switch.
  if (HostDoorInfo* door = console.Door(); door != nullptr) door->Ansi = ctx.door.Ansi;
}

// A number of punctuation alone, such as "--", counts as none.
bool HasDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void BeginCallBack(SessionContext& ctx, DoorConsole& console) {
  // Some drop files carry no phone number (DOOR32.SYS, DORINFO): the caller
  // gives the modem's number first, and without one nothing is dialled.
  if (!HasDigit(ctx.door.PhoneNumber.view())) {
    ConfirmPhoneNumber(ctx);
    // The caller may still have given no number; the menu then goes on with MenuResult unchanged.
    if (!HasDigit(ctx.door.PhoneNumber.view())) return;
  }
  if (TerminalChosen(ctx)) {
    // With MaxAttempts 10, a caller with 9 attempts gets the call-back and one with 10 gets the
    // message.
    if (EnsureCallBackEntry(ctx).Attempts >= ctx.config.MaxAttempts) {
      ShowMessage(ctx, "MaxAttemp");
    } else {
      console.MenuResult = kMenuResultCallBack;
    }
    return;
  }
  ShowMessage(ctx, "NoTerm");
  SelectTerminal(ctx);
  console.MenuResult = kMenuResultCallBack;
}

// Callers above MaxSecurity have nothing to lose by leaving, so they are
// not asked to confirm.
void QuitToBbs(SessionContext& ctx, DoorConsole& console) {
  // Strictly above: at MaxSecurity 10, level 10 is asked and level 11 leaves at once.
  if (ctx.door.SecurityLevel > static_cast<std::int32_t>(ctx.config.MaxSecurity)) {
    console.MenuResult = kMenuResultQuit;
    return;
  }
  ShowMessage(ctx, "ReallyQ");
  console.MenuResult = console.AskYesNo(false, " ") ? kMenuResultQuit : kMenuResultNone;
}

}  // namespace

// The reference stays good only while ctx.state keeps this entry, so fetch it anew rather than
// store it.
CallBackEntry& EnsureCallBackEntry(SessionContext& ctx) {
  if (!ctx.state.callBackEntry) {
    ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
    ctx.state.callBackEntry->TerminalName = IsLocalSession(ctx) ? "Local" : "Unknown";
  }
  return *ctx.state.callBackEntry;
}

bool TerminalSelectionSkipped(const SessionContext& ctx) {
  // SkipTerminal works for local and remote sessions alike; the voice setting counts only for
  // remote callers, so a local session on a voice node keeps the Terminal Program item.
  return ctx.config.SkipTerminal || (!IsLocalSession(ctx) && VoiceCallBackNode(ctx));
}

bool TerminalChosen(const SessionContext& ctx) {
  if (TerminalSelectionSkipped(ctx)) return true;
  // The context is const, so no entry is created here: a missing entry means not chosen. "Local"
  // passes, since only "Unknown" stands for no choice.
  return ctx.state.callBackEntry && !(ctx.state.callBackEntry->TerminalName == "Unknown");
}

void MainMenu(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;
  const ConfigRecord& config = ctx.config;
  EnsureCallBackEntry(ctx);

  ConsoleMenu menu;
  if (!menu.MenuInitFile(console, kMenuOptions, config.ProgramDir.str() + "MAINMENU")) return;
  const std::int32_t minLevel = config.MinSecurity;
  menu.MenuAddItem("Phone Number:     ", 'P', minLevel, kPhoneNumber);
  menu.MenuAddItem("Ansi Toggle:      ", 'A', 0, kAnsiToggle);
  if (!TerminalSelectionSkipped(ctx)) menu.MenuAddItem("Terminal Program: ", 'T', minLevel, kTerminalProgram);
  menu.MenuAddItem("View Settings     ", 'V', minLevel, kViewSettings);
  menu.MenuAddItem("Begin Call-Back   ", 'C', 0, kBeginCallBack);
  menu.MenuAddItem("Help", 'H', 0, kHelp);
  menu.MenuAddItem("About VTVR", '@', 0, kAbout);
  menu.MenuAddItem("Sysop Menu", 'S', config.SysopSecurity, kSysop);
  if (config.ShowQuitItem) menu.MenuAddItem("Quit to BBS", 'Q', 0, kQuit);
  if (config.AllowGoodbye) menu.MenuAddItem("Goodbye (Hang up)", 'G', 0, kGoodbye);
  menu.MenuLayout();
  menu.MenuSetValueFunc([&ctx](int id) { return MenuValue(ctx, id); }, kValueWidth);
  menu.MenuSetTitle("VTVR Main Menu", 3);
  menu.MenuSetPrompt("Main Menu -");
  // Q ends a run even when the Quit item is left out; MenuChoice then matches no case and the menu
  // is shown again.
  console.SetMenuKeys("Q");

  for (;;) {
    menu.MenuRun();
    switch (menu.MenuChoice()) {
      case kPhoneNumber: ConfirmPhoneNumber(ctx); break;
      case kAnsiToggle: ToggleAnsi(ctx, console); break;
      case kTerminalProgram: SelectTerminal(ctx); break;
      case kViewSettings: ShowSettings(ctx); break;
      case kBeginCallBack: BeginCallBack(ctx, console); break;
      case kHelp:
        console.ShowFile(config.ProgramDir.view(), "CBHELP", ctx.state.LastOutcome,
                         "No help available - contact sysop.");
        break;
      case kAbout: ShowAbout(ctx); break;
      case kSysop: SysopMenu(ctx); break;
      case kQuit: QuitToBbs(ctx, console); break;
      case kGoodbye:
        if (console.AskYesNo(false, "Hang up now?")) {
          console.HangUp(config.HangUpOption, config.DtrDelay);
          menu.MenuDone();
          // Leaves before the tests below, with MenuResult as it was; MenuDone is therefore called
          // on this path too.
          return;
        }
        break;
      default: break;
    }
    // A refused quit or call-back leaves neither value, so the menu is shown again.
    if (console.ExitRequest != DoorConsole::kExitNone || console.MenuResult == kMenuResultCallBack ||
        console.MenuResult == kMenuResultQuit) {
      break;
    }
  }
  menu.MenuDone();
}

}  // namespace vtvr
