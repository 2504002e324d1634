/*
 * Talks to a modem through a serial port: sends commands, reads result lines and strings against a
 * tick deadline, follows the carrier and hangs up. Bytes enter the input_ queue only through Fill,
 * which also shows each one to Observe, and leave it through Take; the timed reads wait for them
 * in WaitByte. Result lines become a ModemResponse and then a status number, left in ModemStatus
 * with the text in lastResponse_. On ports without modem lines carrierAssumed_ stands in for the
 * carrier signal, so reading input can change what CarrierPresent says.
 */
#include "callback/modem_link.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vtvr {

namespace {

// The cast keeps high bytes from reaching isalpha as negative values, which is undefined.
bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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

// Searched from the top; the first match decides. Whole-word entries refuse a letter right after
// them, so "RINGING" is not RING, while "CONNECT 2400" and "BUSY" match.
constexpr std::array<TextResponse, 10> kTextResponses{{
    {"CONNECT", kResponseConnect, false},
    {"RING", kResponseRing, false},
    {"NO CARRIER", kResponseNoCarrier, false},
    {"ERROR", kResponseError, false},
    {"NO DIAL", kResponseNoDial, true},
    {"NO TONE", kResponseNoDial, false},
    {"BUSY", kResponseBusy, false},
    {"NO ANSWER", kResponseNoAnswer, false},
    {"VOICE", kResponseVoice, false},
    {"OK", kResponseOk, false},
}};

struct NumericResponse {
  int id;
  std::uint8_t speedDiv150;  // connect speed / 150, 0 when none
};

// The index is the numeric result code itself, so the order must not change: "10" finds the last
// entry, a CONNECT at 16 * 150 = 2400.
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

// Takes the leading digits: " 14400/ARQ" gives 14400. Nine digits at most keep the sum inside 32
// bits. Without digits, or with 0, the result is kPlainConnectSpeed.
std::int32_t ConnectSpeed(std::string_view rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::int32_t speed = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 9 &&
         std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) {
    speed = speed * 10 + (rest[digits] - '0');
    ++digits;
  }
  return speed > 0 ? speed : kPlainConnectSpeed;
}

bool SameInstant(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.hundredths == b.hundredths;
}

bool IsLineEnd(std::uint8_t ch) { return ch == '\r' || ch == '\n'; }

}  // namespace

