#pragma once
// The caller's choice of the terminal program that will answer the call-back.
// The list comes from VTVR.TRM in the current directory, else from the
// [Terminals] section of VTVR.INI, else it holds only "Other". The choice
// fills the call-back entry's WaitString, HelpFile and TerminalName.
//
// VTVR.TRM: one terminal a line, fields separated by ',' or ';' (a run of
// separators counts as one): name, hot key (its first character), the text
// the terminal sends after connecting, the display file name.
//
// [Terminals]: menu lines up to "END" (any case): hot key, one skipped
// character, name. After "END", keys <hot key>string and <hot key>help give
// the text and the display file (default GENERIC.DAT).
//
// The first item (id 1) always asks the caller for the program's name.
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;

inline constexpr std::string_view kTerminalListFileName = "VTVR.TRM";
inline constexpr std::string_view kGenericHelpFile = "GENERIC.DAT";

// The fields of one VTVR.TRM line; separators ',' and ';', a run of them
// counts as one, a leading run yields no empty field.
std::vector<std::string> SplitTerminalLine(std::string_view line);

// Runs the selection (nothing without a console) and fills the caller's
// call-back entry, which is created when missing.
void SelectTerminal(SessionContext& ctx);

}  // namespace vtvr
