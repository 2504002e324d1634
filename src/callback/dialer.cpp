#include "callback/dialer.h"

#include "config/messages.h"
#include "console/door_console.h"
#include "console/modem_link.h"
#include "console/status_line.h"
#include "host/door_info.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "shared/session_context.h"

#include <string>
#include <vector>

namespace vtvr {

namespace {

// DoorOptions flag the dialer raises while the line is its own.
constexpr std::uint16_t kDialerOwnsLine = 1u << 5;

constexpr std::uint32_t kCommandTicks = 182;  // 10 seconds
constexpr std::uint32_t kPendingResponseTicks = 19;
constexpr double kPauseSeconds = 2.0;
constexpr std::uint8_t kEsc = 27;

// The wait statuses of the result texts the dialer acts on.
constexpr std::uint16_t kStatusConnect = kModemUnrecognised + kResponseConnect;
constexpr std::uint16_t kStatusRing = kModemUnrecognised + kResponseRing;
constexpr std::uint16_t kStatusError = kModemUnrecognised + kResponseError;
constexpr std::uint16_t kStatusNoAnswer = kModemUnrecognised + kResponseNoAnswer;

void EndLocalLine(SessionContext& ctx) { ctx.env.screen.Write("\r\n"); }

void SetDialerFlag(SessionContext& ctx, bool on) {
  if (on) ctx.state.DoorOptions = static_cast<std::uint16_t>(ctx.state.DoorOptions | kDialerOwnsLine);
  else ctx.state.DoorOptions = static_cast<std::uint16_t>(ctx.state.DoorOptions & ~kDialerOwnsLine);
}

class Dialer {
 public:
  Dialer(SessionContext& ctx, CallBackRun& run)
      : ctx_(ctx), run_(run), console_(*ctx.console), modem_(console_.Modem()) {}

  bool Run();

 private:
  void RealAttempt();
  void Rest(double seconds);
  void SendInitString();
  void ShowPending(const std::vector<std::string>& lines);
  void SimulatedAttempt();
  void AnswerRing();
  void ShowStatusOfWait(std::uint16_t status);
  void WarnOfNumericResults();
  std::uint8_t StoredAttempts() const {
    return ctx_.state.callBackEntry ? ctx_.state.callBackEntry->Attempts : 0;
  }

