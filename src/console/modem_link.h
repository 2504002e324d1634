#pragma once
// The caller's serial line and the Hayes modem on it: commands and result
// codes in command mode, data online, so the dialer and the console need no AT.
//
// Every wait blocks in the clock's one wait (Clock::WaitForInput) on the
// line, on the abort test's wake source when there is one, and on the next
// deadline; time is measured in timer ticks (seconds x 1675 / 92, wrapping
// at midnight) from the clock. A wait with an abort test asks it whenever
// something arrives, and at least once a second.
//
// Each wait sets `ModemStatus`: 0 success, 2923 time-out, 2926 stopped by
// the abort test, 9940 unrecognised response, 9940 + response id for a
// recognised one. Callers compare it modulo 10000.
//
// What the door believes of the modem: in command mode or online, and
// whether the modem has said that no call is up. A remote session starts
// online. Result lines count only when the modem can be the one speaking
// (in command mode, or while a dial or answer waits for its result); while
// online every line is the caller's data, NO CARRIER and OK included: the
// caller can type them. Only the door's own escape, answered after its
// guard time, or a plain "AT" answered OK, puts the modem in command mode
// again. OK and ERROR count only as the answer to a command the door sent.
//
// Carrier: on a line with modem status lines it is the DCD line. On a line
// without them (a pseudo-terminal) it follows the modem's result codes: it
// is assumed up for a remote session (SetCarrierAssumed), goes up on a
// CONNECT, and down on a NO CARRIER line, after HangUp, or when the other
// side closed the line. Result lines are watched in all received data, so a
// NO CARRIER arriving while the console reads the caller's keys counts too.
//
// Bytes received from the caller must be read through this object (it keeps
// a small read-ahead buffer for CharReady); as a wait source it is the line
// with that buffer.
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/wait_source.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// Refusals of a dial by the modem's own call-attempt rules (modems for
// countries that limit redials): the modem stays on-hook in command mode.
inline constexpr int kResponseDelayed = 10;
inline constexpr int kResponseBlacklisted = 11;
inline constexpr int kResponseNumeric9 = 99;  // numeric code 9, no text of its own

// Speed a CONNECT without a number reports: the plain Hayes CONNECT means
// 300 bps, as numeric code 1 does.
inline constexpr std::int32_t kPlainConnectSpeed = 300;

struct ModemResponse {
  bool recognised = false;
  bool numeric = false;  // a numeric result code (ATV0)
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

// The single commands of an init string: split at CR, LF and a literal
// "^M", blanks around each trimmed, empty ones dropped.
std::vector<std::string> SplitModemCommands(std::string_view init);

class ModemLink : public WaitSource {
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

  // Silence kept before and after the escape "+++" unless SetGuardTime says
  // otherwise: the modem's own guard (S12) is 1 s by factory default.
  static constexpr double kDefaultGuardSeconds = 1.2;
  // How long after the guard time the OK to the escape may take, and the
  // OK to the "AT" that asks whether the modem is in command mode.
  static constexpr double kEscapeAnswerSeconds = 1.0;
  // A result line that has begun to arrive is waited for while its bytes
  // keep coming (a pause of this much ends it), at most kPartialLineSeconds.
  static constexpr double kPartialLineQuietSeconds = 0.1;
  static constexpr double kPartialLineSeconds = 0.5;
  // How long the answer to "ATH0" may take, and the carrier (DCD) to drop.
  static constexpr double kHangUpAnswerSeconds = 3.0;
  static constexpr double kCarrierDropSeconds = 3.0;
  // Shortest DTR drop, whatever DtrDelay says.
  static constexpr double kMinDtrDropSeconds = 0.5;
  // A wait with an abort test asks it at least this often.
  static constexpr double kWatchSeconds = 1.0;
  // Longest response line kept; a longer one ends there.
  static constexpr std::size_t kMaxResponseLength = 255;
  // What the line may hold unread (far beyond any honest type-ahead or a
  // modem's results; a read past it is dropped), and what one look at the
  // port takes at most, so that a flood neither grows the door nor keeps it
  // from its other work.
  static constexpr std::size_t kInputMax = 1024;
  static constexpr std::size_t kFillMax = 256 * 1024;

  // `bps`: the speed the port is open at (0 when not known), for the time
  // written bytes take to leave it.
  ModemLink(SerialPort& port, Clock& clock, std::int32_t bps = 0);
  ModemLink(const ModemLink&) = delete;
  ModemLink& operator=(const ModemLink&) = delete;

