#pragma once
// The caller's serial line and the Hayes modem on it.
//
// Every wait polls the port in short slices and measures time in timer ticks
// (seconds x 1675 / 92, wrapping at midnight) from the clock. A slice waits
// on the port's WaitReadable; when that came back without moving the clock
// (a fake port, or a line that reports readable without data) the slice
// sleeps on the clock instead, so a fake clock advances and a real line
// never spins.
//
// Each wait sets `ModemStatus`: 0 success, 2923 time-out, 2926 stopped by
// the abort test, 9940 unrecognised response, 9940 + response id for a
// recognised one. Callers compare it modulo 10000.
//
// Carrier: on a line with modem status lines it is the DCD line. On a line
// without them (a pseudo-terminal) it follows the modem's result codes: it
// is assumed up for a remote session (SetCarrierAssumed), goes up on a
// CONNECT, and down on a NO CARRIER line, after HangUp, or when the other
// side closed the line. Result lines are watched in all received data, so a
// NO CARRIER arriving while the console reads the caller's keys counts too.
//
// Bytes received from the caller must be read through this object (it keeps
// a small read-ahead buffer for CharReady).
#include "platform/clock.h"
#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace vtvr {

// ModemStatus values.
inline constexpr std::uint16_t kModemOk = 0;
inline constexpr std::uint16_t kModemTimeOut = 2923;
inline constexpr std::uint16_t kModemAborted = 2926;
inline constexpr std::uint16_t kModemUnrecognised = 9940;  // base of 9940 + id

// Response ids of the modem's result texts and numeric codes.
inline constexpr int kResponseOk = 0;
inline constexpr int kResponseConnect = 1;
inline constexpr int kResponseRing = 2;
inline constexpr int kResponseNoCarrier = 3;
inline constexpr int kResponseError = 4;
inline constexpr int kResponseNoDial = 6;  // "NO DIAL..." and "NO TONE"
inline constexpr int kResponseBusy = 7;
inline constexpr int kResponseNoAnswer = 8;
inline constexpr int kResponseVoice = 9;
inline constexpr int kResponseNumeric9 = 99;  // numeric code 9, no text of its own

// Speed a CONNECT without a number reports: the plain Hayes CONNECT means
// 300 bps, as numeric code 1 does.
inline constexpr std::int32_t kPlainConnectSpeed = 300;

struct ModemResponse {
  bool recognised = false;
  int id = 0;
  std::int32_t speed = 0;  // bps, for a CONNECT only
};

// Classifies one response line (without its line end). Texts match at the
// start of the line, without regard to case, as a whole word ("CONNECT
// 14400/ARQ" is a CONNECT at 14400 bps, "RINGING" is no RING). A line of
// digits only is a numeric result code 0..10.
ModemResponse ParseModemResponse(std::string_view line);

// The status a wait sets for a response: 9940 + id, or 9940.
std::uint16_t StatusOfResponse(const ModemResponse& response);

// Lines ReadResponse passes over: the modem's echo of a command ("AT...",
// "A/", "+++") and call-progress lines that come before the result
// ("RINGING", "DIALING", "CARRIER 14400", "PROTOCOL: ...", "COMPRESSION: ...").
bool IsSkippedModemLine(std::string_view line);

class ModemLink {
 public:
  // Hang-up options (HangUp's first argument):
  //   0  drop DTR only;
  //   1  drop DTR, then the escape and hang-up command when carrier stays
  //      (any other value acts as 1);
  //   2  the escape and hang-up command only, DTR stays up.
  // On a line without modem status lines DTR cannot be dropped, so every
  // option sends the escape and the hang-up command.
  static constexpr std::uint8_t kHangUpDtrOnly = 0;
  static constexpr std::uint8_t kHangUpDtrThenCommand = 1;
  static constexpr std::uint8_t kHangUpCommandOnly = 2;

  // Guard time before and after the escape "+++" (also how long HangUp
  // waits for the OK to it), and how long it waits for the answer to "ATH0".
  static constexpr double kGuardSeconds = 1.0;
  static constexpr double kHangUpAnswerSeconds = 3.0;
  // Shortest DTR drop, whatever DtrDelay says.
  static constexpr double kMinDtrDropSeconds = 0.5;
  // One polling slice of a wait.
  static constexpr int kSliceMilliseconds = 20;
  // Longest response line kept; a longer one ends there.
  static constexpr std::size_t kMaxResponseLength = 255;

  ModemLink(SerialPort& port, Clock& clock);
  ModemLink(const ModemLink&) = delete;
  ModemLink& operator=(const ModemLink&) = delete;

