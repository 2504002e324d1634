#include "session/fatal_error.h"

#include "config/ini_file.h"
#include "config/load_config.h"
#include "config/messages.h"
#include "console/caller_line.h"
#include "console/door_console.h"
#include "host/host_data.h"
#include "host/user_file.h"
#include "logs/log_files.h"
#include "platform/files.h"
#include "session/door_close.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr std::size_t kErrorTextMax = 255;
constexpr std::size_t kUserFilePathMax = 80;
constexpr int kRed = 4, kWhite = 15, kBlack = 0;

}  // namespace

std::string FatalErrorHint(SessionContext& ctx, std::uint8_t code) {
  // Each short enough for one trace line, so that a command is never broken.
  switch (code) {
    case kErrorIniMissing:
      if (ctx.cmd && !ctx.cmd->Value("I").empty()) return "create the file -I names, or leave out -I to use VTVR.INI here";
      return "vtvrcfg init writes the sample VTVR.INI here (a VTVR.DAT there is kept)";
    case kErrorNoSetup:
      if (ctx.env.fs.Exists(kConfigFileName)) return "save the settings once at the console: vtvr -SETUP";
      return "vtvrcfg init writes VTVR.DAT here (or vtvr -SETUP at the console)";
    case kErrorBadComm:
      return "set ComDevice in [" + NodeLabel(ctx) + "] of VTVR.INI to the modem's device (/dev/ttyS0)";
    case kErrorNoDoorFile:
      return "have the BBS write the door file here, or name its place with -D";
    case kErrorNoUserFile:
      // Only the door's own host keeps VTUSERS.DAT.
      if (PackageDoorFile(ctx)) return "set UserFile=none in [Host] of VTVR.INI: this BBS keeps no VTUSERS.DAT";
      return "vtvrcfg set HostWorkDir=/path/to/bbs/data/ (the user file's directory)";
    default:
      return "";
  }
}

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
    RunEndStep(ignored, [&] {
      console.DisplayMode = 1;
      console.WriteLine(text);
      console.HangUp(ctx.config.HangUpOption, ctx.config.DtrDelay);
    });
  } else {
    screen.WriteLine(text);
  }
  if (!detail.empty()) screen.WriteLine("\xFE " + std::string(detail));
  const std::string hint = FatalErrorHint(ctx, code);
  if (!hint.empty()) screen.WriteLine("\xFE To do: " + hint);
  screen.SetColor(kWhite, kBlack);
  screen.Write(" ");

  // The fatal code is the exit code even when the trace cannot be written.
  RunEndStep(ignored, [&] {
    TraceIniText(ctx, text);
    // The trace keeps 80 characters a line: a long detail (a path) goes on
    // over continuation lines rather than being cut.
    TraceLines(ctx, "  ", detail);
    if (!hint.empty()) TraceLines(ctx, "  ", "To do: " + hint);
  });
  AlarmBeep(ctx);
  ctx.state.LastOutcome = code;
  (void)DoorCloseSteps(ctx);
  screen.Flush();
  throw DoorExit{code};
}

}  // namespace vtvr
