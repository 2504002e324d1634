#include "console/modem_link.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vtvr {

namespace {

bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

// `word` at the start of `s`, not followed by a letter.
bool StartsWithWord(std::string_view s, std::string_view word) {
  return StartsWithNoCase(s, word) && (s.size() == word.size() || !IsLetter(s[word.size()]));
}

struct TextResponse {
  std::string_view text;
  int id;
  bool prefixOnly;  // matches "NO DIALTONE" as well as "NO DIAL TONE"
};

constexpr std::array<TextResponse, 12> kTextResponses{{
    {"CONNECT", kResponseConnect, false},
    {"RING", kResponseRing, false},
    {"NO CARRIER", kResponseNoCarrier, false},
    {"ERROR", kResponseError, false},
    {"NO DIAL", kResponseNoDial, true},
    {"NO TONE", kResponseNoDial, false},
    {"BUSY", kResponseBusy, false},
    {"NO ANSWER", kResponseNoAnswer, false},
    {"VOICE", kResponseVoice, false},
    {"DELAYED", kResponseDelayed, false},
    {"BLACKLISTED", kResponseBlacklisted, false},
    {"OK", kResponseOk, false},
}};

struct NumericResponse {
  int id;
  std::uint8_t speedDiv150;  // connect speed / 150, 0 when none
};

// The index is the numeric code itself, so the order must stay: code 5 finds 8, and 8 x 150 gives
// 1200 bps. The size is also the limit ParseModemResponse accepts, which makes 10 the highest
// code.
constexpr std::array<NumericResponse, 11> kNumericResponses{{
    {kResponseOk, 0},
    {kResponseConnect, 2},  // 300
    {kResponseRing, 0},
    {kResponseNoCarrier, 0},
    {kResponseError, 0},
    {kResponseConnect, 8},  // 1200
    {kResponseNoDial, 0},
    {kResponseBusy, 0},
    {kResponseNoAnswer, 0},
    {kResponseNumeric9, 0},
    {kResponseConnect, 16},  // 2400
}};

std::int32_t ConnectSpeed(std::string_view rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::int32_t speed = 0;
  std::size_t digits = 0;
  // Nine digits at most keep the value below the int32 limit (999999999 against 2147483647).
  // Reading stops at the first other character, so "14400/ARQ" gives 14400.
  while (digits < rest.size() && digits < 9 &&
         std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) {
    speed = speed * 10 + (rest[digits] - '0');
    ++digits;
  }
  return speed > 0 ? speed : kPlainConnectSpeed;
}

bool IsLineEnd(std::uint8_t ch) { return ch == '\r' || ch == '\n'; }

}  // namespace

ModemResponse ParseModemResponse(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  ModemResponse r;
  if (t.empty()) return r;
  if (t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    int code = 0;
    for (char c : t) code = code * 10 + (c - '0');
    if (code < static_cast<int>(kNumericResponses.size())) {
      const NumericResponse& n = kNumericResponses[static_cast<std::size_t>(code)];
      r.recognised = true;
      r.numeric = true;
      r.id = n.id;
      r.speed = static_cast<std::int32_t>(n.speedDiv150) * 150;
    }
    return r;
  }
  for (const TextResponse& e : kTextResponses) {
    const bool match = e.prefixOnly ? StartsWithNoCase(t, e.text) : StartsWithWord(t, e.text);
    if (!match) continue;
    r.recognised = true;
    r.id = e.id;
    if (e.id == kResponseConnect) r.speed = ConnectSpeed(t.substr(e.text.size()));
    return r;
  }
  return r;
}

std::uint16_t StatusOfResponse(const ModemResponse& response) {
  if (!response.recognised) return kModemUnrecognised;
  // OK has to be sorted out first: its id is 0, and 9940 + 0 would read as unrecognised. BUSY, id
  // 7, becomes 9947.
  if (response.id == kResponseOk) return kModemOk;
  return static_cast<std::uint16_t>(kModemUnrecognised + response.id);
}

