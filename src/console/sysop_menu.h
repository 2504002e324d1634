#pragma once
// The sysop menu: the door's own files, the setup editor and an immediate
// call-back without the qualification checks. Entered from the main menu
// after the caller's own password is given again (hidden echo).

#include <cstddef>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// Asks for the password; on a match logs the entry and runs the menu until
// "Quit Sysop menu", "Call Back Online" or an ExitRequest. A wrong password
// returns at once without a word or a log line.
void SysopMenu(SessionContext& ctx);

// Columns of a line of VTVR.INI as "Review VTVR.INI" shows it: one less
// than the screen, so that no terminal wraps on its own.
inline constexpr std::size_t kReviewWidth = 79;

// The text with every line longer than `width` broken at its last blank
// that fits (cut at `width` when it has none); each continuation is
// indented by two blanks. Lines end in CR LF; a DOS end-of-file mark ends
// the text.
std::string WrapLongLines(std::string_view text, std::size_t width);

}  // namespace vtvr
