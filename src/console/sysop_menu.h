#pragma once
// The sysop menu: the door's own files, the setup editor and an immediate
// call-back without the qualification checks. Entered from the main menu
// after the caller's own password is given again (hidden echo).

namespace vtvr {

struct SessionContext;

// Asks for the password; on a match logs the entry and runs the menu until
// "Quit Sysop menu", "Call Back Online" or an ExitRequest. A wrong password
// returns at once without a word or a log line.
void SysopMenu(SessionContext& ctx);

}  // namespace vtvr