std::vector<std::string> SplitModemCommands(std::string_view init) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    const std::string_view t = TrimBlanks(current);
    if (!t.empty()) out.emplace_back(t);
    current.clear();
  };
  for (std::size_t i = 0; i < init.size(); ++i) {
    const char c = init[i];
    if (c == '\r' || c == '\n') {
      flush();
    } else if (c == '^' && i + 1 < init.size() && AsciiUpper(init[i + 1]) == 'M') {
      flush();
      // Steps over the M, so "ATZ^MATE0" gives "ATZ" and "ATE0". A ^ before another letter, or at
      // the end, stays part of the command.
      ++i;
    } else {
      current.push_back(c);
    }
  }
  flush();
  return out;
}

bool IsSkippedModemLine(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  // The echo is matched as a bare prefix, since letters follow it directly, as in "ATA". "NO
  // CARRIER" is not caught by "CARRIER", which must stand at the start.
  return StartsWithNoCase(t, "AT") || StartsWithNoCase(t, "A/") || StartsWithNoCase(t, "+++") ||
         StartsWithWord(t, "RINGING") || StartsWithWord(t, "DIALING") ||
         StartsWithWord(t, "CARRIER") || StartsWithNoCase(t, "PROTOCOL:") ||
         StartsWithNoCase(t, "COMPRESSION:");
}

ModemLink::ModemLink(SerialPort& port, Clock& clock, std::int32_t bps)
    : port_(port), clock_(clock), speed_(bps) {}

std::uint32_t ModemLink::NowTicks() { return TicksOfDay(clock_.Now()); }

// Counts from the day number, so it runs on past midnight where the ticks wrap. Deadlines in
// seconds can be plain sums and differences.
double ModemLink::NowSeconds() {
  const DateTime t = clock_.Now();
  return static_cast<double>(DayNumber(t)) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second +
         t.hundredths / 100.0;
}

int ModemLink::SetSpeed(std::int32_t bps) {
  const int rc = port_.SetSpeed(bps);
  // A speed the port refused must not be kept: Write works out from speed_ how long its bytes take
  // to leave.
  if (rc == 0) speed_ = bps;
  return rc;
}

// True when bytes were added to input_ (a dropped flood adds none);
// `readAny` tells whether the port gave any.
bool ModemLink::Fill(bool* readAny) {
  bool any = false;
  if (readAny != nullptr) *readAny = false;
  std::array<std::uint8_t, 4096> buf{};
  for (std::size_t taken = 0; taken < kFillMax;) {
    std::size_t got = 0;
    if (port_.Read(buf.data(), buf.size(), got) != 0 || got == 0) break;
    taken += got;
    if (readAny != nullptr) *readAny = true;
    // Every byte is watched for the modem's result lines. A read that would
    // leave more than kInputMax bytes unread is a flood, dropped whole, so
    // that it costs the door no more than this look at it.
    const bool keep = input_.size() + got <= kInputMax;
    for (std::size_t i = 0; i < got; ++i) {
      if (keep) input_.push_back(buf[i]);
      Observe(buf[i]);
    }
    any = any || keep;
    if (got < buf.size()) break;
  }
  return any;
}

// Follows the carrier for a line without DCD. It moves carrierAssumed_ alone; whether the modem is
// in command mode is left to Note.
void ModemLink::Observe(std::uint8_t ch) {
  if (port_.HasModemLines() || !watchResultLines_) return;
  if (!IsLineEnd(ch)) {
    // What exceeds the limit is dropped but the line goes on to its end, so the tail of a long
    // line cannot pass for a result of its own.
    if (observedLine_.size() < kMaxResponseLength) observedLine_.push_back(static_cast<char>(ch));
    return;
  }
  // Only the modem's own upper-case texts count here, so that a caller's
  // "3" or "no carrier" typed at a prompt does not end the call.
  // The line itself is read again where results count (Note).
  const std::string_view t = TrimBlanks(observedLine_);
  if (t == "NO CARRIER") {
    carrierAssumed_ = false;
  } else if (t.substr(0, 7) == "CONNECT" && (t.size() == 7 || !IsLetter(t[7]))) {
    carrierAssumed_ = true;
  }
  observedLine_.clear();
}