  // --- Port ---
  int SetSpeed(std::int32_t bps);
  std::int32_t Speed() const { return speed_; }
  // Asked during waits (not during HangUp); true ends the wait with 2926.
  // `wakeOn`: what the test looks at (the local keyboard, say), so that a
  // wait wakes for it. An empty function removes the test.
  // `alsoWakeOn`: a second such source (the caller's own line while the
  // call-back dials out on another modem).
  void SetAbortTest(std::function<bool()> test, WaitSource* wakeOn = nullptr, WaitSource* alsoWakeOn = nullptr) {
    abortTest_ = std::move(test);
    abortSource_ = abortTest_ ? wakeOn : nullptr;
    abortSource2_ = abortTest_ ? alsoWakeOn : nullptr;
  }
  // Received data waiting (checks the port without waiting).
  bool CharReady();
  // Drops all received data that waits, in the buffer and in the port.
  void DiscardInput();
  // Start of a dial attempt: DTR up, the RING flag cleared, what is pending
  // taken up (and returned, for the debug lines), last response cleared.
  std::vector<std::string> ResetForDial();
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
  // Waits up to `seconds` for received data; true when some waits.
  bool WaitForData(double seconds);

  // --- Wait source: the line and what was read ahead of it ---
  int WaitDescriptor() const override { return port_.WaitDescriptor(); }
  bool HasInput() override { return !input_.empty() || port_.HasInput(); }

  // --- Modem ---
  // Command and dial time-outs in ticks (defaults 182 and 60 seconds).
  void SetTimeouts(std::uint32_t commandTicks, std::uint32_t dialTicks);
  // Reads the next response line within `ticks`, passing over empty lines
  // and IsSkippedModemLine lines, and sets ModemStatus. On a time-out or an
  // abort LastResponse holds the part of a line that came.
  std::uint16_t ReadResponse(std::uint32_t ticks);
  // Reads responses until the final result of a command the door sent
  // (any recognised result but RING; a RING is noted for RingSeen), within
  // `ticks`; other lines are passed over.
  std::uint16_t ReadFinalResult(std::uint32_t ticks);
  // Takes up the lines that have come and returns their texts; a line
  // still arriving is waited for while its bytes keep coming (see
  // kPartialLineQuietSeconds), then taken as it is. The results among them
  // count as they would in ReadResponse (RING, NO CARRIER), ModemStatus and
  // LastResponse stay.
  std::vector<std::string> TakeUpPending();
  // Takes up what is pending, sends `command` + CR and reads its final
  // result within the command ticks.
  std::uint16_t SendCommand(std::string_view command);
  // Answers a ringing call: "ATA" + CR, its result within the dial ticks.
  // True on a CONNECT.
  bool Answer();
  // The dial command went out: the modem is off-hook until its result.
  void DialSent();
  // A pause; with `takeResponses` the modem's responses are taken up as they
  // come and each result sets ModemStatus and LastResponse (a RING seen
  // meanwhile is what the next step checks).
  void Pause(double seconds, bool takeResponses);
  // Pause with responses taken up that ends early, false, once the abort
  // test says so (asked at least every kWatchSeconds and whenever its
  // sources have input).
  bool PauseUnlessAborted(double seconds);
  // A RING came from the modem since the last ResetForDial or ClearRing.
  bool RingSeen() const { return ringSeen_; }
  void ClearRing() { ringSeen_ = false; }
  const std::string& LastResponse() const { return lastResponse_; }
  // Bps of the last CONNECT (0 before any).
  std::int32_t ReportedSpeed() const { return reportedSpeed_; }
  // The silence kept before and after the escape.
  void SetGuardTime(double seconds) { guardSeconds_ = seconds; }
  double GuardTime() const { return guardSeconds_; }

  // --- Carrier and call ---
  bool CarrierPresent();
  // The state of a line without modem status lines at start: up, a caller
  // is online; down, the modem is on-hook in command mode.
  void SetCarrierAssumed(bool up);
  // Off for a line with no modem on it (a caller on standard I/O or a
  // socket): what the caller types, "NO CARRIER" included, is only typing.
  void WatchResultLines(bool on) { watchResultLines_ = on; }
  // Ends the call (see the options above) and checks that it ended: on a
  // line with modem status lines when DCD is down, on one without when the
  // modem confirmed (ATH0 answered, or it reported the call down while it
  // could be the one speaking). Nothing is sent to a modem that reported
  // the call down already. A dial or answer still waiting for its result is
  // ended by a CR (Hayes: any byte aborts it, NO CARRIER follows), with no
  // escape. From online the escape always goes out: the
  // guard time of silence before "+++" (from when the last byte has left
  // the port), the guard time again after it with nothing read or sent
  // (the modem leaves the call only then, and what came before is the
  // caller's), then the OK. Without one, "AT" asks whether the modem was in
  // command mode already (its carrier went); without an OK to that the
  // escape is tried once more, then given up. False when the end cannot be
  // confirmed (HangUpProblem says why). Afterwards the assumed carrier is
  // down; ModemStatus and LastResponse are left as they were before.
  bool HangUp(std::uint8_t option, std::uint8_t dtrDelaySeconds);
  const std::string& HangUpProblem() const { return hangUpProblem_; }
  // A hang-up in a hurry. Once `callerGone` says so (the BBS said the
  // caller hung up, the caller's own line ended, the door was asked to
  // end), nobody waits for the call any more and the package ends the door
  // a few seconds later: the waits of every hang-up from then on (for the
  // answer to the CR that ends a dial, the escape's guard times and OK,
  // ATH0, the carrier) share kHurriedHangUpSeconds, counted from the first
  // such hang-up, and none is waited for at all once `stopNow` says so
  // (SIGTERM, SIGINT). A step without the time it needs is not begun; what
  // was sent is left unconfirmed, and HangUpProblem says the hang-up was cut
  // short. A hurried hang-up after one that was not confirmed tries nothing
  // again (HangUpRepeated).
  void SetHurry(std::function<bool()> callerGone, std::function<bool()> stopNow) {
    hurryTest_ = std::move(callerGone);
    stopTest_ = std::move(stopNow);
  }
  static constexpr double kHurriedHangUpSeconds = 1.5;
  // The least time left worth asking with "AT" in a hurry.
  static constexpr double kHurriedAnswerSeconds = 0.1;
  // The last HangUp was hurried, and gave the verdict of the one before.
  bool HangUpRepeated() const { return hangUpRepeated_; }
  // No call can be up: DCD down on a line with modem status lines; on one
  // without, the modem in command mode has said the call is down. Only then
  // may an init string or a dial command go out.
  bool LineFree();
  // The carrier is read from DCD; without modem status lines it follows the
  // result codes, and only verbose ones (a caller can type a numeric one).
  bool HasModemLines() const { return port_.HasModemLines(); }

