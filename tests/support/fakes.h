#pragma once
// Test doubles for every platform interface, and TestEnv, a bundle of them
// with a real file system rooted in a fresh temporary directory.
#include "platform/env.h"
#include "platform/memory_screen.h"
#include "platform/posix_file_system.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtvr {

// A clock that stands still until told: Sleep only advances it.
class FakeClock : public Clock {
 public:
  // The steps in which a wait on sources advances the clock, asking the
  // sources after each whether input has come.
  static constexpr double kWaitStepSeconds = 0.01;

  FakeClock();  // 1 January 2000, 12:00:00
  explicit FakeClock(const DateTime& t);

  DateTime Now() override;
  void Sleep(double seconds) override;  // advances time and counts it
  // Advances in steps until a source has input, or by the whole time; the
  // time advanced counts as slept, the wait as one sleep. No real time.
  bool WaitForInput(WaitSources sources, double seconds) override;

  void Set(const DateTime& t);
  void Advance(double seconds);        // moves time without counting a sleep
  std::int64_t Milliseconds() const { return ms_; }  // since 1 January 1600
  double TotalSlept() const { return totalSlept_; }
  int SleepCalls() const { return sleepCalls_; }

 private:
  std::int64_t ms_ = 0;  // milliseconds since 1 January 1600, 00:00
  double totalSlept_ = 0;
  int sleepCalls_ = 0;
};

// A keyboard that hands out a script, then kEndOfInput every time (or, with
// SetEndless(true), kNone every time). As a wait source it has input while
// its script lasts, and once more for the end of input (as a real one
// reports the end of its stream once).
class FakeKeyboard : public LocalKeyboard {
 public:
  KeyEvent Poll() override;
  int WaitDescriptor() const override { return -1; }
  bool HasInput() override { return queue_.empty() ? !endless_ && !endSeen_ : FrontDue(); }

  void Push(KeyEvent e) {
    queue_.push_back(e);
    due_.push_back(0);
  }
  void PushKey(std::uint8_t ch);
  void PushText(std::string_view text);      // each byte one key
  void PushExtended(std::uint8_t scan);
  void PushIdle(int polls = 1);              // polls that find no key
  // A key that is there only once `clock` has gone on by `seconds`; until
  // then a poll finds no key.
  void PushKeyAfter(const FakeClock& clock, double seconds, std::uint8_t ch);
  void SetEndless(bool endless) { endless_ = endless; }
  std::size_t Pending() const { return queue_.size(); }

 private:
  bool FrontDue() const;

  std::deque<KeyEvent> queue_;
  std::deque<std::int64_t> due_;  // per queued event: when it is there (ms), 0 = at once
  const FakeClock* clock_ = nullptr;
  bool endless_ = false;
  bool endSeen_ = false;  // kEndOfInput handed out
};

class FakeSpeaker : public Speaker {
 public:
  struct Beep {
    int hertz;
    int milliseconds;
  };
  void Tone(int hertz, int milliseconds) override { tones.push_back({hertz, milliseconds}); }
  void Silence() override { ++silences; }

  std::vector<Beep> tones;
  int silences = 0;
};

// An in-memory serial line. The test feeds `input` (what the door will
// read) and inspects `output` (what the door wrote); `onWrite` lets a test
// answer like a modem, `onDtr` like a modem that drops the carrier.
class FakeSerialPort : public SerialPort {
 public:
  int Open(std::string_view device, std::int32_t bps) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  int SetSpeed(std::int32_t bps) override;
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
  int Write(const std::uint8_t* buf, std::size_t n) override;
  int Drain() override {
    ++drains;
    return 0;
  }
  int WaitDescriptor() const override { return -1; }
  bool HasInput() override { return !input.empty(); }
  bool HasModemLines() const override { return hasModemLines; }
  bool CarrierDetect() override { return carrier; }
  int SetDtr(bool on) override;
  bool PeerClosed() override { return peerClosed; }
  // As the real one: the claim before anything is set, refused untouched.
  int OpenForDialOut(std::string_view path, std::int32_t bps) override {
    if (openError != 0) return openError;
    if (claimError != 0) return claimError;
    const int rc = Open(path, bps);
    claimed = rc == 0;
    return rc;
  }