// Callers pass what they parsed; the flags and `commandAnswer` decide whether it counts.
// ModemStatus and lastResponse_ are set by the callers, not here.
void ModemLink::Note(const ModemResponse& r, bool commandAnswer) {
  if (!r.recognised) return;
  // While online the line carries the caller's data: what looks like a
  // result there proves nothing about the modem.
  const bool fromModem = commandMode_ || awaitingCall_;
  switch (r.id) {
    case kResponseConnect:
      if (!fromModem) return;
      reportedSpeed_ = r.speed;
      carrierAssumed_ = true;
      commandMode_ = false;
      callDown_ = false;
      awaitingCall_ = false;
      return;
    // Hayes: when the carrier goes, or a dial fails, the modem is back in
    // command mode. A NO CARRIER while online may be typed by the caller:
    // the hang-up escapes and asks the modem instead.
    case kResponseNoCarrier:
    case kResponseBusy:
    case kResponseNoAnswer:
    case kResponseNoDial:
    case kResponseVoice:
    case kResponseDelayed:
    case kResponseBlacklisted:
      if (!fromModem) return;
      carrierAssumed_ = false;
      commandMode_ = true;
      callDown_ = true;
      awaitingCall_ = false;
      return;
    case kResponseOk:
    case kResponseError:
      // The answer to a command; while a dial or answer waits, to that one:
      // an ERROR then means the line was never taken.
      if (commandAnswer || awaitingCall_) {
        // An OK leaves callDown_ false, as DialSent or Answer set it, so a later hang-up by
        // command still sends ATH0; an ERROR makes that needless.
        if (awaitingCall_ && r.id == kResponseError) callDown_ = true;
        commandMode_ = true;
        awaitingCall_ = false;
      }
      return;
    case kResponseRing:
      if (commandMode_) ringSeen_ = true;
      return;
    default:
      return;
  }
}

bool ModemLink::Take(std::uint8_t& ch) {
  if (input_.empty() && !Fill()) return false;
  ch = input_.front();
  input_.pop_front();
  return true;
}

bool ModemLink::TryReadByte(std::uint8_t& ch) { return Take(ch); }

void ModemLink::WaitForPort(double seconds, bool abortable) {
  const bool watch = abortable && abortTest_;
  if (watch) seconds = std::min(seconds, kWatchSeconds);
  WaitSource* sources[] = {&port_, watch ? abortSource_ : nullptr, watch ? abortSource2_ : nullptr};
  clock_.WaitForInput(sources, seconds);
}

bool ModemLink::WaitForData(double seconds) {
  // Waits on this object and not on the port, because bytes already read into input_ would not
  // wake a wait on the port.
  WaitSource* sources[] = {this};
  return clock_.WaitForInput(sources, seconds) && CharReady();
}

std::uint16_t ModemLink::WaitByte(std::uint8_t& ch, std::uint32_t start, std::uint32_t ticks,
                                  bool abortable) {
  for (;;) {
    if (Take(ch)) return kModemOk;
    if (abortable && abortTest_ && abortTest_()) return kModemAborted;
    if (hurried_ && StopNow()) return kModemAborted;
    const std::uint32_t elapsed = TicksElapsed(start, NowTicks());
    if (elapsed >= ticks) return kModemTimeOut;
    WaitForPort(TicksToSeconds(ticks - elapsed), abortable);
  }
}

bool ModemLink::CharReady() { return !input_.empty() || Fill(); }

