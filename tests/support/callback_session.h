#pragma once
// A call-back session on the fake platform for unit tests: a door console
// (local, or remote over a scripted Hayes modem with the caller online), VTVR.INI
// with a marked text for every key the call-back uses, and the caller's
// call-back entry.
//
// The scripted modem answers AT commands at once, gives each dial the next
// scripted result, answers ATA with a CONNECT, leaves data mode on "+++"
// and drops the call on ATH. A byte sent while a dial waits for its result
// aborts the dial with NO CARRIER, as a Hayes modem does. Once a call is up, caller steps run against
// what the door sends: each waits for a text and then types its reply.
// Every byte the modem or the caller sends becomes readable a moment later
// on the fake clock, so that nothing typed is lost to the door discarding
// input it already has.
#include "config/ini_file.h"
#include "console/door_console.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr::test {

class ScriptedModemPort : public SerialPort {
 public:
  explicit ScriptedModemPort(FakeClock& clock) : clock_(clock) {}

  // --- Script ---
  // The result lines of the next dial ("" = the modem says nothing).
  void OnDial(std::vector<std::string> lines) { dials_.push_back(std::move(lines)); }
  // Once a call is up: when the door has sent `expect` (after the text the
  // step before matched), the caller types `reply`. A `drop` step ends the
  // call instead: the line closes.
  void Expect(std::string expect, std::string reply) { steps_.push_back({std::move(expect), std::move(reply), false, {}}); }
  void DropAfter(std::string expect) { steps_.push_back({std::move(expect), "", true, {}}); }
  // When the door has sent `expect`, `action` runs (the test's own move).
  void ExpectThen(std::string expect, std::function<void()> action) {
    steps_.push_back({std::move(expect), "", false, std::move(action)});
  }
  // The caller's terminal echoes what the door sends.
  void SetEcho(bool on) { echo_ = on; }
  // The result the modem gives a command line (OK unless set).
  void AnswerCommand(std::string command, std::string result) { answers_[std::move(command)] = std::move(result); }
  // A call is up (as after a CONNECT).
  void Connect() {
    online_ = true;
    matched_ = online.size();
  }
  // Bytes that arrive from the modem now (a RING, a caller's noise).
  void SendNow(std::string_view bytes, double afterSeconds = 0.01);
  // The line ends `seconds` from now on the fake clock.
  void CloseAfter(double seconds) { closesAt_ = Now() + seconds; }

  // --- Records ---
  std::vector<std::string> dialed;    // the dial command lines
  std::vector<std::string> commands;  // every command line
  std::string online;                 // what the door sent in data mode
  int hangUps = 0;
  int answers = 0;
  bool CallUp() const { return online_; }

  // --- SerialPort ---
  int Open(std::string_view device, std::int32_t bps) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int SetSpeed(std::int32_t bps) override {
    speeds.push_back(bps);
    return 0;
  }
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
  int Write(const std::uint8_t* buf, std::size_t n) override;
  int Drain() override { return 0; }
  int WaitDescriptor() const override { return -1; }
  // Bytes whose time has come on the fake clock.
  bool HasInput() override;
  bool HasModemLines() const override { return false; }
  bool CarrierDetect() override { return online_; }
  int SetDtr(bool) override { return 0; }
  bool PeerClosed() override { return closed_ || (closesAt_ >= 0 && Now() >= closesAt_); }
  int OpenForDialOut(std::string_view device, std::int32_t bps) override {
    return claimError != 0 ? claimError : Open(device, bps);
  }

  std::vector<std::int32_t> speeds;
  bool closed_ = false;
  int claimError = 0;  // what OpenForDialOut answers, not opening
  // Each command line as it arrives (after it is recorded).
  std::function<void(const std::string&)> onCommand;
  // What ATH answers; anything but OK leaves the call up (a modem that
  // refuses the hang-up).
  std::string hangUpAnswer = "OK";

 private:
  struct Timed {
    double at;
    char ch;
  };
  struct Step {
    std::string expect;
    std::string reply;
    bool drop;
    std::function<void()> action;
  };
  double Now() const;
  void Queue(std::string_view bytes, double afterSeconds);
  void Command(const std::string& line);
  void RunSteps();

  FakeClock& clock_;
  bool open_ = false;
  bool online_ = false;
  bool echo_ = false;
  std::string line_;
  int plus_ = 0;
  std::deque<Timed> input_;
  std::deque<std::vector<std::string>> dials_;
  std::deque<Step> steps_;
  std::map<std::string, std::string> answers_;
  std::size_t matched_ = 0;  // position in `online` after the last match
  double dialEndsAt_ = 0;    // a dial without CONNECT waits for its result until then
  double closesAt_ = -1;     // CloseAfter's moment; -1 for none
};

class ScriptedModemFactory : public SerialPortFactory {
 public:
  explicit ScriptedModemFactory(ScriptedModemPort& port) : port_(port) {}
  std::unique_ptr<SerialPort> Create() override;
  // A caller on standard I/O (CallerLine=stdio): the same port, or the
  // caller's own line when one is set, with the call up from the start, so
  // that what the door sends lands in `online` and whatever it says to a
  // modem (an escape, a dial) shows as commands.
  std::unique_ptr<SerialPort> OpenStdio() override;
  // Standard I/O is `line`; the ports Create makes stay the modem (a
  // dial-out modem, then).
  void SetCallerLine(ScriptedModemPort* line) { callerLine_ = line; }

 private:
  ScriptedModemPort& port_;
  ScriptedModemPort* callerLine_ = nullptr;
};

// Texts of the INI: every message and log text is "<Key>" (with " %1" where
// a parameter comes along), so that a test can see which ones came.
std::string CallBackIni();

class CallBackSession {
 public:
  // remote: a caller at 2400 bps over the scripted modem; else a local log-on.
  explicit CallBackSession(bool remote);

  // VTVR.INI from CallBackIni() + extra sections.
  void Ini(std::string_view extra = "");
  // Opens the console (after the door information is set up).
  DoorConsole& Open();

  // What the sysop types at the local keyboard.
  void Keys(std::string_view keys) { t.keyboard.PushText(keys); }
  std::string Screen() const { return t.screen.Text(); }
  // The node trace file; "" when none.
  std::string Trace() const { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }
  CallBackEntry& Entry() { return *ctx.state.callBackEntry; }

  // The caller on standard I/O (CallerLine=stdio) on a line of their own,
  // `caller`; `modem` is then the node's dial-out modem.
  void CallerOnOwnLine() { factory.SetCallerLine(&caller); }

  TestEnv t;
  ScriptedModemPort modem{t.clock};
  ScriptedModemPort caller{t.clock};
  ScriptedModemFactory factory{modem};
  Env env{t.clock, t.fs, t.screen, t.keyboard, t.speaker, factory, t.random, t.environment};
  SessionContext ctx{env};

 private:
  bool remote_;
};

std::size_t Occurrences(std::string_view haystack, std::string_view needle);

}  // namespace vtvr::test
