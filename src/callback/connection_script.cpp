#include "callback/connection_script.h"

#include "callback/modem_link.h"
#include "config/messages.h"
#include "console/door_console.h"
#include "console/status_line.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "session/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr std::size_t kCaptureLineLength = 80;
constexpr std::uint32_t kWaitStringTicks = 364;  // 20 seconds
constexpr std::uint32_t kProbeTicks = 91;        // about 5 seconds
constexpr std::string_view kProbeText = "VTVR";
constexpr ReasonCode kReasonFullDuplex = 20;

}  // namespace

void RunConnectionScript(SessionContext& ctx, bool localSession) {
  if (localSession || !ctx.console) return;
  DoorConsole& console = *ctx.console;
  ModemLink* modem = console.Modem();
  if (modem == nullptr) return;
  const ConfigRecord& cfg = ctx.config;
  LocalScreen& screen = ctx.env.screen;

  // The terminal's settle time always lasts the full ReconnectWait; with
  // CaptureIncoming whatever arrives meanwhile goes to VTVR.RCT.
  const std::uint32_t waitTicks = SecondsToTicks(cfg.ReconnectWait);
  const std::uint32_t start = TicksOfDay(ctx.env.clock.Now());
  bool headerWritten = false;
  while (TicksElapsed(start, TicksOfDay(ctx.env.clock.Now())) < waitTicks) {
    if (cfg.CaptureIncoming && modem->CharReady()) {
      ShowStatus(ctx, "[ Logging to VTVR.RCT ]");
      std::string buffer;
      modem->ReadPortLine(buffer, kCaptureLineLength, waitTicks);
      if (!headerWritten) {
        AppendText(ctx, kIncomingLogName, IncomingDataHeading(ctx));
        headerWritten = true;
      }
      screen.Write(buffer);
      screen.Flush();
      AppendText(ctx, kIncomingLogName, buffer);
      ClearStatus(ctx);
      continue;
    }
    // Data without capture stays in the port; the wait goes on.
    const std::uint32_t elapsed = TicksElapsed(start, TicksOfDay(ctx.env.clock.Now()));
    if (elapsed >= waitTicks) break;
    const double left = TicksToSeconds(waitTicks - elapsed);
    if (cfg.CaptureIncoming) modem->WaitForData(left);
    else ctx.env.clock.Sleep(left);
  }

  const std::string_view waitString =
      ctx.state.callBackEntry ? ctx.state.callBackEntry->WaitString.view() : std::string_view();
  if (!waitString.empty()) {
    screen.WriteLine("\xFE Waiting for \"" + std::string(waitString) + "\" string.");
    modem->WaitForString(waitString, kWaitStringTicks);
    if (modem->ModemStatus == kModemTimeOut) screen.WriteLine("Timed out waiting for string");
    return;
  }

  // No reconnect text: send a probe and see whether the terminal echoes it.
  modem->DiscardInput();
  ShowStatus(ctx, "[ Pause ]");
  console.WriteLine(kProbeText);
  modem->ReadResponse(kProbeTicks);
  ClearStatus(ctx);
  if (modem->LastResponse().find(kProbeText) != std::string::npos) {
    ReportReason(ctx, kReasonFullDuplex);
  }
  modem->DiscardInput();
}

}  // namespace vtvr
