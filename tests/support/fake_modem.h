#pragma once
// A Hayes modem for tests, on the master side of a pseudo-terminal. The door
// (in this process through a serial port on SlavePath(), or as a separate
// process given that path) talks to it as to a modem: AT commands in
// command mode, the remote caller's terminal once a call is up.
//
// The rules it keeps are those of the Hayes command set (AT command
// reference of Hayes-compatible modems) with the factory defaults of the S
// registers; each rule says so where it is kept (fake_modem.cpp):
//
// - Command mode and online mode. Results come only in command mode; online
//   everything the door sends goes to the remote caller, and the only
//   result is NO CARRIER when the carrier drops (the modem is back in
//   command mode then).
// - The escape: S2 ("+", 43; above 127 no escape at all) three times, with
//   at least the guard time S12 (in 1/50 s, 50 = 1 s) of silence from the
//   door before the first and after the third, and less than the guard time
//   between them. It is measured on the modem's own clock, from when each
//   byte reaches the modem: the line between door and modem carries the
//   bytes at SetLineSpeed() bits a second, ten bits a byte. Then "OK", and
//   the modem is in command mode with the call still up (ATH ends it, ATO
//   goes back online).
// - A command line starts with AT (anything before it is ignored) and ends
//   with CR (S3); it may hold several commands ("ATE0V1&C1"); an unknown one
//   answers ERROR and ends the line. "A/" repeats the last line at once.
//   E0/E1 echo (on at start), V0/V1 numeric or verbose results, Q1 no
//   results, Sn=v, Sn?, &F factory settings, &W stores the settings, Z
//   restores the stored ones (not the factory ones) and ends a call.
// - Results: verbose "CR LF text CR LF", numeric "digits CR" (0 OK,
//   1 CONNECT, 2 RING, 3 NO CARRIER, 4 ERROR, 5 CONNECT 1200, 6 NO DIALTONE,
//   7 BUSY, 8 NO ANSWER, 10 CONNECT 2400).
// - D dials: the scripted results follow (OnDial); a byte from the door
//   before the dial's final result aborts it with NO CARRIER; without a
//   final result NO CARRIER comes after S7 seconds.
// - A second caller may ring at any moment (RingNow, RingAfterCommand):
//   RING every 6 seconds while the modem is on-hook in command mode, up to
//   the number of rings given; a modem that is off-hook (dialling, in a
//   call) gives that caller the busy tone and the caller gives up. A
//   answers a caller who is still ringing (SetAnswerResult); with nobody
//   ringing NO CARRIER comes after S7 seconds.
//
// The caller script is a list of steps run in order by the modem's thread:
// Send and ExpectThenSend wait until a call is up; AwaitCallBack waits for
// the next call that a dial connected. Every wait is bounded, and the thread
// stops in the destructor.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vtvr::test {

class FakeModem {
 public:
  enum class Drop {
    kNoCarrier,  // "NO CARRIER" to the door, back to command mode
    kCloseLine,  // the master side closes: the line is gone for good
  };

  // The line speed the door's bytes reach the modem at, unless set.
  static constexpr int kDefaultLineSpeed = 19200;

  // startOnline: a caller is already connected (the door starts in a call).
  explicit FakeModem(bool startOnline = false);
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  // The pseudo-terminal's slave device for the door to open.
  std::string SlavePath() const { return slavePath_; }

  // --- Modem settings ---
  // The result lines of one dial, sent `delayMs` apart after the ATD; a ""
  // line sends nothing. A CONNECT line puts the modem online. Dials take the
  // results in the order given; without one a dial gets NO CARRIER.
  void OnDial(std::vector<std::string> lines, int delayMs = 30);
  // A dial the remote end never answers: RINGING (call progress, as with
  // X4) once per ring, `rings` times `ringMs` apart, then NO ANSWER.
  void OnDialUnanswered(int rings, int ringMs = 6000);
  // A dial whose call attempt holds the whole modem, as the emulator's
  // does: tcpser dials with a blocking connect() (src/ip.c, ip_connect),
  // and in a run under the door (docs/runs/synchronet.md) it took no
  // command while its connect to a listener that never accepts waited. For
  // `ms` after the ATD the modem takes nothing from the door (what the door
  // sends waits on the line, Unread), then NO CARRIER.
  void OnDialStalled(int ms);
  void SetAnswerResult(std::string line);  // for ATA while a caller rings
  // The remote caller's terminal echoes what the door sends while online.
  void SetOnlineEcho(bool on);
  // S register n, now and in the stored settings (as ATSn=v then AT&W).
  void SetRegister(int n, int value);
  // Bits a second on the line from the door to the modem; 0: bytes arrive
  // as soon as they are written.
  void SetLineSpeed(int bps);

  // --- A second caller ---
  // Starts ringing now: `rings` RINGs 6 seconds apart while on-hook.
  void RingNow(int rings = 1);
  // Starts ringing `delayMs` after a command line holding `text` arrives.
  void RingAfterCommand(std::string text, int delayMs, int rings = 3);

  // --- Caller script (steps, in order) ---
  void Send(std::string text);
  // Waits until the door has sent `expect` to a call (after what earlier
  // expectations matched), then sends `reply` (may be empty). A miss is
  // recorded.
  void ExpectThenSend(std::string expect, std::string reply, int timeoutMs = 10000);
  void Pause(int ms);
  void DropCarrier(Drop how = Drop::kNoCarrier);
  void DropCarrierAfter(int ms, Drop how = Drop::kNoCarrier);
  // Waits for the next call connected by a dial (the first AwaitCallBack
  // waits for the first such call, the second for the second, ...).
  void AwaitCallBack(int timeoutMs = 30000);