void ModemLink::DiscardInput() {
  // A flood that goes on is left at what a few looks took.
  for (int look = 0; look < 16; ++look) {
    input_.clear();
    bool readAny = false;
    Fill(&readAny);
    if (!readAny) break;
  }
  input_.clear();
}

std::vector<std::string> ModemLink::ResetForDial() {
  if (port_.HasModemLines()) port_.SetDtr(true);
  // Cleared before the pending lines are read, so that a RING among them sets the flag anew.
  ringSeen_ = false;
  std::vector<std::string> pending = TakeUpPending();
  lastResponse_.clear();
  return pending;
}

std::uint16_t ModemLink::ReadByte(std::uint8_t& ch, std::uint32_t ticks) {
  ModemStatus = WaitByte(ch, NowTicks(), ticks, true);
  return ModemStatus;
}

std::uint16_t ModemLink::ReadPortLine(std::string& text, std::size_t max, std::uint32_t ticks) {
  text.clear();
  const std::uint32_t start = NowTicks();
  ModemStatus = kModemOk;
  while (text.size() < max) {
    std::uint8_t ch = 0;
    const std::uint16_t st = WaitByte(ch, start, ticks, true);
    if (st != kModemOk) {
      ModemStatus = st;
      break;
    }
    text.push_back(static_cast<char>(ch));
    if (IsLineEnd(ch)) break;
    // WaitByte looks at the clock only when no byte is at hand, so a steady stream would never
    // time out without this test. A text that has just reached `max` counts as success even when
    // late.
    if (text.size() < max && TicksElapsed(start, NowTicks()) >= ticks) {
      ModemStatus = kModemTimeOut;
      break;
    }
  }
  return ModemStatus;
}

std::uint16_t ModemLink::WaitForString(std::string_view text, std::uint32_t ticks) {
  ModemStatus = kModemOk;
  if (text.empty()) return ModemStatus;
  const std::uint32_t start = NowTicks();
  std::string window;
  for (;;) {
    std::uint8_t ch = 0;
    const std::uint16_t st = WaitByte(ch, start, ticks, true);
    if (st != kModemOk) {
      ModemStatus = st;
      return ModemStatus;
    }
    window.push_back(static_cast<char>(ch));
    // Keeps the last text.size() bytes: looking for "OK" in "xOK", the window goes "x", "xO",
    // "OK". Bytes after the match stay in input_ for the next reader.
    if (window.size() > text.size()) window.erase(0, 1);
    if (window == text) return ModemStatus;
    if (TicksElapsed(start, NowTicks()) >= ticks) {
      ModemStatus = kModemTimeOut;
      return ModemStatus;
    }
  }
}

std::uint16_t ModemLink::PutChar(char ch, std::uint32_t /*ticks*/) {
  ModemStatus = Write(std::string_view(&ch, 1)) == 0 ? kModemOk : kModemTimeOut;
  return ModemStatus;
}

