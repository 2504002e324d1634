#include "session/fatal_error.h"

#include "session/door_exit.h"
#include "session/session_context.h"

#include <cstring>
#include <string>

namespace vtvr {

// Interim: the full fatal-error path (texts, trace, door close) replaces this.
void FatalError(SessionContext& ctx, std::uint8_t code) {
  ctx.state.LastOutcome = code;
  throw DoorExit{code};
}

void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName) {
  std::string line = "Runtime error: " + std::string(fileName) + ": " + std::strerror(errorNumber);
  ctx.env.screen.WriteLine(line);
  ctx.env.screen.Flush();
  throw DoorExit{errorNumber};
}

}  // namespace vtvr
