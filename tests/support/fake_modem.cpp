/*
 * Plays a Hayes-style modem on the master side of a pseudo-terminal, while the program under test
 * uses the slave side as its serial line. One worker thread reads the program's bytes, passes them
 * through a timed queue to the handler for the current mode, sends replies when they fall due and
 * plays the test's scripted steps in order. A reply is queued together with its effect on the
 * call, so the mode changes when the text goes out and not when the command is read. The test's
 * own calls run on other threads and share this state under mu_.
 */
#include "support/fake_modem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace vtvr::test {

namespace {

using namespace std::chrono_literals;

// How long a Send step waits for a call to be up.
constexpr auto kSendWait = 30s;
// The ring cadence: RING once per ring cycle of 2 s ring and 4 s silence.
constexpr auto kRingCycle = 6s;
// How long the modem takes to answer or report a scripted connection.
constexpr auto kHandshake = 30ms;

// S registers of the Hayes command set, with their factory values.
constexpr int kRegAutoAnswer = 0;   // S0: rings before answering, 0 = never
constexpr int kRegEscapeChar = 2;   // S2: the escape character, > 127 = none
constexpr int kRegCr = 3;           // S3: the command line's end
constexpr int kRegWaitCarrier = 7;  // S7: seconds to wait for a carrier
constexpr int kRegGuard = 12;       // S12: escape guard time in 1/50 s

// Blanks are dropped as well, so "ate0 v1" becomes "ATE0V1". Positions in the result therefore do
// not match those in the source line.
std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// The test i + 1 < size also covers an empty line, where size() - 1 would wrap around.
std::size_t FindAt(std::string_view line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if ((line[i] == 'A' || line[i] == 'a') && (line[i + 1] == 'T' || line[i + 1] == 't')) return i;
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leaves i on the first character that is not a digit. Without digits the value is 0, so "ATH"
// reads as H0 and "ATE" turns the echo off.
int Number(const std::string& s, std::size_t& i) {
  int v = 0;
  while (i < s.size() && IsDigit(s[i])) v = v * 10 + (s[i++] - '0');
  return v;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The final results of a dial: after them the modem is on-hook in command
// mode (Hayes: the modem hangs up when a call attempt fails).
bool IsFailedCall(std::string_view text) {
  // Prefixes let "NO DIAL" match both "NO DIALTONE" and "NO DIAL TONE". "RINGING" is not in the
  // list, so a scripted dial goes on after it.
  return StartsWith(text, "NO CARRIER") || StartsWith(text, "BUSY") || StartsWith(text, "NO ANSWER") ||
         StartsWith(text, "NO DIAL") || StartsWith(text, "ERROR") || StartsWith(text, "DELAYED") ||
         StartsWith(text, "BLACKLISTED") || StartsWith(text, "VOICE");
}

// Numeric result codes of the basic Hayes set (V0).
int NumericCode(std::string_view text) {
  // Whole-text matches keep "RINGING" from being reported as RING; it has no code here and gives
  // -1. The two CONNECT speeds must come before the plain prefix, which takes the rest: "CONNECT
  // 9600" gives 1.
  if (text == "OK") return 0;
  if (text == "RING") return 2;
  if (text == "NO CARRIER") return 3;
  if (text == "ERROR") return 4;
  if (StartsWith(text, "NO DIAL")) return 6;
  if (text == "BUSY") return 7;
  if (text == "NO ANSWER") return 8;
  if (StartsWith(text, "CONNECT 1200")) return 5;
  if (StartsWith(text, "CONNECT 2400")) return 10;
  if (StartsWith(text, "CONNECT")) return 1;
  return -1;
}

}  // namespace

FakeModem::Profile FakeModem::Factory() {
  Profile p;
  p.s[kRegAutoAnswer] = 0;
  p.s[kRegEscapeChar] = 43;
  p.s[kRegCr] = 13;
  p.s[4] = 10;  // S4: line feed
  p.s[5] = 8;   // S5: backspace
  p.s[kRegWaitCarrier] = 50;
  p.s[kRegGuard] = 50;
  return p;
}

FakeModem::FakeModem(bool startOnline) {
  // O_CLOEXEC keeps a program started by the test from inheriting the master, which would hold the
  // line open after this side closes it.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw std::runtime_error("pseudo-terminal set-up failed");
  }
  slavePath_ = name;
  // Holding the slave open keeps the line alive while the program has not yet opened it or has
  // closed it; on Linux the master otherwise reports a hang-up.
  holdSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (holdSlave_ >= 0) {
    termios t{};
    if (tcgetattr(holdSlave_, &t) == 0) {
      // In raw mode the terminal layer neither echoes the modem's output back to it nor holds or
      // translates bytes such as CR.
      cfmakeraw(&t);
      tcsetattr(holdSlave_, TCSANOW, &t);
    }
  }
  // With a non-blocking master, a full terminal buffer makes write fail with EAGAIN, which
  // WriteRaw retries for a limited time instead of blocking with mu_ held.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  active_ = stored_ = Factory();
  start_ = Clock::now();
  // Setting the last byte 10 s back means the silence needed before an escape has already passed
  // at the start (1 s with the factory S12).
  lastRx_ = wireFree_ = start_ - 10s;
  if (startOnline) {
    mode_ = Mode::kOnline;
    callUp_ = true;
    // Online bytes are filed under the last entry, so a call that is up from the start needs its
    // own entry here.
    callTexts_.emplace_back();
  }
  // The thread starts last because Run uses the fields set above, and they are written here
  // without the lock.
  thread_ = std::thread([this] { Run(); });
}

FakeModem::~FakeModem() {
  // The thread is joined before the descriptors are closed, so Run cannot poll or read one that is
  // gone.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!closed_) {
    ::close(master_);
    if (holdSlave_ >= 0) ::close(holdSlave_);
  }
}