  // --- Port ---
  int SetSpeed(std::int32_t bps);
  std::int32_t Speed() const { return speed_; }
  // Polled during waits (not during HangUp); true ends the wait with 2926.
  // An empty function removes the test.
  void SetAbortTest(std::function<bool()> test) { abortTest_ = std::move(test); }
  // Received data waiting (checks the port without waiting).
  bool CharReady();
  // Drops all received data that waits, in the buffer and in the port.
  void DiscardInput();
  // Start of a dial attempt: DTR up, input discarded, last response cleared.
  void ResetForDial();
  // Reads up to `max` characters until CR or LF, which ends the text and is
  // kept as its last character, within `ticks`. Status 0 when a terminator
  // or `max` characters came, else 2923/2926 with the part that came.
  std::uint16_t ReadPortLine(std::string& text, std::size_t max, std::uint32_t ticks);
  // Waits until `text` arrives in the received data (exact bytes); 2923
  // when it does not within `ticks`. An empty text is found at once.
  std::uint16_t WaitForString(std::string_view text, std::uint32_t ticks);
  // Sends one byte; 2923 when the port refuses it (the port's own write
  // time-out bounds the wait, `ticks` is accepted for the callers' sake).
  std::uint16_t PutChar(char ch, std::uint32_t ticks);
  // Sends text as is; the port's result (0 or an errno value).
  int Write(std::string_view text);
  // One received byte within `ticks`: 0, 2923 or 2926 (also ModemStatus).
  std::uint16_t ReadByte(std::uint8_t& ch, std::uint32_t ticks);
  // One received byte if one waits; never waits and leaves ModemStatus.
  bool TryReadByte(std::uint8_t& ch);

  // --- Modem ---
  // Command and dial time-outs in ticks (defaults 182 and 60 seconds).
  void SetTimeouts(std::uint32_t commandTicks, std::uint32_t dialTicks);
  // Reads the next response line within `ticks`, passing over empty lines
  // and IsSkippedModemLine lines, and sets ModemStatus. On a time-out or an
  // abort LastResponse holds the part of a line that came.
  std::uint16_t ReadResponse(std::uint32_t ticks);
  // Sends `command` + CR and reads the response within the command ticks.
  std::uint16_t SendCommand(std::string_view command);
  // Answers a ringing call: "ATA" + CR, response within the dial ticks.
  // True on a CONNECT.
  bool Answer();
  const std::string& LastResponse() const { return lastResponse_; }
  // Bps of the last CONNECT (0 before any).
  std::int32_t ReportedSpeed() const { return reportedSpeed_; }

  // --- Carrier ---
  bool CarrierPresent();
  // The carrier state of a line without modem status lines.
  void SetCarrierAssumed(bool up) { carrierAssumed_ = up; }
  // Off for a line with no modem on it (a caller on standard I/O or a
  // socket): what the caller types, "NO CARRIER" included, is only typing.
  void WatchResultLines(bool on) { watchResultLines_ = on; }
  // Ends the call (see the options above); afterwards carrier is down.
  // ModemStatus and LastResponse are left as they were before.
  void HangUp(std::uint8_t option, std::uint8_t dtrDelaySeconds);

  std::uint16_t ModemStatus = kModemOk;

 private:
  std::uint32_t NowTicks();
  bool Fill();                         // moves waiting port data to the buffer
  bool Take(std::uint8_t& ch);         // next buffered/waiting byte
  void Observe(std::uint8_t ch);       // watches result lines for the carrier
  void PollSlice();
  // Next byte before `ticks` from `start` run out: 0, 2923 or 2926.
  std::uint16_t WaitByte(std::uint8_t& ch, std::uint32_t start, std::uint32_t ticks,
                         bool abortable);
  std::uint16_t ReadResponseImpl(std::uint32_t ticks, bool abortable);
  void SendEscapeAndHangUpCommand();
  // Reads responses until OK (or NO CARRIER) or the time is up.
  void WaitForResult(std::uint32_t ticks, bool noCarrierToo);

  SerialPort& port_;
  Clock& clock_;
  std::function<bool()> abortTest_;
  std::deque<std::uint8_t> input_;
  std::string lastResponse_;
  std::string observedLine_;
  std::int32_t speed_ = 0;
  std::int32_t reportedSpeed_ = 0;
  std::uint32_t commandTicks_ = 182;
  std::uint32_t dialTicks_ = 1092;
  bool carrierAssumed_ = true;
  bool watchResultLines_ = true;
};

}  // namespace vtvr