int ModemLink::Write(std::string_view text) {
  if (text.empty()) return 0;
  // Ten bits a byte at the port's speed: when the last of it has left.
  txEnd_ = std::max(txEnd_, NowSeconds());
  // Bytes still on their way push the new ones back, as txEnd_ starts from the later of its old
  // value and now. 24 bytes at 2400 bps add 0.1 s; with speed 0 nothing is added.
  if (speed_ > 0) txEnd_ += static_cast<double>(text.size()) * 10.0 / speed_;
  return port_.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void ModemLink::SetTimeouts(std::uint32_t commandTicks, std::uint32_t dialTicks) {
  commandTicks_ = commandTicks;
  dialTicks_ = dialTicks;
}

// Builds a line byte by byte under one deadline, then skips, notes or returns it. With
// `finalOnly`, unrecognised lines and RINGs are passed over, though Note has seen them, and the
// wait goes on; otherwise the first line not skipped ends it.
std::uint16_t ModemLink::ReadResponseImpl(std::uint32_t ticks, bool abortable, bool finalOnly) {
  lastResponse_.clear();
  const std::uint32_t start = NowTicks();
  std::string line;
  for (;;) {
    std::uint8_t ch = 0;
    const std::uint16_t st = WaitByte(ch, start, ticks, abortable);
    if (st != kModemOk) {
      lastResponse_ = std::string(TrimBlanks(line));
      ModemStatus = st;
      return ModemStatus;
    }
    if (!IsLineEnd(ch)) {
      if (ch >= 32 && ch != 127) line.push_back(static_cast<char>(ch));
      if (line.size() < kMaxResponseLength) {
        if (TicksElapsed(start, NowTicks()) >= ticks) {
          lastResponse_ = std::string(TrimBlanks(line));
          ModemStatus = kModemTimeOut;
          return ModemStatus;
        }
        continue;
      }
    }
    // The LF of a CR LF pair belongs to this line, when it is there already.
    if (ch == '\r' && (!input_.empty() || Fill()) && input_.front() == '\n') input_.pop_front();
    const std::string text(TrimBlanks(line));
    line.clear();
    const bool skipped = text.empty() || IsSkippedModemLine(text);
    if (!skipped) {
      const ModemResponse r = ParseModemResponse(text);
      Note(r, finalOnly);
      if (!finalOnly || (r.recognised && r.id != kResponseRing)) {
        lastResponse_ = text;
        ModemStatus = StatusOfResponse(r);
        return ModemStatus;
      }
    }
    if (TicksElapsed(start, NowTicks()) >= ticks) {
      ModemStatus = kModemTimeOut;
      return ModemStatus;
    }
  }
}

std::uint16_t ModemLink::ReadResponse(std::uint32_t ticks) { return ReadResponseImpl(ticks, true, false); }

std::uint16_t ModemLink::ReadFinalResult(std::uint32_t ticks) { return ReadResponseImpl(ticks, true, true); }

// Never waits. Skipped lines are returned too, but not parsed. Note gets false, so an OK or ERROR
// found here changes state only while a dial or answer waits.
std::vector<std::string> ModemLink::TakeUpLines(bool partialToo, bool setStatus) {
  std::vector<std::string> texts;
  Fill();
  for (;;) {
    std::size_t end = 0;
    while (end < input_.size() && !IsLineEnd(input_[end]) && end < kMaxResponseLength) ++end;
    const bool complete = end < input_.size();
    // An unfinished line stays in input_ for a later call unless `partialToo` is set. A line cut
    // at the limit counts as complete, and its rest begins the next one.
    if (!complete && !(partialToo && !input_.empty())) break;
    std::string line;
    for (std::size_t i = 0; i < end; ++i) {
      const std::uint8_t ch = input_[i];
      if (ch >= 32 && ch != 127) line.push_back(static_cast<char>(ch));
    }
    const std::size_t taken = complete && IsLineEnd(input_[end]) ? end + 1 : end;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
    const std::string text(TrimBlanks(line));
    if (text.empty()) continue;
    texts.push_back(text);
    if (IsSkippedModemLine(text)) continue;
    const ModemResponse r = ParseModemResponse(text);
    Note(r, false);
    if (setStatus && r.recognised) {
      lastResponse_ = text;
      ModemStatus = StatusOfResponse(r);
    }
  }
  return texts;
}

std::vector<std::string> ModemLink::TakeUpPending() { return TakeUpPendingWithin(kPartialLineSeconds); }

std::vector<std::string> ModemLink::TakeUpPendingWithin(double seconds) {
  // A result arrives over some milliseconds (a RING at 2400 bps takes 25):
  // half of one is no line yet, and would be lost in two unrecognised
  // pieces.
  std::vector<std::string> texts = TakeUpLines(false, false);
  const double end = NowSeconds() + seconds;
  while (!input_.empty()) {
    const double left = end - NowSeconds();
    if (left <= 0) break;
    WaitForPort(std::min(left, kPartialLineQuietSeconds), false);
    if (!Fill()) break;  // it stopped arriving
    for (std::string& t : TakeUpLines(false, false)) texts.push_back(std::move(t));
  }
  for (std::string& t : TakeUpLines(true, false)) texts.push_back(std::move(t));
  return texts;
}

std::uint16_t ModemLink::SendCommand(std::string_view command) {
  // Lines left from before must go first, or an old OK would be read as the answer to this
  // command.
  TakeUpPending();
  Write(std::string(command) + "\r");
  return ReadFinalResult(commandTicks_);
}

bool ModemLink::Answer() {
  TakeUpPending();
  Write("ATA\r");
  // Set before the result is read: Note believes a CONNECT only from a modem that takes commands
  // or has a call waiting, and commandMode_ goes off here.
  awaitingCall_ = true;
  commandMode_ = false;
  callDown_ = false;
  ReadFinalResult(dialTicks_);
  return ModemStatus % 10000 == kModemUnrecognised + kResponseConnect;
}

void ModemLink::DialSent() {
  awaitingCall_ = true;
  commandMode_ = false;
  callDown_ = false;
}

void ModemLink::Pause(double seconds, bool takeResponses) {
  if (!takeResponses) {
    if (seconds > 0) clock_.Sleep(seconds);
    return;
  }
  const double end = NowSeconds() + seconds;
  for (;;) {
    TakeUpLines(false, true);
    const double left = end - NowSeconds();
    if (left <= 0) return;
    WaitForPort(left, false);
  }
}

bool ModemLink::PauseUnlessAborted(double seconds) {
  const double end = NowSeconds() + seconds;
  for (;;) {
    TakeUpLines(false, true);
    if (abortTest_ && abortTest_()) return false;
    const double left = end - NowSeconds();
    if (left <= 0) return true;
    WaitForPort(left, true);
  }
}

bool ModemLink::CarrierPresent() {
  if (port_.HasModemLines()) return port_.CarrierDetect();
  if (port_.PeerClosed()) carrierAssumed_ = false;
  return carrierAssumed_;
}

// Down means on-hook: LineFree then answers yes at once on an open line without DCD. Up means the
// lines that follow are the caller's.
void ModemLink::SetCarrierAssumed(bool up) {
  carrierAssumed_ = up;
  commandMode_ = !up;
  callDown_ = !up;
  awaitingCall_ = false;
}

bool ModemLink::LineFree() {
  if (port_.HasModemLines()) return !port_.CarrierDetect();
  if (port_.PeerClosed()) return false;
  return commandMode_ && callDown_;
}

double ModemLink::SilenceSince() {
  // After the drain, if that had to wait, and not before the time the bytes
  // take at the port's speed (a pseudo-terminal's drain cannot tell). A
  // drain that gave up (the far end holds CTS low) dropped what was left:
  // nothing more goes out from then on.
  const double before = NowSeconds();
  const bool drained = port_.Drain() == 0;
  const double after = NowSeconds();
  if (!drained) txEnd_ = after;
  // txEnd_ may lie in the past, and then the silence kept since counts. If the last byte left 5 s
  // ago, a guard time of 1.2 s is already over and KeepSilence does not wait.
  return after > before ? std::max(after, txEnd_) : txEnd_;
}

bool ModemLink::KeepSilence(double seconds) {
  const double from = SilenceSince();
  return HangUpPause(from + seconds - NowSeconds(), true);
}

bool ModemLink::AwaitOk(double seconds) {
  const double allowed = HangUpWait(seconds);
  const std::uint32_t ticks = SecondsToTicks(allowed);
  const std::uint32_t start = NowTicks();
  for (;;) {
    const std::uint32_t elapsed = TicksElapsed(start, NowTicks());
    const std::uint16_t st = elapsed >= ticks ? kModemTimeOut : ReadResponseImpl(ticks - elapsed, false, false);
    if (st == kModemOk) break;
    if (st == kModemTimeOut || st == kModemAborted) {
      if (allowed < seconds) cutShort_ = true;
      return false;
    }
  }
  commandMode_ = true;
  awaitingCall_ = false;
  return true;
}

bool ModemLink::Escape() {
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !commandMode_; ++attempt) {
    // Without its guard time of silence before and after, "+++" is no
    // escape: in a hurry without the time for both it is not begun.
    if (hurried_) {
      const double needed = std::max(0.0, SilenceSince() + guardSeconds_ - NowSeconds()) + guardSeconds_;
      if (HangUpWait(needed) < needed) {
        cutShort_ = true;
        break;
      }
    }
    if (!KeepSilence(guardSeconds_)) break;
    Write("+++");
    sent = true;
    // Hayes: the modem leaves the call once the guard time after "+++" has
    // passed in silence, and only then says OK. Until then the line is the
    // caller's, who can type an OK at once; a byte sent before would cancel
    // the escape. So nothing is read or sent until then.
    const double wait = SilenceSince() + guardSeconds_ - NowSeconds();
    if (wait > 0 && !HangUpPause(wait, false)) break;
    if (AwaitOk(kEscapeAnswerSeconds)) break;
    if (hurried_ && HangUpWait(kEscapeAnswerSeconds) < kHurriedAnswerSeconds) break;
    // No OK: a modem in command mode already (its carrier went) takes
    // "+++" for no command. A plain AT asks it.
    TakeUpPendingWithin(HangUpWait(kPartialLineSeconds));
    Write("AT\r");
    if (AwaitOk(kEscapeAnswerSeconds)) break;
  }
  if (!commandMode_) {
    if (sent) hangUpProblem_ = "no OK to the escape (+++)";
    else if (hangUpProblem_.empty()) hangUpProblem_ = "no time for the escape (+++)";
    return false;
  }
  // What came before the OK was the caller's; from here the modem speaks.
  DiscardInput();
  return true;
}