FakeModem::Clock::duration FakeModem::Seconds(double s) const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Hayes: S12 holds the escape guard time in fiftieths of a second.
FakeModem::Clock::duration FakeModem::Guard() const { return Seconds(active_.s[kRegGuard] / 50.0); }

// Each pass waits at most 2 ms in poll, without mu_, so test calls can get in and timed events are
// noticed soon after they fall due.
void FakeModem::Run() {
  char buf[256];
  while (!stop_) {
    bool readable = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) break;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN) != 0) readable = true;
    std::lock_guard<std::mutex> lock(mu_);
    // The line may have been closed by another thread during poll, so the flag is checked again
    // before the read.
    if (closed_) break;
    auto now = Clock::now();
    if (readable) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      // The line carries ten bits a byte (start, eight data, stop bit).
      const auto byteTime = lineSpeed_ > 0 ? Seconds(10.0 / lineSpeed_) : Clock::duration::zero();
      // Each byte starts after the one before it has left the wire. At 2400 bps a byte takes 10 /
      // 2400 s, about 4.2 ms, so 240 bytes read at once arrive over one second.
      for (ssize_t i = 0; i < n; ++i) {
        wireFree_ = std::max(wireFree_, now) + byteTime;
        wire_.push_back({wireFree_, buf[i]});
      }
    }
    now = Clock::now();
    // During a stall the bytes stay queued in order. OnByte gets the arrival time from the wire,
    // so the escape's gaps do not depend on when this loop runs.
    while (!wire_.empty() && wire_.front().at <= now && now >= stalledUntil_ && !closed_) {
      const Arrival a = wire_.front();
      wire_.pop_front();
      OnByte(a.ch, a.at);
    }
    while (!pending_.empty() && pending_.front().at <= now && !closed_) {
      Pending p2 = pending_.front();
      pending_.erase(pending_.begin());
      // Quiet mode leaves the text empty, but the effect still applies: with Q1 a dial goes online
      // without a CONNECT text.
      if (!p2.bytes.empty()) WriteRaw(p2.bytes);
      Apply(p2.effect);
    }
    CheckEscape(now);
    CheckRinging(now);
    RunSteps(now);
  }
}

void FakeModem::Schedule(Pending p) {
  // upper_bound puts an entry behind others with the same time, so replies due together go out in
  // the order they were queued.
  auto it = std::upper_bound(pending_.begin(), pending_.end(), p.at,
                             [](Clock::time_point t, const Pending& q) { return t < q.at; });
  pending_.insert(it, std::move(p));
}

