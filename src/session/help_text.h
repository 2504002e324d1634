#pragma once
// The help text of option -? and the start-up that shows it.
#include <string_view>

namespace vtvr {

class CommandLine;
class LocalScreen;
struct SessionContext;

// The help lines, in order, without line ends.
extern const std::string_view kHelpLines[12];
// What --help shows after them: the Linux side of the command line.
extern const std::string_view kLongHelpLines[7];
// What --version shows.
extern const std::string_view kVersionLine;

// Writes the help lines to the local screen.
void ShowHelp(LocalScreen& screen);

// First code of a run: builds ctx.cmd from VTVR and argv, and when help is
// asked for shows it and ends the program (DoorExit{kExitNormal}). An argument
// --help (the help lines and kLongHelpLines) or --version (kVersionLine),
// in any case, does the same before anything else looks at the options. The door has no
// code overlays, so OverlayMemory stays 0 and -NOEMS/-NOXMS have nothing to
// switch off; they are accepted and ignored.
void RunStartUp(SessionContext& ctx, int argc, const char* const* argv);

}  // namespace vtvr