  // --- At once, from the test ---
  void SendNow(std::string text);
  void DropCarrierNow(Drop how = Drop::kNoCarrier);

  // --- Records ---
  // Every line the door sent, either mode, without line ends (CR and LF end
  // a line; a pending "+++" is a line of its own).
  std::vector<std::string> Transcript() const;
  std::vector<std::string> Commands() const;  // command lines from "AT" on
  std::vector<std::string> Dials() const;     // the dial command lines
  std::string Unread() const;                 // what waits on the line while a dial stalls
  bool Stalled() const;                       // a stalled dial holds the modem now
  std::vector<double> DialTimes() const;      // seconds from the start, per dial
  // What the door sent while online, one text per call: the call the
  // modem started in (startOnline), then each call in the order it came up.
  std::vector<std::string> CallTexts() const;
  std::vector<std::string> Missed() const;  // expectations that timed out
  int Escapes() const;                      // escapes recognised
  int HangUps() const;                      // H commands
  int Answers() const;                      // calls answered (A)
  int Rings() const;                        // RINGs sent
  bool Online() const;                      // data mode with a call up
  bool CallUp() const;                      // carrier (online or escaped)
  bool OffHook() const;                     // a call up, or a dial or answer under way
  bool ScriptDone() const;                  // every step has run
  // Waits (real time) until `pred` holds; false on time-out.
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) const;
  // Waits until some transcript line contains `text`.
  bool WaitForLine(std::string_view text, int timeoutMs) const;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Mode { kCommand, kDialing, kAnswering, kOnline };
  enum class Effect { kNone, kDialConnect, kAnswerConnect, kOnlineAgain, kOnHook };
  struct Profile {
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    std::array<int, 38> s{};
  };
  struct Step {
    enum class Kind { kSend, kExpect, kPause, kDrop, kAwaitCallBack } kind;
    std::string text;
    std::string reply;
    int ms = 0;
    Drop drop = Drop::kNoCarrier;
  };
  struct Pending {  // a timed write, with what it does to the modem
    Clock::time_point at;
    std::string bytes;
    Effect effect = Effect::kNone;
    bool ofCall = false;  // a dial's or answer's result: an abort drops it
  };
  struct Arrival {  // a byte from the door on its way to the modem
    Clock::time_point at;
    char ch;
  };

  static Profile Factory();
  void Run();
  void OnByte(char ch, Clock::time_point at);
  void OnlineByte(char ch, Clock::time_point at);
  void CommandByte(char ch);
  void CommandLine(const std::string& line);
  void Dial(const std::string& line);
  void Answer();
  void Schedule(Pending p);
  std::string ResultText(std::string_view text) const;
  void Result(std::string_view text, Effect effect = Effect::kNone,
              Clock::duration delay = Clock::duration::zero(), bool ofCall = false);
  void Apply(Effect effect);
  void WriteRaw(std::string_view bytes);
  void RecordByte(char ch);
  void FlushRecordLine();
  void RunSteps(Clock::time_point now);
  void DoDrop(Drop how);
  void CheckEscape(Clock::time_point now);
  void CheckRinging(Clock::time_point now);
  Clock::duration Guard() const;
  Clock::duration Seconds(double s) const;

  int master_ = -1;
  int holdSlave_ = -1;  // keeps the line open while the door has it closed
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Clock::time_point start_;

  mutable std::mutex mu_;
  // Modem state.
  Profile active_;
  Profile stored_;
  Mode mode_ = Mode::kCommand;
  bool callUp_ = false;
  bool closed_ = false;
  bool onlineEcho_ = false;
  int lineSpeed_ = kDefaultLineSpeed;
  std::string commandLine_;
  std::string lastCommand_;
  struct DialScript {
    std::vector<std::string> lines;
    int delayMs = 30;
    int stallMs = 0;
  };
  std::deque<DialScript> dials_;
  Clock::time_point stalledUntil_;
  std::string answerResult_ = "CONNECT 2400";
  std::vector<Pending> pending_;  // in time order
  std::deque<Arrival> wire_;
  Clock::time_point wireFree_;
  // Escape detection.
  Clock::time_point lastRx_;
  int plusCount_ = 0;
  Clock::time_point plusAt_;
  // The second caller.
  int ringsLeft_ = 0;
  Clock::time_point nextRing_;
  Clock::time_point ringingUntil_;  // a caller waits for an answer until then
  std::string ringTrigger_;
  int ringTriggerDelayMs_ = 0;
  int ringTriggerRings_ = 0;
  // Caller script.
  std::deque<Step> steps_;
  bool stepStarted_ = false;
  Clock::time_point stepStart_;
  std::string onlineText_;
  std::size_t expectCursor_ = 0;
  int dialConnects_ = 0;
  int callBacksAwaited_ = 0;
  // Records.
  std::string recordLine_;
  std::vector<std::string> transcript_;
  std::vector<std::string> commands_;
  std::vector<std::string> dialLines_;
  std::vector<double> dialTimes_;
  std::vector<std::string> callTexts_;
  std::vector<std::string> missed_;
  int escapes_ = 0;
  int hangUps_ = 0;
  int answers_ = 0;
  int rings_ = 0;
};

}  // namespace vtvr::test