void FakeModem::Apply(Effect effect) {
  switch (effect) {
    case Effect::kNone:
      break;
    case Effect::kDialConnect:
    case Effect::kAnswerConnect:
      // Ends the record of any unfinished command text, so that it does not run into the first
      // line of the call.
      FlushRecordLine();
      mode_ = Mode::kOnline;
      callUp_ = true;
      plusCount_ = 0;
      // The guard time before an escape now counts from the connection; escape characters sent
      // straight after CONNECT are plain data.
      lastRx_ = Clock::now();
      callTexts_.emplace_back();
      if (effect == Effect::kDialConnect) ++dialConnects_;
      else ++answers_;
      break;
    // Returning to a call adds no entry to callTexts_, so its text continues where it stopped.
    case Effect::kOnlineAgain:
      FlushRecordLine();
      mode_ = Mode::kOnline;
      plusCount_ = 0;
      lastRx_ = Clock::now();
      break;
    case Effect::kOnHook:
      mode_ = Mode::kCommand;
      callUp_ = false;
      break;
  }
}

void FakeModem::OnByte(char ch, Clock::time_point at) {
  RecordByte(ch);
  switch (mode_) {
    case Mode::kOnline:
      OnlineByte(ch, at);
      return;
    case Mode::kDialing:
    case Mode::kAnswering:
      // Hayes: any character from the terminal while the modem dials or
      // waits for the carrier aborts the call attempt with NO CARRIER.
      pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [](const Pending& p) { return p.ofCall; }),
                     pending_.end());
      // The aborting byte is used up and does not reach the command line. Even an LF sent after
      // the CR of a dial command has this effect.
      mode_ = Mode::kCommand;
      callUp_ = false;
      Result("NO CARRIER");
      return;
    case Mode::kCommand:
      CommandByte(ch);
      return;
  }
}

void FakeModem::OnlineByte(char ch, Clock::time_point at) {
  // onlineText_ runs on over all calls and serves the Expect steps; callTexts_ keeps the same
  // bytes apart by call.
  onlineText_.push_back(ch);
  if (!callTexts_.empty()) callTexts_.back().push_back(ch);
  if (onlineEcho_) WriteRaw(std::string_view(&ch, 1));
  // Hayes escape: S2 three times, with the guard time S12 of silence before
  // the first, less than the guard time between them, and the guard time of
  // silence after the third (checked in CheckEscape). S2 above 127 turns
  // the escape off.
  const int escape = active_.s[kRegEscapeChar];
  const auto gap = at - lastRx_;
  if (escape <= 127 && static_cast<unsigned char>(ch) == escape) {
    // With S12 at 50 the guard is 1 s: gaps of 2 s, 0.1 s and 0.1 s count 1, 2, 3. A fourth escape
    // character 0.1 s later sets the count back to 0, so no escape follows.
    if (plusCount_ > 0 && plusCount_ < 3 && gap < Guard()) {
      ++plusCount_;
    } else {
      plusCount_ = gap >= Guard() ? 1 : 0;
    }
    if (plusCount_ == 3) plusAt_ = at;
  } else {
    plusCount_ = 0;
  }
  lastRx_ = at;
}

void FakeModem::CheckEscape(Clock::time_point now) {
  if (mode_ != Mode::kOnline || plusCount_ != 3 || now - plusAt_ < Guard()) return;
  plusCount_ = 0;
  mode_ = Mode::kCommand;  // online command mode: the call stays up
  ++escapes_;
  FlushRecordLine();
  Result("OK");
}

void FakeModem::CommandByte(char ch) {
  // Hayes: in command mode the modem echoes what it receives (E1).
  if (active_.echo) WriteRaw(std::string_view(&ch, 1));
  if (static_cast<unsigned char>(ch) == active_.s[kRegCr]) {
    // The line is copied and the buffer cleared first, so the next command starts empty whatever
    // this one does.
    const std::string line = commandLine_;
    commandLine_.clear();
    CommandLine(line);
    return;
  }
  // The LF of a CR LF pair is skipped; otherwise it would become the first character of the next
  // command.
  if (ch == '\n') return;
  if (static_cast<unsigned char>(ch) == active_.s[5]) {
    if (!commandLine_.empty()) commandLine_.pop_back();
    return;
  }
  // Characters past 256 are dropped, but CR is tested earlier and still ends the line.
  if (commandLine_.size() < 256) commandLine_.push_back(ch);
  // Hayes: "A/" repeats the last command line at once, without CR.
  if (commandLine_.size() >= 2 && Upper(commandLine_.substr(commandLine_.size() - 2)) == "A/") {
    commandLine_.clear();
    // lastCommand_ begins at its AT, so CommandLine finds it at position 0 and stores the same
    // text again. The repeat is also added to commands_.
    if (!lastCommand_.empty()) CommandLine(lastCommand_);
  }
}