// Hayes: a byte that reaches the modem while it dials or answers ends the
// attempt; the modem answers NO CARRIER and is on-hook in command mode. A
// CONNECT that came first leaves the modem online: the escape ends that.
bool ModemLink::AbortCall() {
  Write("\r");
  ReadHangUpAnswer(kHangUpAnswerSeconds);
  if (commandMode_ && callDown_) return true;
  hangUpProblem_ = "no answer to the CR that ends the dial";
  return false;
}

bool ModemLink::HangUpByCommand() {
  if (!commandMode_ && !Escape()) return false;
  if (callDown_) {
    hangUpProblem_.clear();
    return true;
  }
  TakeUpPendingWithin(HangUpWait(kPartialLineSeconds));
  Write("ATH0\r");
  const std::uint16_t st = ReadHangUpAnswer(kHangUpAnswerSeconds);
  if (st == kModemOk || st == kModemUnrecognised + kResponseNoCarrier) {
    callDown_ = true;
    hangUpProblem_.clear();  // what failed before it no longer matters
    return true;
  }
  hangUpProblem_ = st == kModemTimeOut || st == kModemAborted ? std::string("no answer to ATH0")
                                                               : "ATH0 answered " + lastResponse_;
  return false;
}

bool ModemLink::WaitCarrierDrop(double seconds) {
  constexpr double kCheckSeconds = 0.1;
  const double allowed = HangUpWait(seconds);
  const double end = NowSeconds() + allowed;
  for (;;) {
    if (!port_.CarrierDetect()) return true;
    const double left = end - NowSeconds();
    if (left <= 0 || (hurried_ && StopNow())) {
      if (allowed < seconds) cutShort_ = true;
      return false;
    }
    Pause(std::min(left, kCheckSeconds), true);
  }
}

