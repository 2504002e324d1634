// The door's entry point. The start-up (command line, help text) and the
// session flow run here; every way the program ends arrives as DoorExit or
// as the flow's result, and the terminal is given back on each of them.
#include "platform/real_env.h"
#include "session/door_close.h"
#include "session/session_flow.h"
#include "session/start_up.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <exception>
#include <new>
#include <string>

int main(int argc, char** argv) {
  vtvr::RealEnv real;
  int code = 0;
  try {
    vtvr::SessionContext ctx(real.env());
    // Nothing is shown until the door knows whether its caller is on this
    // terminal (the console opening decides, or the run's end).
    real.env().terminal->Hold();
    try {
      vtvr::RunStartUp(ctx, argc, argv);
      code = vtvr::RunSession(ctx);
    } catch (const vtvr::DoorExit& exit) {
      code = exit.code;
    } catch (const std::exception&) {
      vtvr::MergeTraceAfterFailure(ctx);
      throw;
    }
  } catch (const vtvr::DoorExit& exit) {
    // Ending while the session's objects were released.
    code = exit.code;
  } catch (const std::bad_alloc&) {
    real.env().screen.WriteLine("\xFE Not enough memory");
    code = vtvr::kExitUnexpectedFailure;
  } catch (const std::exception& e) {
    real.env().screen.WriteLine(std::string("\xFE Run-time failure: ") + e.what());
    code = vtvr::kExitUnexpectedFailure;
  }
  real.RestoreTerminal();
  return code;
}