// Uses the settings at the moment of the call. ATV0 is thus already answered with "0" and CR, and
// ATQ1 gets no OK.
std::string FakeModem::ResultText(std::string_view text) const {
  // Hayes: Q1 sends no results; V1 verbose "CR LF text CR LF", V0 the
  // number and CR.
  if (active_.quiet) return {};
  if (active_.verbose) return "\r\n" + std::string(text) + "\r\n";
  const int code = NumericCode(text);
  return code < 0 ? std::string() : std::to_string(code) + "\r";
}

// Nothing is written here; Run sends the text once it is due, which keeps it behind the echo of
// the command that caused it.
void FakeModem::Result(std::string_view text, Effect effect, Clock::duration delay, bool ofCall) {
  Schedule({Clock::now() + delay, ResultText(text), effect, ofCall});
}

void FakeModem::CommandLine(const std::string& line) {
  // Hayes: a command line begins with AT; anything before it is ignored, a
  // line without it is no command.
  const std::size_t at = FindAt(line);
  if (at == std::string::npos) return;
  lastCommand_ = line.substr(at);
  commands_.push_back(lastCommand_);
  // The trigger is compared with the line as typed, case and blanks included, and is cleared when
  // it matches, so it fires once. The delay counts from this command.
  if (!ringTrigger_.empty() && lastCommand_.find(ringTrigger_) != std::string::npos) {
    ringTrigger_.clear();
    ringsLeft_ = ringTriggerRings_;
    nextRing_ = Clock::now() + std::chrono::milliseconds(ringTriggerDelayMs_);
  }
  // Commands run from left to right and stop at the first error; those already carried out stay in
  // force. In "ATE0K" the echo is off although the answer is ERROR.
  const std::string cmd = Upper(line.substr(at + 2));
  bool ok = true;
  std::size_t i = 0;
  std::string info;
  while (ok && i < cmd.size()) {
    const char c = cmd[i++];
    switch (c) {
      case 'D':
        // Dial gets the line as typed, so the dial record keeps its blanks and letter case. The
        // dial's own results take the place of OK.
        Dial(line.substr(at));
        return;  // the rest of the line is the number
      case 'A':
        Answer();
        return;
      case 'O':
        Number(cmd, i);
        if (!callUp_) {
          Result("NO CARRIER");
          return;
        }
        Result("CONNECT 2400", Effect::kOnlineAgain);
        return;
      case 'H':
        Number(cmd, i);
        // Counts H commands even when no call is up; a call ended by Z is not counted.
        ++hangUps_;
        callUp_ = false;
        break;
      case 'Z':
        // Hayes: Z ends a call and restores the stored settings (&W), not
        // the factory ones.
        Number(cmd, i);
        active_ = stored_;
        callUp_ = false;
        break;
      case 'E':
        active_.echo = Number(cmd, i) != 0;
        break;
      case 'V':
        active_.verbose = Number(cmd, i) != 0;
        break;
      case 'Q':
        active_.quiet = Number(cmd, i) != 0;
        break;
      // These are accepted with their number and otherwise ignored, so that a set-up line such as
      // "ATX4M0" is answered with OK.
      case 'X':
      case 'M':
      case 'L':
      case 'B':
      case 'I':
      case 'N':
      case 'W':
      case 'Y':
      case 'P':
      case 'T':
        Number(cmd, i);
        break;
      case 'S': {
        const int reg = Number(cmd, i);
        if (reg < 0 || reg >= static_cast<int>(active_.s.size())) {
          ok = false;
          break;
        }
        // "S7=45" stores 45 in register 7, and "S7?" then reports "045". Values above 255 are an
        // error and leave the register as it was.
        if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          const int v = Number(cmd, i);
          if (v > 255) ok = false;
          else active_.s[static_cast<std::size_t>(reg)] = v;
        } else if (i < cmd.size() && cmd[i] == '?') {
          ++i;
          char value[8];
          std::snprintf(value, sizeof value, "%03d", active_.s[static_cast<std::size_t>(reg)]);
          info += ResultText(value);
        }
        break;
      }
      case '&':
        if (i >= cmd.size() || cmd[i] < 'A' || cmd[i] > 'Z') {
          ok = false;
          break;
        }
        // &F changes the active settings only; a later Z still brings back the stored ones unless
        // &W has saved the new state. Other letters, such as &C1, are accepted without effect.
        if (cmd[i] == 'F') active_ = Factory();
        if (cmd[i] == 'W') stored_ = active_;
        ++i;
        Number(cmd, i);
        break;
      default:
        ok = false;
        break;
    }
  }
  // Register values are queued before the final result, and Schedule keeps that order even when
  // both carry the same time.
  if (!info.empty()) Schedule({Clock::now(), info, Effect::kNone, false});
  Result(ok ? "OK" : "ERROR");
}

