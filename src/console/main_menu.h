#pragma once
// The caller's main menu: phone number, ANSI, terminal program, settings,
// help, about, sysop menu, and the three ways out (call-back, quit, hang up).
// The outcome is left in the console's MenuResult: 2 asks for the call-back,
// 3 a quit to the BBS; the session flow treats anything but 2 as a quit.

namespace vtvr {

struct SessionContext;
struct CallBackEntry;

// MenuResult values written by the menus.
inline constexpr int kMenuResultNone = 0;
inline constexpr int kMenuResultCallBack = 2;
inline constexpr int kMenuResultQuit = 3;

// Builds and runs the main menu until the caller asks for the call-back or
// quits, or the console reports an ExitRequest. Returns at once when there
// is no console or the menu cannot be built. "Quit to BBS" asks the ReallyQ
// question of callers up to MaxSecurity; a caller above it (already
// validated, nothing to lose) leaves at once. "Goodbye (Hang up)" answered
// yes hangs up and returns with MenuResult unchanged.
void MainMenu(SessionContext& ctx);

// No terminal program is asked for: the selection is switched off
// (SkipTerminal), or a remote caller's call-back is a voice call to a phone
// (the node's CallBack=voice), which no terminal program answers.
bool TerminalSelectionSkipped(const SessionContext& ctx);

// True when the caller's call-back entry names a terminal program (anything
// but "Unknown"), or when the terminal selection is skipped.
bool TerminalChosen(const SessionContext& ctx);

// The caller's call-back entry; created when the session has none yet, with
// TerminalName "Local" for a local session and "Unknown" otherwise.
CallBackEntry& EnsureCallBackEntry(SessionContext& ctx);

}  // namespace vtvr