  // Queues bytes for the door to read.
  void Feed(std::string_view bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
  // Returns and forgets what the door wrote.
  std::string TakeOutput() { return std::exchange(output, std::string()); }

  std::deque<char> input;
  std::string output;
  bool carrier = true;
  bool hasModemLines = true;
  bool peerClosed = false;
  std::vector<bool> dtrHistory;
  int drains = 0;
  std::vector<std::int32_t> speedHistory;  // Open and SetSpeed, in order
  std::string device;                      // last device opened
  int openCount = 0;
  int closeCount = 0;
  int openError = 0;   // returned by Open when not 0
  int writeError = 0;  // returned by Write when not 0
  int claimError = 0;  // returned by OpenForDialOut when not 0 (after openError)
  bool claimed = false;
  std::function<void(FakeSerialPort&, std::string_view)> onWrite;
  std::function<void(FakeSerialPort&, bool)> onDtr;

 private:
  bool open_ = false;
};

// Every port it creates is a view of the one line port(). The lines other
// than a serial port are opened at once, without modem status lines, the
// device naming them: "stdio", "socket <handle>", "127.0.0.1:<port>"; once
// one of them is port(), the ports Create makes are views of dialPort()
// (the dial-out modem of a caller on such a line).
class FakeSerialFactory : public SerialPortFactory {
 public:
  std::unique_ptr<SerialPort> Create() override;
  Handle InspectHandle(std::int64_t) override { return handleKind; }
  std::unique_ptr<SerialPort> OpenStdio() override;
  std::unique_ptr<SerialPort> OpenSocket(std::int64_t handle, bool telnet) override;
  StandardInput StandardInputKind() override { return standardInput; }
  std::unique_ptr<SerialPort> ConnectLoopback(int port, bool telnet, int& error) override;
  bool IsStandardIoDevice(std::string_view device) override {
    return !standardIoDevice.empty() && device == standardIoDevice;
  }
  FakeSerialPort& port() { return port_; }
  FakeSerialPort& dialPort() { return dialPort_; }
  int Created() const { return created_; }

  Handle handleKind = Handle::kNone;  // what every inherited handle is
  int connectError = 0;               // ConnectLoopback fails with it when not 0
  bool loopbackTelnet = false;        // the last ConnectLoopback asked for telnet
  bool socketTelnet = false;          // the last OpenSocket asked for telnet
  StandardInput standardInput = StandardInput::kOther;  // what standard input is
  std::string standardIoDevice;       // the device path that is standard I/O's terminal ("" = none)

 private:
  FakeSerialPort port_;
  FakeSerialPort dialPort_;
  bool callerLineTaken_ = false;
  int created_ = 0;
};

// Returns the script (each value taken modulo the bound), then 0; records
// the bounds asked for.
class FakeRandom : public RandomSource {
 public:
  FakeRandom() = default;
  explicit FakeRandom(std::vector<std::uint32_t> script) : script_(std::move(script)) {}
  std::uint32_t Uniform(std::uint32_t bound) override;
  void Script(std::vector<std::uint32_t> script) {
    script_ = std::move(script);
    next_ = 0;
  }
  std::vector<std::uint32_t> bounds;