// Each dial uses up one scripted entry, and without one it gets NO CARRIER after 30 ms. A script
// without a final result ends with NO CARRIER, S7 seconds after its last line.
void FakeModem::Dial(const std::string& line) {
  dialLines_.push_back(line);
  dialTimes_.push_back(std::chrono::duration<double>(Clock::now() - start_).count());
  mode_ = Mode::kDialing;
  callUp_ = false;
  std::vector<std::string> lines;
  int delayMs = 30;
  if (!dials_.empty() && dials_.front().stallMs > 0) {
    // Until this time Run hands over no bytes, so typing cannot abort the dial. Bytes that waited
    // are handled before the queued NO CARRIER; the first then aborts the dial and replaces that
    // result with its own.
    stalledUntil_ = Clock::now() + std::chrono::milliseconds(dials_.front().stallMs);
    dials_.pop_front();
    Schedule({stalledUntil_, ResultText("NO CARRIER"), Effect::kOnHook, true});
    return;
  }
  if (!dials_.empty()) {
    lines = dials_.front().lines;
    delayMs = dials_.front().delayMs;
    dials_.pop_front();
  } else {
    lines = {"NO CARRIER"};
  }
  auto t = Clock::now();
  bool final = false;
  for (const std::string& l : lines) {
    // Delays add up: with 1000 ms, "RINGING", "RINGING", "CONNECT 2400" come after 1, 2 and 3 s.
    // An empty line sends nothing but still takes its time.
    t += std::chrono::milliseconds(delayMs);
    if (l.empty()) continue;
    Effect effect = Effect::kNone;
    if (StartsWith(l, "CONNECT")) effect = Effect::kDialConnect;
    else if (IsFailedCall(l)) effect = Effect::kOnHook;
    Schedule({t, ResultText(l), effect, true});
    if (effect != Effect::kNone) {
      final = true;
      // A final result settles the call, so scripted lines after it are ignored.
      break;
    }
  }
  // Hayes: S7 is how long the modem waits for a carrier before it gives up.
  if (!final) Schedule({t + Seconds(active_.s[kRegWaitCarrier]), ResultText("NO CARRIER"), Effect::kOnHook, true});
}

void FakeModem::Answer() {
  const auto now = Clock::now();
  // Each RING opens a window of one ring cycle, 6 s, in which ATA finds a caller.
  if (now < ringingUntil_) {
    mode_ = Mode::kAnswering;
    ringsLeft_ = 0;
    ringingUntil_ = now;
    // A scripted answer that does not begin with CONNECT puts the modem back on-hook.
    const Effect effect = StartsWith(answerResult_, "CONNECT") ? Effect::kAnswerConnect : Effect::kOnHook;
    Schedule({now + kHandshake, ResultText(answerResult_), effect, true});
    return;
  }
  // Nobody rings: the modem goes off-hook and waits S7 for a carrier.
  mode_ = Mode::kAnswering;
  Schedule({now + Seconds(active_.s[kRegWaitCarrier]), ResultText("NO CARRIER"), Effect::kOnHook, true});
}

void FakeModem::CheckRinging(Clock::time_point now) {
  // Three rings starting now come at 0, 6 and 12 s.
  if (ringsLeft_ <= 0 || now < nextRing_) return;
  if (mode_ != Mode::kCommand || callUp_) {
    // Off-hook: the second caller hears the busy tone and gives up.
    ringsLeft_ = 0;
    return;
  }
  --ringsLeft_;
  ++rings_;
  nextRing_ = now + kRingCycle;
  ringingUntil_ = now + kRingCycle;
  Result("RING");
}

// The caller must hold mu_. A partial write continues where it stopped; while the buffer is full
// each try waits 1 ms, and after 200 tries in all the rest is dropped so that the thread cannot
// hang.
void FakeModem::WriteRaw(std::string_view bytes) {
  if (closed_) return;
  std::size_t done = 0;
  for (int tries = 0; done < bytes.size() && tries < 200; ++tries) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
}