ModemResponse ParseModemResponse(std::string_view line) {
  const std::string_view t = Trim(line);
  ModemResponse r;
  if (t.empty()) return r;
  // One to three digits are a numeric code and never reach the text table. A code beyond the
  // table, such as "11", is returned unrecognised.
  if (t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    int code = 0;
    for (char c : t) code = code * 10 + (c - '0');
    if (code < static_cast<int>(kNumericResponses.size())) {
      const NumericResponse& n = kNumericResponses[static_cast<std::size_t>(code)];
      r.recognised = true;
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

// OK shares the status of a successful read; every other known result is kModemUnrecognised plus
// its id, so bare kModemUnrecognised means unknown text.
std::uint16_t StatusOfResponse(const ModemResponse& response) {
  if (!response.recognised) return kModemUnrecognised;
  if (response.id == kResponseOk) return kModemOk;
  return static_cast<std::uint16_t>(kModemUnrecognised + response.id);
}

// Command echoes and progress reports, which are no final result. "CARRIER 2400" is skipped, but
// "NO CARRIER" is kept because the test looks at the start of the line.
bool IsSkippedModemLine(std::string_view line) {
  const std::string_view t = Trim(line);
  return StartsWithNoCase(t, "AT") || StartsWithNoCase(t, "A/") || StartsWithNoCase(t, "+++") ||
         StartsWithWord(t, "RINGING") || StartsWithWord(t, "DIALING") ||
         StartsWithWord(t, "CARRIER") || StartsWithNoCase(t, "PROTOCOL:") ||
         StartsWithNoCase(t, "COMPRESSION:");
}

ModemLink::ModemLink(SerialPort& port, Clock& clock) : port_(port), clock_(clock) {}

std::uint32_t ModemLink::NowTicks() { return TicksOfDay(clock_.Now()); }

int ModemLink::SetSpeed(std::int32_t bps) {
  const int rc = port_.SetSpeed(bps);
  // Remembered only when the port accepted it, so speed_ stays the speed in force.
  if (rc == 0) speed_ = bps;
  return rc;
}

// Moves what the port holds into input_ and tells whether anything came. A failed read counts as
// no data.
bool ModemLink::Fill() {
  bool any = false;
  std::array<std::uint8_t, 256> buf{};
  for (;;) {
    std::size_t got = 0;
    if (port_.Read(buf.data(), buf.size(), got) != 0 || got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      input_.push_back(buf[i]);
      Observe(buf[i]);
    }
    any = true;
    // A short read means the port is drained: 300 waiting bytes come as 256 and then 44.
    if (got < buf.size()) break;
  }
  return any;
}

// Sees bytes as they arrive, not as they are consumed, so a NO CARRIER still waiting in input_
// already counts.
void ModemLink::Observe(std::uint8_t ch) {
  if (port_.HasModemLines() || !watchResultLines_) return;
  if (!IsLineEnd(ch)) {
    // Further characters of an overlong line are dropped; its line end still closes it.
    if (observedLine_.size() < kMaxResponseLength) observedLine_.push_back(static_cast<char>(ch));
    return;
  }
  // Only the modem's own upper-case texts count here, so that a caller's
  // "3" or "no carrier" typed at a prompt does not end the call.
  const std::string_view t = Trim(observedLine_);
  if (t == "NO CARRIER") {
    carrierAssumed_ = false;
  } else if (t.substr(0, 7) == "CONNECT" && (t.size() == 7 || !IsLetter(t[7]))) {
    carrierAssumed_ = true;
  }
  // Emptied at CR and LF alike; the LF of a pair then closes an empty line, which changes nothing.
  observedLine_.clear();
}

bool ModemLink::Take(std::uint8_t& ch) {
  if (input_.empty() && !Fill()) return false;
  ch = input_.front();
  input_.pop_front();
  return true;
}

bool ModemLink::TryReadByte(std::uint8_t& ch) { return Take(ch); }

void ModemLink::PollSlice() {
  const DateTime before = clock_.Now();
  port_.WaitReadable(kSliceMilliseconds);
  if (Fill()) return;
  // Nothing came and no time went by: a fake port, or a line that reports
  // readable without data. Let the slice pass on the clock.
  if (SameInstant(before, clock_.Now())) clock_.Sleep(kSliceMilliseconds / 1000.0);
}

// The start comes from the caller, so several calls can share one deadline. A byte already there
// wins over abort and time-out: even with 0 ticks, buffered input is still delivered.
std::uint16_t ModemLink::WaitByte(std::uint8_t& ch, std::uint32_t start, std::uint32_t ticks,
                                  bool abortable) {
  for (;;) {
    if (Take(ch)) return kModemOk;
    if (abortable && abortTest_ && abortTest_()) return kModemAborted;
    if (TicksElapsed(start, NowTicks()) >= ticks) return kModemTimeOut;
    PollSlice();
  }
}

bool ModemLink::CharReady() { return !input_.empty() || Fill(); }

void ModemLink::DiscardInput() {
  // Discarded bytes still pass through Observe, so a NO CARRIER among them can clear
  // carrierAssumed_.
  while (Fill()) {
  }
  input_.clear();
}

void ModemLink::ResetForDial() {
  if (port_.HasModemLines()) port_.SetDtr(true);
  DiscardInput();
  lastResponse_.clear();
}

std::uint16_t ModemLink::ReadByte(std::uint8_t& ch, std::uint32_t ticks) {
  ModemStatus = WaitByte(ch, NowTicks(), ticks, true);
  return ModemStatus;
}

// Reads up to and including one line end, or max characters, under one deadline for the whole
// line. Of a CR LF pair the LF is left for the next call. On abort or time-out the part read so
// far stays in text.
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
    // WaitByte hands out waiting bytes before it looks at the clock, so a steady stream would
    // never time out without this test. A text that just became full counts as read, not as late.
    if (text.size() < max && TicksElapsed(start, NowTicks()) >= ticks) {
      ModemStatus = kModemTimeOut;
      break;
    }
  }
  return ModemStatus;
}

// Matches exactly, letter case included. An empty text succeeds at once without reading.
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
    // Keeps just the last text.size() bytes: waiting for "READY", the input "xREADY" leaves
    // "READY" after its last byte and matches.
    if (window.size() > text.size()) window.erase(0, 1);
    if (window == text) return ModemStatus;
    if (TicksElapsed(start, NowTicks()) >= ticks) {
      ModemStatus = kModemTimeOut;
      return ModemStatus;
    }
  }
}

