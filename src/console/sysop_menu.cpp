/*
 * Runs the sysop's menu behind a password check and shows the door's files, with long INI lines
 * wrapped to fit the screen. SysopMenu asks for the password first, then logs the entry, builds
 * the menu and acts on the console's LastKey until that is Q or an exit is requested. Results go
 * back through shared state: the console's MenuResult tells the calling menu what to do next, and
 * the session state keeps the refusal count and the call-back request.
 */
#include "console/sysop_menu.h"

#include "config/config_record.h"
#include "config/messages.h"
#include "console/console_editor_io.h"
#include "console/console_menu.h"
#include "console/door_console.h"
#include "console/main_menu.h"
#include "logs/log_files.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr std::uint16_t kMenuOptions = 0x97;
constexpr std::size_t kPasswordLength = 14;
constexpr std::uint8_t kMaxPasswordTries = 3;

// The byte is there only because ShowFile takes one; its value is not used afterwards.
void ShowOwnFile(DoorConsole& console, std::string_view name, std::string_view missingText) {
  std::uint8_t unused = 0;
  console.ShowFile("", name, unused, missingText);
}

// The caller gives the password of the door information again; the reply is
// never echoed or logged. Each refusal is traced; the third of a session
// ends the door (back to the host), so the password cannot be guessed at.
bool PasswordAccepted(SessionContext& ctx, DoorConsole& console) {
  std::uint8_t& refused = ctx.state.SysopPasswordRefusals;
  // The count lives in the session state and outlasts one visit to the menu, so after three
  // refusals further calls fail without a prompt.
  if (refused >= kMaxPasswordTries) return false;
  // Only bit 0 is added, so other input flags stay as they were; it must be set before ReadLine.
  console.InputFlags = static_cast<std::uint16_t>(console.InputFlags | 1u);
  console.Write("Sysop password: ");
  std::string reply;
  console.ReadLine(reply, kPasswordLength);
  // An exit request is checked before the comparison, so an input that was broken off does not
  // count as a refusal.
  if (console.ExitRequest != DoorConsole::kExitNone) return false;
  if (reply == ctx.door.UserPassword.view()) return true;
  ++refused;
  TraceLine(ctx, "  Sysop password refused (" + std::to_string(refused) + " of " +
                     std::to_string(kMaxPasswordTries) + ")");
  if (refused >= kMaxPasswordTries) {
    TraceLine(ctx, "  Third refusal of the sysop password: door ended");
    console.MenuResult = kMenuResultQuit;
  }
  return false;
}

// VTVR.INI with its long lines wrapped, so that they neither run off the
// local screen nor wrap at random on the caller's terminal.
void ReviewIni(SessionContext& ctx, DoorConsole& console) {
  std::string text;
  if (ReadWholeFile(ctx.env.fs, "VTVR.INI", text) != 0 || ctx.env.fs.IsDirectory("VTVR.INI")) {
    console.WriteLine("VTVR.INI file missing.");
    return;
  }
  console.ShowText(WrapLongLines(text, kReviewWidth));
}

}  // namespace

std::string WrapLongLines(std::string_view text, std::size_t width) {
  // The cut comes before the splitting, so nothing after the mark is shown, even if more lines
  // follow it.
  if (const std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  constexpr std::string_view kIndent = "  ";
  std::string out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // Without a line feed the length is npos, and substr then takes the whole rest as the last
    // line.
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view indent;
    for (;;) {
      // At width 79 the first piece has room for 79 characters and a continuation for 77 after its
      // indent. The minimum of 1 makes each cut take at least one character, so the loop ends for
      // very small widths too.
      const std::size_t room = width > indent.size() ? width - indent.size() : 1;
      if (line.size() <= room) break;
      // The search includes the position just past the last column, so a word that fills the room
      // exactly is kept whole. At width 10, "alpha beta gamma" is cut at offset 10 into "alpha
      // beta" and an indented "gamma".
      std::size_t cut = line.rfind(' ', room);
      // A blank at offset 0 is no use as a break, since the piece before it would be empty.
      if (cut == std::string_view::npos || cut == 0) cut = room;
      out += std::string(indent) + std::string(line.substr(0, cut)) + "\r\n";
      line = line.substr(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      indent = kIndent;
    }
    out += std::string(indent) + std::string(line) + "\r\n";
  }
  return out;
}

void SysopMenu(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;
  const ConfigRecord& config = ctx.config;
  // The check comes before the log entry, so only accepted entries are logged as SysopUtil.
  if (!PasswordAccepted(ctx, console)) return;

  LogTextWith(ctx, "SysopUtil", CurrentTimeText(ctx.env.clock));

  const std::int32_t level = config.SysopSecurity;
  ConsoleMenu menu;
  // Items are added between MenuInit and MenuLayout, and MenuDone closes the menu however the loop
  // ends.
  menu.MenuInit(console, kMenuOptions);
  menu.MenuSetTitle("Sysop Menu", 3);
  menu.MenuSetPrompt("Sysop Menu");
  menu.MenuAddItem("Validated users", 'V', level, 1);
  menu.MenuAddItem("Failed Attempts", 'F', level, 2);
  menu.MenuAddItem("Log file", 'L', level, 3);
  menu.MenuAddItem("Review VTVR.INI", 'R', level, 4);
  menu.MenuAddItem("Setup/Configuration", 'S', level, 5);
  if (config.SysopCallBackOnline) menu.MenuAddItem("Call Back Online", 'C', level, 6);
  // Quit has level 0, unlike the other items, which carry the configured sysop level.
  menu.MenuAddItem("Quit Sysop menu", 'Q', 0, 7);
  menu.MenuLayout();

  // The loop tests LastKey after the switch, so a case can end the menu by setting that key
  // itself.
  do {
    menu.MenuRun();
    switch (AsciiUpper(console.LastKey)) {
      case 'V': ShowOwnFile(console, kValidatedLogName, "There are no verified users."); break;
      case 'F': ShowOwnFile(console, kNotValidatedLogName, "There were no failed Attempts."); break;
      case 'L': ShowOwnFile(console, kActivityLogName, "There is no log file."); break;
      case 'R': ReviewIni(ctx, console); break;
      case 'C':
        // The setting is tested again here, so a C key does nothing when the item was not added.
        if (!config.SysopCallBackOnline) break;
        if (!console.AskYesNo(false, "Accept possible toll-call?")) break;
        if (TerminalChosen(ctx)) {
          // Setting the key to Q leaves the loop as Quit does; MenuResult and SysopCallBack tell
          // the two apart afterwards. They are set only once a terminal is chosen; otherwise a
          // message is shown and the menu goes on.
          console.LastKey = 'Q';
          console.MenuResult = kMenuResultCallBack;
          ctx.state.SysopCallBack = true;
        } else {
          ShowMessage(ctx, "NoTerm");
        }
        break;
      case 'S': RunSetupEditor(ctx); break;
      default: break;
    }
  } while (AsciiUpper(console.LastKey) != 'Q' && console.ExitRequest == DoorConsole::kExitNone);
  menu.MenuDone();
}

}  // namespace vtvr