 private:
  std::vector<std::uint32_t> script_;
  std::size_t next_ = 0;
};

// Records each run and answers with `result` (a success without output
// unless a test sets it); starts nothing.
class FakeProcessRunner : public ProcessRunner {
 public:
  struct Call {
    std::vector<std::string> argv;
    double timeLimitSeconds;
  };
  ProcessResult Run(const std::vector<std::string>& argv, double timeLimitSeconds) override {
    calls.push_back({argv, timeLimitSeconds});
    return result;
  }
  ProcessResult result{0, false, 0, 0, ""};
  std::vector<Call> calls;
};

class FakeHangupSignal : public HangupSignal {
 public:
  bool Received() override { return received; }
  void Clear() override { received = false; }
  bool EndRequested() override { return endRequested; }
  const char* Name() override { return endRequested ? "SIGTERM" : received ? "SIGHUP" : ""; }
  bool received = false;      // SIGHUP
  bool endRequested = false;  // SIGTERM
};

// Records what the door did with the process's terminal.
class FakeLocalTerminal : public LocalTerminal {
 public:
  void Hold() override { state = State::kHeld; }
  void Release() override { state = State::kReleased; }
  void Detach() override { state = State::kDetached; }
  bool Held() const override { return state == State::kHeld; }
  bool IsTerminal() const override { return terminal; }
  enum class State { kShown, kHeld, kReleased, kDetached };
  State state = State::kShown;
  bool terminal = true;  // the sysop's console, as a door started by hand has
};

class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
  void Set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void Unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// Passes everything to another file system, failing chosen operations with
// a chosen error number: the nth matching operation (counted from 1) and the
// `count - 1` after it (count 0: every one from the nth on). A rule matches
// when its path part occurs in the path, without regard to case (empty
// matches all). Read, Write, Sync, Truncate and Lock count per path of the
// file opened.
class FaultFileSystem : public FileSystem {
 public:
  enum class Op { kOpen, kRead, kWrite, kSync, kTruncate, kLock, kRemove, kRename };
  struct Rule {
    Op op;
    std::string pathPart;
    int nth = 1;
    int error = 0;
    int count = 1;
    int seen = 0;  // matching operations so far
  };

  // With `clock`, a wait for a whole-file lock held by another is one look,
  // then the whole time passes on that clock (as the fake clock's waits:
  // nothing runs meanwhile that could let go); without, the inner file waits.
  explicit FaultFileSystem(FileSystem& inner, Clock* clock = nullptr) : inner_(inner), clock_(clock) {}
  Clock* LockWaitClock() const { return clock_; }
  // Called when a wait for a whole-file lock begins on that clock (another
  // holds it), for a test that acts during the wait.
  std::function<void()> onLockWait;
  void LockWaitBegins() {
    if (onLockWait) onLockWait();
  }

  void Inject(Op op, std::string pathPart, int nth, int error, int count = 1);
  void ClearFaults() { rules_.clear(); }
  // How many operations failed through a rule so far.
  int Injected() const { return injected_; }

  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override;
  bool Exists(std::string_view path) override { return inner_.Exists(path); }
  bool IsDirectory(std::string_view path) override { return inner_.IsDirectory(path); }
  int FileSize(std::string_view path, std::int64_t& size) override { return inner_.FileSize(path, size); }
  int Remove(std::string_view path) override;
  int Rename(std::string_view from, std::string_view to) override;
  // Counted as an open of `path`.
  int CreateReplacement(std::string_view path, std::string_view replaced, std::unique_ptr<File>& out) override;
  int MakeDirectories(std::string_view path) override { return inner_.MakeDirectories(path); }
  int List(std::string_view directory, std::vector<DirEntry>& out) override {
    return inner_.List(directory, out);
  }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }
  std::string FullPath(std::string_view path) override { return inner_.FullPath(path); }

  // 0, or the error the rules give this operation now (counting it).
  int Check(Op op, std::string_view path);

 private:
  FileSystem& inner_;
  Clock* clock_;
  std::vector<Rule> rules_;
  int injected_ = 0;
};

// A fresh temporary directory (removed with everything in it at the end), a
// real file system rooted there behind a FaultFileSystem, and a fake of
// everything else.
class TestEnv {
  std::string dir_;  // first: the file system below is rooted in it

 public:
  TestEnv();
  ~TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  Env& env() { return env_; }

  // The host path of a name inside the directory ("" = the directory).
  std::string Path(std::string_view name = "") const;
  const std::string& Dir() const { return dir_; }
  // Writes a file (creating directories on the way); throws on failure, as
  // a broken fixture is a test error.
  void WriteFile(std::string_view name, std::string_view bytes);
  // The file's bytes; throws when it cannot be read.
  std::string ReadFile(std::string_view name) const;
  bool FileExists(std::string_view name) const;
  void MakeDir(std::string_view name);

  FakeClock clock;
  PosixFileSystem realFs;
  FaultFileSystem fs;
  MemoryScreen screen;
  FakeKeyboard keyboard;
  FakeSpeaker speaker;
  FakeSerialFactory serial;
  FakeRandom random;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  FakeLocalTerminal terminal;
  FakeHangupSignal hangup;

  FakeSerialPort& port() { return serial.port(); }

 private:
  static std::string MakeTempDir();
  Env env_;
};

}  // namespace vtvr