std::uint16_t ModemLink::PutChar(char ch, std::uint32_t /*ticks*/) {
  const auto byte = static_cast<std::uint8_t>(ch);
  // A failed write is reported as a time-out; there is no separate status for it.
  ModemStatus = port_.Write(&byte, 1) == 0 ? kModemOk : kModemTimeOut;
  return ModemStatus;
}

int ModemLink::Write(std::string_view text) {
  if (text.empty()) return 0;
  return port_.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void ModemLink::SetTimeouts(std::uint32_t commandTicks, std::uint32_t dialTicks) {
  commandTicks_ = commandTicks;
  dialTicks_ = dialTicks;
}

// Reads lines until one is a result or unknown text, skipping empty lines, echoes and progress
// reports. All of them share one deadline, so skipped lines do not extend the wait.
std::uint16_t ModemLink::ReadResponseImpl(std::uint32_t ticks, bool abortable) {
  lastResponse_.clear();
  const std::uint32_t start = NowTicks();
  std::string line;
  for (;;) {
    std::uint8_t ch = 0;
    const std::uint16_t st = WaitByte(ch, start, ticks, abortable);
    if (st != kModemOk) {
      // An unfinished line is kept for display but not parsed, so a cut-off "BUSY" sets no BUSY
      // status.
      lastResponse_ = std::string(Trim(line));
      ModemStatus = st;
      return ModemStatus;
    }
    if (!IsLineEnd(ch)) {
      if (ch >= 32 && ch != 127) line.push_back(static_cast<char>(ch));
      // A line that reaches kMaxResponseLength falls through and is judged as if it had ended
      // here; what follows starts a new line.
      if (line.size() < kMaxResponseLength) {
        if (TicksElapsed(start, NowTicks()) >= ticks) {
          lastResponse_ = std::string(Trim(line));
          ModemStatus = kModemTimeOut;
          return ModemStatus;
        }
        continue;
      }
    }
    // The LF of a CR LF pair belongs to this line, when it is there already.
    if (ch == '\r' && (!input_.empty() || Fill()) && input_.front() == '\n') input_.pop_front();
    const std::string text(Trim(line));
    line.clear();
    if (text.empty() || IsSkippedModemLine(text)) {
      if (TicksElapsed(start, NowTicks()) >= ticks) {
        ModemStatus = kModemTimeOut;
        return ModemStatus;
      }
      continue;
    }
    const ModemResponse r = ParseModemResponse(text);
    lastResponse_ = text;
    // Looser than Observe: while a result is awaited, numeric codes and any letter case move the
    // assumed carrier too, so "10" or "connect 2400" sets it.
    if (r.recognised && r.id == kResponseConnect) {
      reportedSpeed_ = r.speed;
      carrierAssumed_ = true;
    } else if (r.recognised && r.id == kResponseNoCarrier) {
      carrierAssumed_ = false;
    }
    ModemStatus = StatusOfResponse(r);
    return ModemStatus;
  }
}

std::uint16_t ModemLink::ReadResponse(std::uint32_t ticks) {
  return ReadResponseImpl(ticks, true);
}

std::uint16_t ModemLink::SendCommand(std::string_view command) {
  Write(std::string(command) + "\r");
  return ReadResponse(commandTicks_);
}

bool ModemLink::Answer() {
  Write("ATA\r");
  // Uses the dial time-out, since the result of ATA comes only once the modems have negotiated.
  ReadResponse(dialTicks_);
  return ModemStatus % 10000 == kModemUnrecognised + kResponseConnect;
}

bool ModemLink::CarrierPresent() {
  if (port_.HasModemLines()) return port_.CarrierDetect();
  // A closed peer clears the flag for good; only a later CONNECT sets it again.
  if (port_.PeerClosed()) carrierAssumed_ = false;
  return carrierAssumed_;
}

void ModemLink::SendEscapeAndHangUpCommand() {
  // Guard time, escape, guard time: the modem then answers OK in command mode.
  DiscardInput();
  clock_.Sleep(kGuardSeconds);
  Write("+++");
  clock_.Sleep(kGuardSeconds);
  // A modem already in command mode says nothing to the escape, so its OK
  // is waited for only briefly.
  WaitForResult(SecondsToTicks(kGuardSeconds), false);
  Write("ATH0\r");
  // NO CARRIER is accepted as well as OK, because a modem may report the dropped connection in
  // answer to ATH0.
  WaitForResult(SecondsToTicks(kHangUpAnswerSeconds), true);
}

void ModemLink::WaitForResult(std::uint32_t ticks, bool noCarrierToo) {
  const std::uint32_t start = NowTicks();
  for (;;) {
    // The min keeps the unsigned subtraction from wrapping: with 18 ticks allowed and 20 elapsed,
    // 0 are left.
    const std::uint32_t left = ticks - std::min(ticks, TicksElapsed(start, NowTicks()));
    // Not abortable: the abort test may be a carrier test, which would end this wait as soon as
    // the line drops, before the modem's answer is read.
    if (ReadResponseImpl(left, false) == kModemTimeOut) return;
    if (ModemStatus == kModemOk) return;
    if (noCarrierToo && ModemStatus == kModemUnrecognised + kResponseNoCarrier) return;
  }
}

// Drops DTR, sends the escape and ATH0, or both, depending on the option and the port. The status
// and response from before are restored at the end, so the caller still finds the result that led
// to the hang-up.
void ModemLink::HangUp(std::uint8_t option, std::uint8_t dtrDelaySeconds) {
  const std::uint16_t savedStatus = ModemStatus;
  const std::string savedResponse = lastResponse_;
  const bool lines = port_.HasModemLines();
  if (lines && option != kHangUpCommandOnly) {
    port_.SetDtr(false);
    // A delay of 0 still holds DTR low for kMinDtrDropSeconds.
    clock_.Sleep(std::max<double>(dtrDelaySeconds, kMinDtrDropSeconds));
    // Raised again before any command, as a modem may ignore commands while DTR is low.
    port_.SetDtr(true);
  }
  bool command = false;
  if (!lines) {
    // Without modem lines there is no DTR to drop, so the command is used whatever the option
    // says.
    command = !port_.PeerClosed();  // a closed line has nobody to answer
  } else if (option == kHangUpCommandOnly) {
    command = true;
  } else if (option != kHangUpDtrOnly) {
    // With the remaining options the command is only the second resort, for a carrier that
    // outlived the DTR drop.
    command = port_.CarrierDetect();
  }
  if (command) SendEscapeAndHangUpCommand();
  // Cleared even when no answer came, so a port without modem lines counts as disconnected until
  // the next CONNECT.
  carrierAssumed_ = false;
  ModemStatus = savedStatus;
  lastResponse_ = savedResponse;
}

}  // namespace vtvr
