#pragma once
// A Hayes modem for tests, on the master side of a pseudo-terminal. The door
// (in this process through a serial port on SlavePath(), or as a separate
// process given that path) talks to it as to a modem: AT commands in
// command mode, the caller's terminal once a call is up.
//
// Command mode: "AT" -> OK; Z, &F, E0/E1 (command echo, on at start), H/H0
// (carrier down), V, Q, X, M, L, S registers and other &-commands -> OK;
// D... -> the next scripted dial result (NO CARRIER when the script is used
// up); A -> the answer result ("CONNECT 2400"); anything else -> ERROR. Lines
// without "AT" are ignored, as a modem does. Results go out as CR LF text CR
// LF.
//
// Online: what the door sends is recorded and run against the caller
// script; "+++" with at least half a second of quiet before and after goes
// back to command mode ("OK") with the carrier still up.
//
// The caller script is a list of steps run in order by the modem's thread:
// Send and ExpectThenSend wait until a call is up; AwaitCallBack waits for
// the next call that a dial connected. Every wait is bounded, and the thread
// stops in the destructor.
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
  // results in the order given.
  void OnDial(std::vector<std::string> lines, int delayMs = 30);
  void SetAnswerResult(std::string line);  // for ATA
  // The caller's terminal echoes what the door sends while online.
  void SetOnlineEcho(bool on);

  // --- Caller script (steps, in order) ---
  void Send(std::string text);
  // Waits until the door has sent `expect` (after what earlier expectations
  // matched), then sends `reply` (may be empty). A miss is recorded.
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
  void RingNow();

  // --- Records ---
  // Every line the door sent, either mode, without line ends (CR and LF end
  // a line; a pending "+++" is a line of its own).
  std::vector<std::string> Transcript() const;
  std::vector<std::string> Commands() const;  // command lines holding "AT"
  std::vector<std::string> Dials() const;     // the dial command lines
  std::vector<std::string> Missed() const;    // expectations that timed out
  int Escapes() const;                        // "+++" escapes recognised
  int HangUps() const;                        // ATH commands
  bool Online() const;                        // data mode with a call up
  bool CallUp() const;                        // carrier (online or escaped)
  bool ScriptDone() const;                    // every step has run
  // Waits (real time) until `pred` holds; false on time-out.
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) const;
  // Waits until some transcript line contains `text`.
  bool WaitForLine(std::string_view text, int timeoutMs) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Step {
    enum class Kind { kSend, kExpect, kPause, kDrop, kAwaitCallBack } kind;
    std::string text;
    std::string reply;
    int ms = 0;
    Drop drop = Drop::kNoCarrier;
  };
  struct Pending {  // a timed write
    Clock::time_point at;
    std::string bytes;
    bool connect = false;  // a CONNECT: online afterwards
    bool dial = false;     // the result of a dial (not of ATA/ATO)
  };

  void Run();
  void OnByte(char ch, Clock::time_point now);
  void CommandLine(const std::string& line);
  void Result(std::string_view text, Clock::duration delay = {});
  void WriteRaw(std::string_view bytes);
  void RecordByte(char ch);
  void FlushRecordLine();
  void RunSteps(Clock::time_point now);
  void DoDrop(Drop how);
  void CheckEscape(Clock::time_point now);

  int master_ = -1;
  int holdSlave_ = -1;  // keeps the line open while the door has it closed
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;
  // Modem state.
  bool echo_ = true;
  bool online_ = false;
  bool callUp_ = false;
  bool closed_ = false;
  bool onlineEcho_ = false;
  std::string commandLine_;
  std::deque<std::pair<std::vector<std::string>, int>> dials_;
  std::string answerResult_ = "CONNECT 2400";
  std::deque<Pending> pending_;
  // Escape detection.
  Clock::time_point lastRx_;
  int plusCount_ = 0;
  Clock::time_point escapeAt_;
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
  std::vector<std::string> missed_;
  int escapes_ = 0;
  int hangUps_ = 0;
};

}  // namespace vtvr::test