// A line is cut at 1024 characters. Empty lines are not recorded, so CR LF ends one line and not
// two.
void FakeModem::RecordByte(char ch) {
  if (ch == '\r' || ch == '\n') {
    FlushRecordLine();
  } else if (recordLine_.size() < 1024) {
    recordLine_.push_back(ch);
  }
}

void FakeModem::FlushRecordLine() {
  if (recordLine_.empty()) return;
  transcript_.push_back(recordLine_);
  recordLine_.clear();
}

void FakeModem::DoDrop(Drop how) {
  // A CONNECT still waiting in the queue would otherwise bring the call back after the drop.
  pending_.clear();
  plusCount_ = 0;
  if (how == Drop::kCloseLine) {
    if (!closed_) {
      ::close(master_);
      if (holdSlave_ >= 0) ::close(holdSlave_);
      // Run leaves its loop on this flag, and the destructor uses it to avoid closing the
      // descriptors twice.
      closed_ = true;
    }
  } else if (callUp_) {
    // Hayes: when the carrier goes the modem says NO CARRIER and is back in
    // command mode.
    WriteRaw(ResultText("NO CARRIER"));
  }
  mode_ = Mode::kCommand;
  callUp_ = false;
}

// Steps run strictly in order, and one that is not done holds back those behind it. A step's time
// limit starts when it reaches the front, not when the test queued it.
void FakeModem::RunSteps(Clock::time_point now) {
  const bool online = mode_ == Mode::kOnline;
  while (!steps_.empty()) {
    Step& s = steps_.front();
    if (!stepStarted_) {
      stepStarted_ = true;
      stepStart_ = now;
    }
    const auto waited = now - stepStart_;
    bool done = false;
    switch (s.kind) {
      case Step::Kind::kSend:
        if (online) {
          WriteRaw(s.text);
          done = true;
        } else if (waited >= kSendWait || closed_) {
          missed_.push_back("send " + s.text);
          done = true;
        }
        break;
      case Step::Kind::kExpect: {
        // The search starts behind the previous match, so two steps that expect "Y" need two of
        // them. Text that came before the step began counts too.
        const std::size_t pos = onlineText_.find(s.text, expectCursor_);
        if (pos != std::string::npos) {
          expectCursor_ = pos + s.text.size();
          // A match found after the call has ended completes the step without sending the reply.
          if (online && !s.reply.empty()) WriteRaw(s.reply);
          done = true;
        } else if (waited >= std::chrono::milliseconds(s.ms) || closed_) {
          missed_.push_back(s.text);
          done = true;
        }
        break;
      }
      case Step::Kind::kPause:
        done = waited >= std::chrono::milliseconds(s.ms);
        break;
      case Step::Kind::kDrop:
        DoDrop(s.drop);
        done = true;
        break;
      case Step::Kind::kAwaitCallBack:
        // Each step uses up one dialled connection, including one made before the step began. A
        // timeout uses one up as well, so a late connection is not credited to the next step.
        if (dialConnects_ > callBacksAwaited_) {
          ++callBacksAwaited_;
          done = true;
        } else if (waited >= std::chrono::milliseconds(s.ms) || closed_) {
          ++callBacksAwaited_;
          missed_.push_back("call-back");
          done = true;
        }
        break;
    }
    if (!done) return;
    steps_.pop_front();
    stepStarted_ = false;
  }
}

void FakeModem::OnDial(std::vector<std::string> lines, int delayMs) {
  std::lock_guard<std::mutex> lock(mu_);
  dials_.push_back({std::move(lines), delayMs, 0});
}

// The entry has no lines. With ms at 0 it is not a stall, and Dial lets the call run out after S7.
void FakeModem::OnDialStalled(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  dials_.push_back({{}, 0, ms});
}

// Three rings of 6000 ms give RINGING at 6, 12 and 18 s and NO ANSWER at 24 s. The lock is left to
// OnDial, because mu_ cannot be taken twice by one thread.
void FakeModem::OnDialUnanswered(int rings, int ringMs) {
  std::vector<std::string> lines(static_cast<std::size_t>(rings > 0 ? rings : 0), "RINGING");
  lines.push_back("NO ANSWER");
  OnDial(std::move(lines), ringMs);
}

