#include "callback/connection_script.h"

#include "config/messages.h"
#include "console/door_console.h"
#include "console/modem_link.h"
#include "console/status_line.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr std::size_t kCaptureLineLength = 80;
constexpr std::uint32_t kWaitStringTicks = 364;  // 20 seconds
constexpr std::uint32_t kProbeTicks = 91;        // about 5 seconds
constexpr std::string_view kProbeText = "VTVR";
constexpr std::size_t kAppendMax = 80;

// A received piece as VTVR.RCT keeps it: control bytes in caret form (ESC
// as "^[", Ctrl-Z as "^Z", DEL as "^?"), so that nothing the caller's side
// sends can end the file's text (a Ctrl-Z would), move what the sysop sees
// or land inside a line. The piece's own CR or LF ends its line (CR LF).
std::string VisibleCapture(std::string_view piece, bool& lineEnded) {
  lineEnded = !piece.empty() && (piece.back() == '\r' || piece.back() == '\n');
  if (lineEnded) piece.remove_suffix(1);
  std::string out;
  for (char c : piece) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32) {
      out += '^';
      out += static_cast<char>(b + 64);
    } else if (b == 127) {
      out += "^?";
    } else {
      out += c;
    }
  }
  return out;
}

// Appends a visible piece in parts the log writer takes whole (80
// characters), its line end with the last one.
void AppendCapture(SessionContext& ctx, std::string text, bool lineEnded) {
  if (lineEnded) text += "\r\n";
  while (!text.empty()) {
    std::size_t n = text.size() <= kAppendMax ? text.size() : kAppendMax;
    if (n < text.size() && text[n - 1] == '\r') --n;  // a CR LF is never split
    AppendText(ctx, kIncomingLogName, std::string_view(text).substr(0, n));
    text.erase(0, n);
  }
}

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
  bool lineOpen = false;         // the last piece did not end its line
  bool lastEndedWithCr = false;  // so that the LF of a CR LF is no line of its own
  while (TicksElapsed(start, TicksOfDay(ctx.env.clock.Now())) < waitTicks) {
    if (cfg.CaptureIncoming && modem->CharReady()) {
      ShowStatus(ctx, "[ Logging to VTVR.RCT ]");
      std::string buffer;
      modem->ReadPortLine(buffer, kCaptureLineLength, waitTicks);
      const bool secondHalf = lastEndedWithCr && buffer == "\n";
      lastEndedWithCr = !buffer.empty() && buffer.back() == '\r';
      if (!headerWritten) {
        AppendText(ctx, kIncomingLogName, IncomingDataHeading(ctx.door.PhoneNumber.view()));
        headerWritten = true;
      }
      if (!secondHalf) {
        bool lineEnded = false;
        const std::string visible = VisibleCapture(buffer, lineEnded);
        screen.Write(visible + (lineEnded ? "\r\n" : ""));
        screen.Flush();
        AppendCapture(ctx, visible, lineEnded);
        lineOpen = !lineEnded;
      }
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
  // The next entry (another call-back's heading) starts on a line of its own.
  if (lineOpen) AppendText(ctx, kIncomingLogName, "\r\n");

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
    ReportReason(ctx, ReasonCode::kFullDuplex);
  }
  modem->DiscardInput();
}

}  // namespace vtvr