  SessionContext& ctx_;
  CallBackRun& run_;
  DoorConsole& console_;
  ModemLink* modem_;  // nullptr in a local session
  std::string dialCommand_;
  bool aborted_ = false;
  bool answering_ = false;
  bool connected_ = false;       // the attempt's verdict was the modem's CONNECT
  bool numericWarned_ = false;
};

bool Dialer::Run() {
  const ConfigRecord& cfg = ctx_.config;
  const bool simulate = run_.LocalSession || modem_ == nullptr;

  Local(ctx_, "\xFE Initiating call-back");
  dialCommand_ = std::string(cfg.DialCommand.view());
  if (modem_) modem_->SetTimeouts(kCommandTicks, SecondsToTicks(cfg.DialTimeOut));
  if (ctx_.state.DebugMode) {
    Local(ctx_, "Dial time out: " + std::to_string(cfg.DialTimeOut) +
                    "  Redial wait time: " + std::to_string(cfg.RedialWait));
    Local(ctx_, "Reconnect wait time: " + std::to_string(cfg.ReconnectWait) +
                    "  DTRDelay: " + std::to_string(cfg.DtrDelay));
  }
  if (!run_.LocalSession && modem_) {
    // ESC at the local keyboard, or Ctrl-Break (extended prefix 0, then 0);
    // the caller gone (the end of the own line beside a dial-out modem,
    // SIGHUP there, SIGTERM on any line). The caller's own line wakes the
    // waits; what the caller types there is dropped, ESC included: only
    // leaving ends the call-back from that side.
    LocalKeyboard& keyboard = ctx_.env.keyboard;
    DoorConsole& console = console_;
    modem_->SetAbortTest(
        [&keyboard, &console] {
          if (console.CallerLineLost()) return true;
          KeyEvent ev = keyboard.Poll();
          if (ev.kind == KeyEvent::Kind::kKey) return ev.ch == kEsc;
          return ev.kind == KeyEvent::Kind::kExtended && ev.scan == 0;
        },
        &keyboard, console_.CallerLineSource());
  }
  Local(ctx_, "\xFE Press ESC to abort call back");
  Local(ctx_, "\xFE Dialing: " + std::string(run_.DialNumber.view()));

  run_.Tries = 0;
  std::uint8_t cycles = 0;
  bool connected = false;
  aborted_ = false;
  for (;;) {
    // Nobody to call back for: the caller left (or the door was asked to
    // end) since the last attempt.
    if (!simulate && console_.CallerLineLost()) {
      if (run_.Tries == 0) run_.Answer = "Aborted";
      break;
    }
    // Never an init string or a dial while the caller's call may be up:
    // the hang-up before must have been confirmed.
    if (!simulate && !modem_->LineFree()) {
      Local(ctx_, "\xFE No call-back dialled: the line may still be connected");
      TraceLine(ctx_, "  Call-back not dialled: the hang-up was not confirmed");
      run_.Answer = "Hang-up not confirmed";
      break;
    }
    ++cycles;
    console_.Idle();
    ++run_.Tries;
    TraceLine(ctx_, "  Dialing: " + std::string(run_.DialNumber.view()) + " at " +
                        CurrentTimeText(ctx_.env.clock));
    if (simulate) SimulatedAttempt();
    else RealAttempt();
    // Judged by the recognised result, not by the text: "10" (ATV0) and
    // "connect 2400" are CONNECT as well; Answer keeps what the modem said.
    connected = connected_ && console_.CarrierPresent();
    TraceLine(ctx_, "  Attempt " + std::to_string(run_.Tries) + " - " + std::string(run_.Answer.view()));
    if (connected_ && !connected && !simulate && !console_.CallerLineLost()) {
      // The call came up and dropped before the log-on: an attempt that
      // reached the caller's modem. Hung up, the next one may go out.
      TraceLine(ctx_, "  The call-back's carrier was lost after the connect");
      console_.HangUp(cfg.HangUpOption, cfg.DtrDelay);
    }
    const int total = StoredAttempts() + run_.Tries;
    if (connected || run_.Tries == cfg.CallBackAttempts || cycles > 10 || aborted_ ||
        total > cfg.MaxAttempts || (!simulate && console_.CallerLineLost())) {
      break;
    }
  }

  if (ctx_.state.callBackEntry) {
    CallBackEntry& entry = *ctx_.state.callBackEntry;
    entry.Attempts = static_cast<std::uint8_t>(entry.Attempts + run_.Tries);
  }
  if (cfg.LdLog && run_.LongDistance && connected) {
    ctx_.state.PendingLdEntry = LongDistanceEntryOpening(ctx_);
  }
  if (!run_.LocalSession && modem_) {
    DoorConsole& console = console_;
    modem_->SetAbortTest([&console] { return !console.CarrierPresent(); });
  }
  return connected;
}

void Dialer::RealAttempt() {
  const ConfigRecord& cfg = ctx_.config;
  HostDoorInfo& door = ctx_.door;
  ModemLink& modem = *modem_;

  modem.ModemStatus = kModemOk;
  answering_ = false;
  connected_ = false;
  ShowPending(modem.ResetForDial());
  SetDialerFlag(ctx_, true);
  // ESC during these reads ends the call-back as well: nothing is dialled.
  if (modem.ReadResponse(kPendingResponseTicks) == kModemAborted) aborted_ = true;  // a response still pending
  if (!aborted_ && !ctx_.state.ModemInit.empty()) {
    Local(ctx_, "\xFE Initializing modem");
    SendInitString();
  }
  // A dial-out modem keeps its own speed (DialSpeed): the door information's
  // speeds are those of the caller's own line.
  const bool dialOut = console_.OnDialOut();
  if (!dialOut && cfg.LockPortSpeed && door.BaudRate != door.PortSpeed) modem.SetSpeed(door.PortSpeed);
  console_.Write("\r");
  if (!aborted_ && !modem.PauseUnlessAborted(cfg.RedialWait)) aborted_ = true;
  // What came last before the dial is taken up first, so that a RING just
  // arriving is not dialled over.
  if (!aborted_ && modem.LineFree()) ShowPending(modem.TakeUpPending());
  // A RING seen at any point of the attempt so far is answered first.
  if (modem.RingSeen()) modem.ModemStatus = kStatusRing;
  const std::uint16_t before = static_cast<std::uint16_t>(modem.ModemStatus % 10000);
  bool dialled = false;
  if (!aborted_ && (before == kModemTimeOut || before == kModemOk) && modem.LineFree()) {
    console_.Write(dialCommand_ + std::string(run_.DialNumber.view()) + "\r");
    modem.DialSent();
    EndLocalLine(ctx_);
    dialled = true;
  }

  const std::uint32_t dialTicks = SecondsToTicks(cfg.DialTimeOut);
  const std::uint32_t timerStart = TicksOfDay(ctx_.env.clock.Now());
  for (;;) {
    if (aborted_) break;  // before the dial: no verdict to wait for
    // Nothing dialled (an init command failed, say): no verdict to wait
    // for either; the status that kept the dial back ends the attempt, and
    // counts (an ERROR too: it was no dial's).
    const std::uint16_t kept = static_cast<std::uint16_t>(modem.ModemStatus % 10000);
    if (!dialled && kept != kStatusRing) {
      if (kept != kStatusError && kept != kModemOk && kept != kModemTimeOut) ShowStatusOfWait(kept);
      break;
    }
    if (modem.ModemStatus % 10000 != kStatusRing) {
      ShowStatus(ctx_, "[ Waiting for Carrier ]");
      modem.ReadResponse(dialTicks);
      ClearStatus(ctx_);
    }
    const std::uint16_t status = static_cast<std::uint16_t>(modem.ModemStatus % 10000);
    if (status == kStatusRing) AnswerRing();
    else ShowStatusOfWait(status);
    KeyEvent key = ctx_.env.keyboard.Poll();
    if (key.kind == KeyEvent::Kind::kKey && key.ch == kEsc) aborted_ = true;
    const bool expired = TicksElapsed(timerStart, TicksOfDay(ctx_.env.clock.Now())) >= dialTicks;
    if (modem.ModemStatus % 10000 != kStatusNoAnswer || expired) break;
  }

  run_.Answer = modem.LastResponse();
  if (aborted_) run_.Answer = "Aborted";
  if (answering_) run_.Answer = "Incoming Call";
  if (!answering_) Local(ctx_, run_.Answer.view());
  connected_ = dialled && !aborted_ && !answering_ && modem.ModemStatus % 10000 == kStatusConnect;
  WarnOfNumericResults();

  // An answered incoming call ends on its own CONNECT; it is hung up below
  // like every attempt that did not reach the caller.
  if (modem.ModemStatus % 10000 == kStatusConnect && !answering_) {
    if (dialOut) {
      if (cfg.FollowConnectSpeed && modem.ReportedSpeed() != modem.Speed()) modem.SetSpeed(modem.ReportedSpeed());
    } else if (modem.ReportedSpeed() != door.BaudRate && cfg.FollowConnectSpeed) {
      door.BaudRate = modem.ReportedSpeed();
      modem.SetSpeed(door.BaudRate);
      console_.SpeedChanged();
    }
  } else {
    // ESC meanwhile ends the call-back after this attempt; a caller who
    // left is not waited for: the modem is hung up at once.
    if (!aborted_ && !console_.CallerLineLost() && !modem.PauseUnlessAborted(cfg.RedialWait)) aborted_ = true;
    console_.HangUp(cfg.HangUpOption, cfg.DtrDelay);
    if (answering_ && dialOut) {
      if (modem.Speed() != console_.DialOutSpeed()) modem.SetSpeed(console_.DialOutSpeed());
    } else if (answering_ && !door.SpeedLocked && modem.ReportedSpeed() != ctx_.state.StartSpeed) {
      modem.SetSpeed(door.PortSpeed);
    }
  }
  Rest(kPauseSeconds);
}

// A pause that takes nothing up and ends as soon as the caller is gone.
void Dialer::Rest(double seconds) {
  constexpr double kSlice = 0.25;
  for (double left = seconds; left > 0 && !console_.CallerLineLost(); left -= kSlice) {
    ctx_.env.clock.Sleep(left < kSlice ? left : kSlice);
  }
}

// Each command of the init string on its own, each awaited to its final
// result, so that no answer is left over for the next command to take.
void Dialer::SendInitString() {
  ModemLink& modem = *modem_;
  std::uint16_t status = kModemOk;
  for (const std::string& command : SplitModemCommands(ctx_.state.ModemInit.view())) {
    ShowPending(modem.TakeUpPending());
    console_.Write(command + "\r");
    EndLocalLine(ctx_);
    const std::uint16_t st = modem.ReadFinalResult(kCommandTicks);
    if (!modem.LastResponse().empty()) Local(ctx_, modem.LastResponse());
    WarnOfNumericResults();
    if (st == kModemAborted) {
      aborted_ = true;
      return;
    }
    if (st == kModemTimeOut) {
      Local(ctx_, "\xFE No answer from the modem to " + command);
      TraceLine(ctx_, "  Init " + command + ": no answer");
    } else if (st != kModemOk) {
      Local(ctx_, "\xFE The modem answered " + modem.LastResponse() + " to " + command);
      TraceLine(ctx_, "  Init " + command + ": " + modem.LastResponse());
      status = st;
    }
  }
  // A command that failed decides the attempt: no dial after it.
  modem.ModemStatus = status != kModemOk ? status : modem.ModemStatus;
}

// Without modem status lines the carrier is followed by the modem's result
// codes, and a numeric NO CARRIER ("3") cannot be told from a caller's key:
// such a modem's carrier loss goes unnoticed during the call. Said once.
void Dialer::WarnOfNumericResults() {
  ModemLink& modem = *modem_;
  if (numericWarned_ || modem.HasModemLines() || !ParseModemResponse(modem.LastResponse()).numeric) return;
  numericWarned_ = true;
  Local(ctx_, "\xFE The modem sends numeric result codes: on this line a lost carrier goes unnoticed");
  Local(ctx_, "\xFE during the call. Set verbose results (ATV1) in the init string.");
}

// In debug mode, what the modem had sent before a command went out.
void Dialer::ShowPending(const std::vector<std::string>& lines) {
  if (!ctx_.state.DebugMode) return;
  for (const std::string& line : lines) Local(ctx_, "\xFE DEBUG: pending " + line);
}

void Dialer::ShowStatusOfWait(std::uint16_t status) {
  ModemLink& modem = *modem_;
  switch (status) {
    case kModemAborted: aborted_ = true; break;
    case kModemTimeOut: Local(ctx_, "Timed out, change your wait time settings"); break;
    case kModemUnrecognised: Local(ctx_, "Unknown modem code, double check your modem settings"); break;
    case kStatusConnect:
    case 9943:
    case 9945:
    case 9947:
    case kStatusNoAnswer:
    case 9949: break;
    case kStatusError: --run_.Tries; break;  // not counted
    default: Local(ctx_, "Dial Status = " + std::to_string(modem.ModemStatus)); break;
  }
}

// Somebody rang in while the line was the dialer's: answer, tell them the
// line is busy with a call-back, and let the hang-up below end the call. Not
// counted as an attempt.
void Dialer::AnswerRing() {
  ShowStatus(ctx_, "[ Answering incoming call ]");
  modem_->ClearRing();
  if (console_.AnswerCall()) {
    answering_ = true;
    modem_->Pause(kPauseSeconds, false);
    console_.WriteLine(modem_->LastResponse());
    ReportReason(ctx_, ReasonCode::kInProgress);
    modem_->Pause(kPauseSeconds, false);
    --run_.Tries;
  }
  ClearStatus(ctx_);
}

void Dialer::SimulatedAttempt() {
  connected_ = false;
  SetDialerFlag(ctx_, false);
  Local(ctx_, "Local Mode: Simulating Attempt " + std::to_string(run_.Tries));
  Local(ctx_, "[1] BUSY");
  Local(ctx_, "[2] NO CARRIER");
  Local(ctx_, "[3] CONNECT [Local]");
  Local(ctx_, "[4] RING");
  const std::string keys = std::string(1, static_cast<char>(kEsc)) + "1234";
  const bool got = console_.ReadKeyFromSet(keys);
  const char key = got ? console_.LastKey : static_cast<char>(kEsc);  // ExitRequest ends it too
  switch (key) {
    case '1': run_.Answer = "BUSY"; break;
    case '2': run_.Answer = "NO CARRIER"; break;
    case '3':
      run_.Answer = "CONNECT LOCAL";
      connected_ = true;
      break;
    case '4':
      run_.Answer = "RING";
      --run_.Tries;
      break;
    default:
      aborted_ = true;
      run_.Answer = "Aborted";
      break;
  }
  ctx_.env.screen.Write("\b" + std::string(run_.Answer.view()));
  EndLocalLine(ctx_);
  if (key == '4') ReportReason(ctx_, ReasonCode::kInProgress);
  SetDialerFlag(ctx_, true);
}

}  // namespace

bool InitiateCallBack(SessionContext& ctx, CallBackRun& run) {
  if (!ctx.console) return false;
  Dialer dialer(ctx, run);
  return dialer.Run();
}

}  // namespace vtvr