void FakeModem::SetAnswerResult(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  answerResult_ = std::move(line);
}

void FakeModem::SetOnlineEcho(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  onlineEcho_ = on;
}

// Both profiles are set so that the value survives ATZ; AT&F still replaces it in the active one.
void FakeModem::SetRegister(int n, int value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (n < 0 || n >= static_cast<int>(active_.s.size())) return;
  active_.s[static_cast<std::size_t>(n)] = value;
  stored_.s[static_cast<std::size_t>(n)] = value;
}

// Applies to bytes read from now on; 0 or less delivers them without delay.
void FakeModem::SetLineSpeed(int bps) {
  std::lock_guard<std::mutex> lock(mu_);
  lineSpeed_ = bps;
}

// Replaces rings still outstanding. The first RING comes on the thread's next pass, if the modem
// is then on-hook in command mode.
void FakeModem::RingNow(int rings) {
  std::lock_guard<std::mutex> lock(mu_);
  ringsLeft_ = rings;
  nextRing_ = Clock::now();
}

void FakeModem::RingAfterCommand(std::string text, int delayMs, int rings) {
  std::lock_guard<std::mutex> lock(mu_);
  ringTrigger_ = std::move(text);
  ringTriggerDelayMs_ = delayMs;
  ringTriggerRings_ = rings;
}

void FakeModem::Send(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kSend, std::move(text), {}, 0, Drop::kNoCarrier});
}

void FakeModem::ExpectThenSend(std::string expect, std::string reply, int timeoutMs) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kExpect, std::move(expect), std::move(reply), timeoutMs,
                    Drop::kNoCarrier});
}

void FakeModem::Pause(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kPause, {}, {}, ms, Drop::kNoCarrier});
}

void FakeModem::DropCarrier(Drop how) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kDrop, {}, {}, 0, how});
}

// Pause and DropCarrier each take the lock themselves, so it must not be held here.
void FakeModem::DropCarrierAfter(int ms, Drop how) {
  Pause(ms);
  DropCarrier(how);
}

void FakeModem::AwaitCallBack(int timeoutMs) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kAwaitCallBack, {}, {}, timeoutMs, Drop::kNoCarrier});
}

// Bypasses the script and does not look at the mode, so the text goes out even with no call up.
void FakeModem::SendNow(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  WriteRaw(text);
}

// Acts ahead of the queued steps, which stay in the script.
void FakeModem::DropCarrierNow(Drop how) {
  std::lock_guard<std::mutex> lock(mu_);
  DoDrop(how);
}

// The line still being received is added at the end, so a prompt or command without its CR can be
// seen.
std::vector<std::string> FakeModem::Transcript() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out = transcript_;
  if (!recordLine_.empty()) out.push_back(recordLine_);
  return out;
}

std::vector<std::string> FakeModem::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::string> FakeModem::Dials() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialLines_;
}

// These bytes have been read from the terminal but not yet handled, because of a stall or a slow
// line speed.
std::string FakeModem::Unread() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string bytes;
  for (const Arrival& a : wire_) bytes.push_back(a.ch);
  return bytes;
}

bool FakeModem::Stalled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return Clock::now() < stalledUntil_;
}

std::vector<double> FakeModem::DialTimes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialTimes_;
}

std::vector<std::string> FakeModem::CallTexts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callTexts_;
}

std::vector<std::string> FakeModem::Missed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return missed_;
}

int FakeModem::Escapes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return escapes_;
}

int FakeModem::HangUps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hangUps_;
}

int FakeModem::Answers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return answers_;
}

int FakeModem::Rings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rings_;
}

// False after an escape to command mode, although CallUp is still true then.
bool FakeModem::Online() const {
  std::lock_guard<std::mutex> lock(mu_);
  return mode_ == Mode::kOnline;
}

bool FakeModem::CallUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callUp_;
}

bool FakeModem::OffHook() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callUp_ || mode_ == Mode::kDialing || mode_ == Mode::kAnswering;
}

// Says only that the steps are used up; replies may still be waiting in pending_.
bool FakeModem::ScriptDone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return steps_.empty();
}

// The predicate runs without mu_, so it may call the locking accessors. It is tried at least once,
// even with a timeout of 0.
bool FakeModem::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool FakeModem::WaitForLine(std::string_view text, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const std::string& l : Transcript()) {
          if (l.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace vtvr::test
