#include "session/help_text.h"

#include "platform/env.h"
#include "platform/text.h"
#include "session/command_line.h"
#include "session/door_exit.h"
#include "session/exit_codes.h"
#include "session/session_context.h"

#include <memory>

namespace vtvr {

const std::string_view kHelpLines[12] = {
    " VTVR Command Line Parameters: ('/' may be used instead of '-')",
    "",
    "    -B Force baud rate [110..115200]",
    "    -D Door file path  [and name.]",
    "    -DEBUG mode, for testing purposes",
    "    -I Alternate name of INI file to be used",
    "    -NODE (use only as directed)",
    "    -NOEMS don't use EMS for overlay",
    "    -NOXMS don't use XMS for overlay",
    "    -P Force comm port [1..4]",
    "    -X Allow auto detection (DesqView, 4Dos, Share, Fossil)",
    "",
};

const std::string_view kLongHelpLines[7] = {
    "    -SETUP run the setup editor (also when VTVR.DAT is missing)",
    "    -TCP port: the caller is on 127.0.0.1:port (telnet); may come before -D",
    "    --help this text, --version the version",
    "",
    "    '/' starts an option only as a word of its own that holds no other '/',",
    "    so Linux paths are safe; an option's value runs to the end of the line:",
    "    put -D last.",
};

const std::string_view kVersionLine = "VTVR 1.4c - Vantorel Call-Back, release 10-25-93";

namespace {

// An argument spelled `option` in any case.
bool HasArgument(int argc, const char* const* argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && SameAsciiIgnoreCase(argv[i], option)) return true;
  }
  return false;
}

}  // namespace

void ShowHelp(LocalScreen& screen) {
  for (std::string_view line : kHelpLines) screen.WriteLine(line);
  screen.Flush();
}

void RunStartUp(SessionContext& ctx, int argc, const char* const* argv) {
  if (HasArgument(argc, argv, "--version")) {
    ctx.env.screen.WriteLine(kVersionLine);
    ctx.env.screen.Flush();
    throw DoorExit{kExitNormal};
  }
  if (HasArgument(argc, argv, "--help")) {
    ShowHelp(ctx.env.screen);
    for (std::string_view line : kLongHelpLines) ctx.env.screen.WriteLine(line);
    ctx.env.screen.Flush();
    throw DoorExit{kExitNormal};
  }
  ctx.cmd = std::make_unique<CommandLine>(
      CommandLine::Build(ctx.env.environment, argc, argv));
  if (HelpRequested(*ctx.cmd)) {
    ShowHelp(ctx.env.screen);
    throw DoorExit{kExitNormal};
  }
  // Code overlays do not exist here: nothing is cached in XMS or EMS, so
  // -NOXMS and -NOEMS change nothing and no "Loading overlay" line appears.
  ctx.state.OverlayMemory = 0;
}

}  // namespace vtvr