bool ModemLink::StopNow() {
  if (!stopped_ && stopTest_ && stopTest_()) stopped_ = true;
  return stopped_;
}

double ModemLink::HangUpWait(double seconds) {
  if (!hurried_) return seconds;
  if (StopNow()) return 0;
  return std::clamp(hurryEnd_ - NowSeconds(), 0.0, std::max(seconds, 0.0));
}

bool ModemLink::HangUpPause(double seconds, bool takeResponses) {
  if (!hurried_) {
    if (takeResponses) Pause(seconds, true);
    else if (seconds > 0) clock_.Sleep(seconds);
    return true;
  }
  const double allowed = HangUpWait(seconds);
  const double end = NowSeconds() + allowed;
  for (;;) {
    if (takeResponses) TakeUpLines(false, true);
    if (StopNow()) break;
    const double left = end - NowSeconds();
    if (left <= 0) break;
    // A wait the signals wake (SIGTERM ends it at once).
    if (takeResponses) {
      WaitForPort(left, false);
    } else {
      WaitSource* none[] = {nullptr};
      clock_.WaitForInput(none, left);
    }
  }
  if (allowed >= seconds && !stopped_) return true;
  cutShort_ = true;
  return false;
}

std::uint16_t ModemLink::ReadHangUpAnswer(double seconds) {
  const double allowed = HangUpWait(seconds);
  const std::uint16_t st = ReadResponseImpl(SecondsToTicks(allowed), false, true);
  if ((st == kModemTimeOut || st == kModemAborted) && allowed < seconds) cutShort_ = true;
  return st;
}

