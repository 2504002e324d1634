// The door's entry point. Everything happens inside the session flow; the
// exits that end the program arrive here as DoorExit.
#include "platform/real_env.h"
#include "session/command_line.h"
#include "session/door_exit.h"
#include "session/help_text.h"

namespace {

// The session flow (banner to door close) runs here.
int RunDoor(vtvr::Env& /*env*/, const vtvr::CommandLine& /*cmd*/) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  vtvr::RealEnv real;
  int code = 0;
  try {
    vtvr::CommandLine cmd = vtvr::CommandLine::Build(real.env().environment, argc, argv);
    if (vtvr::HelpRequested(cmd)) {
      vtvr::ShowHelp(real.env().screen);
    } else {
      code = RunDoor(real.env(), cmd);
    }
  } catch (const vtvr::DoorExit& exit) {
    code = exit.code;
  }
  real.RestoreTerminal();
  return code;
}