  std::uint16_t ModemStatus = kModemOk;

 private:
  std::uint32_t NowTicks();
  double NowSeconds();
  bool Fill(bool* readAny = nullptr);                    // moves waiting port data to the buffer
  bool Take(std::uint8_t& ch);    // next buffered/waiting byte
  void Observe(std::uint8_t ch);  // watches result lines for the carrier
  // Blocks until the port has data (the buffer is looked at already), the
  // abort test's source has input, or `seconds` pass.
  void WaitForPort(double seconds, bool abortable);
  // Next byte before `ticks` from `start` run out: 0, 2923 or 2926.
  std::uint16_t WaitByte(std::uint8_t& ch, std::uint32_t start, std::uint32_t ticks, bool abortable);
  std::uint16_t ReadResponseImpl(std::uint32_t ticks, bool abortable, bool finalOnly);
  // Takes up the complete lines in the buffer (and with `partialToo` the
  // rest); each result is noted and, with `setStatus`, sets ModemStatus.
  std::vector<std::string> TakeUpLines(bool partialToo, bool setStatus);
  // What a result line tells of the modem; `commandAnswer`: it answers a
  // command the door sent.
  void Note(const ModemResponse& r, bool commandAnswer);
  // When the line has been silent since: the last written byte has left
  // the port (the port drains; a drain that gives up drops what was left).
  double SilenceSince();
  // Waits until the last written byte has left the port, then `seconds`
  // more, taking up responses; false when the hurry cut it short.
  bool KeepSilence(double seconds);
  // Reads responses until an OK, within `seconds`; an OK puts the modem in
  // command mode.
  bool AwaitOk(double seconds);
  bool Escape();
  bool AbortCall();
  bool HangUpByCommand();
  bool WaitCarrierDrop(double seconds);
  // Of a hang-up step's `seconds`, what it may wait: all of them, or in a
  // hurry what is left of the hurry's time (none once stopNow says so).
  double HangUpWait(double seconds);
  bool StopNow();
  // A hang-up pause of `seconds`, taking up responses or reading nothing;
  // false when the hurry cut it short.
  bool HangUpPause(double seconds, bool takeResponses);
  // The final result of what the hang-up sent, within `seconds`.
  std::uint16_t ReadHangUpAnswer(double seconds);
  std::vector<std::string> TakeUpPendingWithin(double seconds);

  SerialPort& port_;
  Clock& clock_;
  std::function<bool()> abortTest_;
  WaitSource* abortSource_ = nullptr;
  WaitSource* abortSource2_ = nullptr;
  std::deque<std::uint8_t> input_;
  std::string lastResponse_;
  std::string observedLine_;
  std::string hangUpProblem_;
  std::int32_t speed_ = 0;
  std::int32_t reportedSpeed_ = 0;
  std::uint32_t commandTicks_ = 182;
  std::uint32_t dialTicks_ = 1092;
  double guardSeconds_ = kDefaultGuardSeconds;
  double txEnd_ = 0;  // when the last written byte has left the port (clock seconds)
  bool carrierAssumed_ = true;
  bool commandMode_ = false;   // the modem takes commands
  bool callDown_ = false;      // the modem said no call is up
  bool awaitingCall_ = false;  // a dial or answer waits for its result
  bool ringSeen_ = false;
  bool watchResultLines_ = true;
  // The hurry (SetHurry).
  std::function<bool()> hurryTest_;
  std::function<bool()> stopTest_;
  bool hurried_ = false;        // this hang-up is hurried
  double hurryEnd_ = -1;        // when the hurry's time ends (clock seconds); -1 before any
  bool cutShort_ = false;       // a wait of this hang-up ended at the hurry's limit
  bool stopped_ = false;        // stopNow said so
  bool hurriedFailed_ = false;  // a hurried hang-up was not confirmed
  bool hangUpRepeated_ = false;
};

}  // namespace vtvr
