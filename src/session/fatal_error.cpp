#include "session/fatal_error.h"

#include "callback/modem_link.h"
#include "config/ini_file.h"
#include "config/messages.h"
#include "console/caller_line.h"
#include "console/door_console.h"
#include "host/door_file.h"
#include "host/user_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "session/door_exit.h"
#include "session/session_context.h"

#include <cstring>
#include <string>

namespace vtvr {

namespace {

constexpr std::uint8_t kFirstConsolelessCode = 5;
constexpr std::uint8_t kLastConsolelessCode = 13;
constexpr std::size_t kErrorTextMax = 255;
constexpr std::size_t kUserFilePathMax = 80;
constexpr int kRed = 4, kWhite = 15, kBlack = 0;
constexpr double kSpeedRestoreWait = 3.0;

// Runs one step of the door's end. A run-time input/output error in it has
// already written its line; it is remembered (the first one wins) instead
// of leaving the end half done, so the caller's door information still goes
// back and the console still closes.
template <typename Step>
void Guarded(int& firstError, Step&& step) {
  try {
    step();
  } catch (const DoorExit& exit) {
    if (firstError == 0) firstError = exit.code;
  }
}

// The door's end; returns 0 or the first run-time error number met.
int CloseDoor(SessionContext& ctx) {
  int firstError = 0;

  if (ctx.ini) {
    Guarded(firstError, [&] {
      const std::string name = ctx.ini->FileName();
      const int rc = ctx.ini->Unload();
      ctx.ini.reset();
      if (rc != 0) RunTimeIoError(ctx, rc, name);
    });
  }

  Guarded(firstError, [&] { MergeTraceLog(ctx); });

  const std::uint8_t outcome = ctx.state.LastOutcome;
  if (outcome >= kFirstConsolelessCode && outcome <= kLastConsolelessCode) return firstError;

  DoorConsole* console = ctx.console.get();
  if (console != nullptr) {
    // A call-back over the dial-out modem cut short: the modem is hung up and
    // the goodbye goes to the caller's own line.
    Guarded(firstError, [&] { (void)console->EndDialOut(); });
    Guarded(firstError, [&] { console->PrepareExit(); });
  }

  Guarded(firstError, [&] {
    const int rc = WriteDoorInfo(ctx.env.fs, ctx.door);
    if (rc != 0) RunTimeIoError(ctx, rc, ctx.door.DoorFilePath.view());
  });

  if (console != nullptr) {
    Guarded(firstError, [&] {
      if (ctx.door.UserName.view() != "Unknown") console->WriteLine(kExitingText);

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
    Guarded(firstError, [&] { console->Close(); });
  }
  return firstError;
}

}  // namespace

void FatalError(SessionContext& ctx, std::uint8_t code, std::string_view detail) {
  // Ending before the console knew where the caller is: the held local
  // screen is shown now, unless the caller is on it.
  SettleLocalTerminal(ctx);
  std::string text;
  if (code == kErrorIniMissing) {
    text = std::string(kIniMissingText);
  } else if (ctx.ini) {
    text = ctx.ini->ReadIndexedString("Errors", code, kErrorKeys);
    if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
  }
  if (code == kErrorNoUserFile) {
    std::string path = UserFilePath(ctx);
    if (path.size() > kUserFilePathMax) path.resize(kUserFilePathMax);
    text += path;
    if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
  }

  LocalScreen& screen = ctx.env.screen;
  screen.SetColor(kRed, kBlack);
  int ignored = 0;
  const bool toCaller = code == kErrorKeyTime || code == kErrorOutOfTime;
  if (toCaller && ctx.console && ctx.console->IsOpen()) {
    DoorConsole& console = *ctx.console;
    Guarded(ignored, [&] {
      console.DisplayMode = 1;
      console.WriteLine(text);
      console.HangUp(ctx.config.HangUpOption, ctx.config.DtrDelay);
    });
  } else {
    screen.WriteLine(text);
  }
  if (!detail.empty()) screen.WriteLine("\xFE " + std::string(detail));
  screen.SetColor(kWhite, kBlack);
  screen.Write(" ");

  // The fatal code is the exit code even when the trace cannot be written.
  Guarded(ignored, [&] {
    TraceLine(ctx, text);
    // The trace keeps 80 characters a line: a long detail (a path) goes on
    // over continuation lines rather than being cut.
    const std::size_t width = kTraceLineMax - 2;
    for (std::size_t at = 0; at < detail.size(); at += width) {
      TraceLine(ctx, "  " + std::string(detail.substr(at, width)));
    }
  });
  AlarmBeep(ctx);
  ctx.state.LastOutcome = code;
  (void)CloseDoor(ctx);
  screen.Flush();
  throw DoorExit{code};
}

void DoorClose(SessionContext& ctx) {
  const int error = CloseDoor(ctx);
  ctx.env.screen.Flush();
  if (error != 0) throw DoorExit{error};
}

std::string SystemErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string RunTimeIoErrorText(int errorNumber, std::string_view fileName) {
  const std::string reason = errorNumber == kNotRegularFile ? std::string("not a regular file (a pipe or device?)")
                                                            : SystemErrorText(errorNumber);
  return "Runtime error " + std::to_string(errorNumber) + " on file " + std::string(fileName) + ": " + reason;
}

void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName) {
  const std::string line = RunTimeIoErrorText(errorNumber, fileName);
  ctx.env.screen.WriteLine(line);
  ctx.env.screen.Flush();
  // The trace gets the line too, unless the trace file is what failed (or
  // a second error comes while tracing the first).
  if (!ctx.state.ReportingRunTimeError && fileName != TraceFileName(ctx)) {
    ctx.state.ReportingRunTimeError = true;
    try {
      TraceLine(ctx, line);
    } catch (const DoorExit&) {
    }
    ctx.state.ReportingRunTimeError = false;
  }
  throw DoorExit{errorNumber};
}

}  // namespace vtvr