bool ModemLink::HangUp(std::uint8_t option, std::uint8_t dtrDelaySeconds) {
  const std::uint16_t savedStatus = ModemStatus;
  const std::string savedResponse = lastResponse_;
  hurried_ = hurryTest_ && hurryTest_();
  hangUpRepeated_ = hurried_ && hurriedFailed_;
  if (hangUpRepeated_) {  // the problem of the one before stands
    hurried_ = false;
    return false;
  }
  if (hurried_ && hurryEnd_ < 0) hurryEnd_ = NowSeconds() + kHurriedHangUpSeconds;
  cutShort_ = false;
  hangUpProblem_.clear();
  TakeUpPendingWithin(HangUpWait(kPartialLineSeconds));  // a NO CARRIER waiting says the call is down already
  bool done = false;
  if (port_.HasModemLines()) {
    // DCD is down while a dial waits: in a hurry the dial is ended all the
    // same, by the CR and the DTR drop (on-hook with &D2).
    const bool dialling = hurried_ && awaitingCall_;
    done = !port_.CarrierDetect() && !dialling;
    if (dialling) done = AbortCall();
    if (!done && option != kHangUpCommandOnly) {
      port_.SetDtr(false);
      HangUpPause(std::max<double>(dtrDelaySeconds, kMinDtrDropSeconds), false);
      port_.SetDtr(true);
      if (!dialling) done = WaitCarrierDrop(kCarrierDropSeconds);
    }
    // No escape for a modem that dials: it is in no call.
    if (!done && option != kHangUpDtrOnly && !dialling) {
      done = HangUpByCommand() && WaitCarrierDrop(kCarrierDropSeconds);
    }
    if (done) {
      commandMode_ = callDown_ = true;
      awaitingCall_ = false;
    } else if (hangUpProblem_.empty()) {
      hangUpProblem_ = "the carrier (DCD) stayed up";
    }
  } else if (port_.PeerClosed()) {
    hangUpProblem_ = "the line is closed";
  } else {
    done = (commandMode_ && callDown_) || (awaitingCall_ && AbortCall()) || HangUpByCommand();
  }
  if (done) {
    hangUpProblem_.clear();
  } else if (hurried_) {
    hurriedFailed_ = true;
    if (cutShort_) {
      hangUpProblem_ += stopped_ ? "; not waited for: the door was asked to end"
                                 : "; not waited for longer: the caller is gone";
    }
  }
  hurried_ = false;
  carrierAssumed_ = false;
  ModemStatus = savedStatus;
  lastResponse_ = savedResponse;
  return done;
}

}  // namespace vtvr
