#include "session/door_close.h"

#include "config/ini_file.h"
#include "console/bbs_package.h"
#include "console/caller_line.h"
#include "console/door_console.h"
#include "console/modem_link.h"
#include "host/door_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "session/fatal_error.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr std::uint8_t kFirstConsolelessCode = 5;
constexpr std::uint8_t kLastConsolelessCode = 13;
constexpr double kSpeedRestoreWait = 3.0;
// Time for a package that drops unread output (BbsProfile) to read the
// door's last lines off standard I/O.
constexpr double kHostReadWait = 1.0;

bool HostDropsUnreadOutput(const SessionContext& ctx) {
  const BbsProfile* profile = NodeBbsProfile(ctx);
  return profile != nullptr && profile->dropsUnreadOutput;
}

}  // namespace

int DoorCloseSteps(SessionContext& ctx) {
  int firstError = 0;
  const bool hostDropsUnread = HostDropsUnreadOutput(ctx);  // before the INI goes

  if (ctx.ini) {
    RunEndStep(firstError, [&] {
      const std::string name = ctx.ini->FileName();
      const int rc = ctx.ini->Unload();
      ctx.ini.reset();
      if (rc != 0) RunTimeIoError(ctx, rc, name);
    });
  }

  RunEndStep(firstError, [&] { MergeTraceLog(ctx); });

  const std::uint8_t outcome = ctx.state.LastOutcome;
  if (outcome >= kFirstConsolelessCode && outcome <= kLastConsolelessCode) return firstError;

  DoorConsole* console = ctx.console.get();
  if (console != nullptr) {
    // A call-back over the dial-out modem cut short: the modem is hung up and
    // the goodbye goes to the caller's own line.
    RunEndStep(firstError, [&] { (void)console->EndDialOut(); });
    RunEndStep(firstError, [&] { console->PrepareExit(); });
  }

  RunEndStep(firstError, [&] {
    const int rc = WriteDoorInfo(ctx.env.fs, ctx.door);
    if (rc != 0) RunTimeIoError(ctx, rc, ctx.door.DoorFilePath.view());
  });

  if (console != nullptr) {
    RunEndStep(firstError, [&] {
      if (ctx.door.UserName.view() != "Unknown") console->WriteLine(kExitingText);
      if (hostDropsUnread && console->LineKind() == CallerLineKind::kStdio && console->CarrierPresent()) {
        Delay(ctx.env.clock, kHostReadWait, false);
      }

      const HostDoorInfo& door = ctx.door;
      // A line with no modem (standard I/O, a socket) has no speed to put back.
      if (door.BaudRate > 0 && ctx.config.RestorePortSpeed && console->LineIsModem()) {
        ModemLink* modem = console->Modem();
        if (door.BaudRate != door.PortSpeed && !door.SpeedLocked) {
          if (modem != nullptr) (void)modem->SetSpeed(door.PortSpeed);
        } else if (door.BaudRate != ctx.state.StartSpeed) {
          if (modem != nullptr) (void)modem->SetSpeed(ctx.state.StartSpeed);
        }
        Delay(ctx.env.clock, kSpeedRestoreWait, false);
      }
    });
    RunEndStep(firstError, [&] { console->Close(); });
  }
  return firstError;
}

void MergeTraceAfterFailure(SessionContext& ctx) noexcept {
  try {
    if (ctx.env.fs.Exists(TraceFileName(ctx.door.Node))) MergeTraceLog(ctx);
  } catch (...) {  // NOLINT: the failure being reported is the one that counts
  }
}

void DoorClose(SessionContext& ctx) {
  const int error = DoorCloseSteps(ctx);
  ctx.env.screen.Flush();
  if (error != 0) throw DoorExit{error};
}

}  // namespace vtvr
