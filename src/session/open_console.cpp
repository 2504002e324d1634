#include "session/open_console.h"

#include "console/door_console.h"
#include "console/modem_link.h"
#include "console/status_line.h"
#include "logs/log_files.h"
#include "session/fatal_error.h"
#include "shared/command_line.h"
#include "shared/session_context.h"

#include <memory>
#include <string>

namespace vtvr {

bool OpenConsole(SessionContext& ctx) {
  HostDoorInfo& door = ctx.door;
  door.ComPort = ComPortOption(*ctx.cmd, door.ComPort);
  door.BaudRate = BaudRateOption(*ctx.cmd, door.BaudRate);

  if (!ctx.console) ctx.console = std::make_unique<DoorConsole>(ctx);
  DoorConsole& console = *ctx.console;
  if (!console.Open(door.ComPort - 1, ctx.config.ConsoleOptionA, door)) {
    FatalError(ctx, kErrorBadComm, console.OpenFailure());
  }
  console.SetStatusTitle(kProgramTitle, kProgramShortName, kProgramVersion);
  // A serial line's carrier is its DCD: a SIGHUP its starter ignored stays
  // ignored there. A caller on standard I/O or a socket has nothing but
  // SIGHUP to tell the door of a hang-up.
  if (console.LineKind() == CallerLineKind::kSerial || console.LineKind() == CallerLineKind::kLocal) {
    if (ctx.env.hangup != nullptr) ctx.env.hangup->KeepInheritedIgnore();
  }

  // The reason the door took the line it did: whole, on as many lines as it needs.
  if (!console.LineNote().empty()) TraceLines(ctx, "  ", console.LineNote());
  if (console.IsLocal()) {
    TraceLine(ctx, "  Local log on");
  } else {
    if (console.LineIsModem()) TraceLine(ctx, "  " + std::to_string(door.BaudRate) + " baud log on");
    else TraceLine(ctx, "  Log on over " + console.LineDescription());
    if (ModemLink* modem = console.Modem()) {
      modem->SetAbortTest([&console] { return !console.CarrierPresent(); });
    }
  }
  ctx.state.StartSpeed = door.BaudRate;
  return true;
}

}  // namespace vtvr
