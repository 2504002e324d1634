#pragma once
// The first code of a run: the command line built from VTVR and argv, and
// the help or version asked for shown before anything else runs.

namespace vtvr {

struct SessionContext;

// Builds ctx.cmd from VTVR and argv, and when help is asked for shows it
// and ends the program (DoorExit{kExitNormal}). An argument --help (the help
// lines and kLongHelpLines) or --version (kVersionLine), in any case, does
// the same before anything else looks at the options. The door has no code
// overlays, so -NOEMS/-NOXMS have nothing to switch off; they are accepted
// and ignored.
void RunStartUp(SessionContext& ctx, int argc, const char* const* argv);

}  // namespace vtvr
