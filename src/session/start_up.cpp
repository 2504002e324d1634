#include "session/start_up.h"

#include "platform/env.h"
#include "platform/text.h"
#include "session/help_text.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <memory>

namespace vtvr {

namespace {

// An argument spelled `option` in any case.
bool HasArgument(int argc, const char* const* argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && SameAsciiIgnoreCase(argv[i], option)) return true;
  }
  return false;
}

}  // namespace

void RunStartUp(SessionContext& ctx, int argc, const char* const* argv) {
  if (HasArgument(argc, argv, "--version")) {
    ctx.env.screen.WriteLine(kVersionLine);
    ctx.env.screen.Flush();
    throw DoorExit{kExitNormal};
  }
  if (HasArgument(argc, argv, "--help")) {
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
}

}  // namespace vtvr
