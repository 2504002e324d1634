/*
 * Plays a modem, its line and the far end against the test's clock, and builds the session that
 * talks to them. What the door writes is taken byte by byte, as a command while offline or as call
 * data while online. Answers go into one queue with a due time, and reads release them once the
 * clock gets there. Call data is matched against a list of expected texts, which trigger replies,
 * actions or a lost carrier. Ports handed out by the factory are thin views of a shared modem, so
 * closing and creating ports keeps the script's progress.
 */
#include "support/callback_session.h"

#include "support/node_fixture.h"

#include "console/modem_link.h"

#include <gtest/gtest.h>

#include <cctype>

namespace vtvr::test {

namespace {

// The first delay is for plain command answers and data replies, the second for each result of a
// dial or an answered call.
constexpr double kReplyDelaySeconds = 0.1;
constexpr double kResultDelaySeconds = 0.5;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string Result(std::string_view text) { return "\r\n" + std::string(text) + "\r\n"; }

// A port handed out by the factory: every call goes to the one modem.
class PortView : public SerialPort {
 public:
  explicit PortView(ScriptedModemPort& m) : m_(m) {}
  int Open(std::string_view device, std::int32_t bps) override { return m_.Open(device, bps); }
  void Close() override { m_.Close(); }
  bool IsOpen() const override { return m_.IsOpen(); }
  int SetSpeed(std::int32_t bps) override { return m_.SetSpeed(bps); }
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override { return m_.Read(buf, n, got); }
  int Write(const std::uint8_t* buf, std::size_t n) override { return m_.Write(buf, n); }
  int Drain() override { return m_.Drain(); }
  int WaitDescriptor() const override { return m_.WaitDescriptor(); }
  bool HasInput() override { return m_.HasInput(); }
  bool HasModemLines() const override { return m_.HasModemLines(); }
  bool CarrierDetect() override { return m_.CarrierDetect(); }
  int SetDtr(bool on) override { return m_.SetDtr(on); }
  bool PeerClosed() override { return m_.PeerClosed(); }
  int OpenForDialOut(std::string_view device, std::int32_t bps) override { return m_.OpenForDialOut(device, bps); }

 private:
  // Not owned: the modem must outlive every view made of it.
  ScriptedModemPort& m_;
};

}  // namespace

// Includes the day number, so due times still compare correctly across midnight. On a given day
// 01:01:01.50 is that day's start plus 3661.5 seconds.
double ScriptedModemPort::Now() const {
  DateTime t = clock_.Now();
  return static_cast<double>(DayNumber(t)) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second +
         t.hundredths / 100.0;
}

int ScriptedModemPort::Open(std::string_view, std::int32_t bps) {
  open_ = true;
  speeds.push_back(bps);
  return 0;
}

// Bytes stay in the order of the calls, not of their due times. Readers look only at the front, so
// a byte queued later with a shorter delay waits behind the earlier ones.
void ScriptedModemPort::Queue(std::string_view bytes, double afterSeconds) {
  const double at = Now() + afterSeconds;
  for (char c : bytes) input_.push_back({at, c});
}

void ScriptedModemPort::SendNow(std::string_view bytes, double afterSeconds) { Queue(bytes, afterSeconds); }

// Never waits: with nothing due it succeeds with got at 0. The small tolerance keeps rounding in
// the summed times from holding back a byte that is due exactly now.
int ScriptedModemPort::Read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
  got = 0;
  const double now = Now();
  while (got < n && !input_.empty() && input_.front().at <= now + 1e-9) {
    buf[got++] = static_cast<std::uint8_t>(input_.front().ch);
    input_.pop_front();
  }
  return 0;
}

bool ScriptedModemPort::HasInput() { return !input_.empty() && input_.front().at <= Now() + 1e-9; }

int ScriptedModemPort::Write(const std::uint8_t* buf, std::size_t n) {
  const std::string_view bytes(reinterpret_cast<const char*>(buf), n);
  for (char c : bytes) {
    if (online_) {
      online.push_back(c);
      // The count lives in a member, so an escape split over several writes still counts; any
      // other byte resets it.
      plus_ = c == '+' ? plus_ + 1 : 0;
      if (plus_ == 3) {  // escape: command mode, call still up
        plus_ = 0;
        // Takes the three plus signs back out, leaving only the call's data in the record.
        online.resize(online.size() - 3);
        online_ = false;
        Queue(Result("OK"), kReplyDelaySeconds);
      }
      continue;
    }
    if (dialEndsAt_ > Now()) {
      // Hayes: any byte from the door while a dial waits for its result
      // aborts the dial; the modem answers NO CARRIER and the byte is gone.
      while (!input_.empty() && input_.back().at > Now()) input_.pop_back();
      // Only this one byte is lost; the rest of the buffer is read as a command. Writing "ATH\r"
      // during a dial loses the A, and the remaining "TH" is then ignored because it lacks the AT.
      dialEndsAt_ = 0;
      Queue(Result("NO CARRIER"), kReplyDelaySeconds);
      continue;
    }
    if (c == '\r') {
      std::string line = line_;
      line_.clear();
      Command(line);
    } else if (c != '\n') {
      line_.push_back(c);
      if (line_ == "+++") line_.clear();  // an escape in command mode is nothing
    }
  }
  // Tested after the loop, so a buffer that ends with the escape is neither echoed nor matched
  // against the steps.
  if (online_) {
    if (echo_) Queue(bytes, 0.01);
    RunSteps();
  }
  return 0;
}

void ScriptedModemPort::Command(const std::string& line) {
  // Other lines get no answer and are not recorded.
  if (!StartsWithNoCase(line, "AT")) return;
  commands.push_back(line);
  // Runs before the answer is chosen, so the callback can still change what this very command
  // gets.
  if (onCommand) onCommand(line);
  const std::string rest = line.substr(2);
  if (StartsWithNoCase(rest, "D")) {
    dialed.push_back(line);
    // A dial beyond the scripted ones fails this way.
    std::vector<std::string> results = {"NO CARRIER"};
    if (!dials_.empty()) {
      results = dials_.front();
      dials_.pop_front();
    }
    // Each result takes one slot, even an empty one, which sends nothing. The results {"", "BUSY"}
    // stay silent at 0.5 seconds and report BUSY at 1.0.
    double after = kResultDelaySeconds;
    for (const std::string& r : results) {
      if (!r.empty()) Queue(Result(r), after);
      after += kResultDelaySeconds;
      if (StartsWithNoCase(r, "CONNECT")) {
        online_ = true;
        closed_ = false;
        // Steps match only what is written from this call on, not text left from an earlier one.
        matched_ = online.size();
      }
    }
    // The loop has already moved one slot past the last result, hence the subtraction: a lone BUSY
    // leaves 1.0 and the dial ends at 0.5. Until then a written byte aborts it.
    if (!online_) dialEndsAt_ = Now() + after - kResultDelaySeconds;
  } else if (StartsWithNoCase(rest, "A")) {
    ++answers;
    Queue(Result("CONNECT 2400"), kResultDelaySeconds);
    online_ = true;
    closed_ = false;
    matched_ = online.size();
  } else if (StartsWithNoCase(rest, "H")) {
    ++hangUps;
    // With any other scripted answer the call stays up, which lets a test play a failed hang-up.
    if (hangUpAnswer == "OK") online_ = false;
    Queue(Result(hangUpAnswer), kReplyDelaySeconds);
  } else {
    // The lookup needs the exact line, case included, unlike the prefix tests above.
    const auto it = answers_.find(line);
    Queue(Result(it == answers_.end() ? "OK" : it->second), kReplyDelaySeconds);
  }
}

// Takes the steps strictly in order, and one write may satisfy several. With steps "Name" and
// "Pass", the data "NamePass" moves the match position to 4 and then to 8. Text before a match is
// skipped.
void ScriptedModemPort::RunSteps() {
  while (!steps_.empty()) {
    const Step& step = steps_.front();
    const std::size_t at = online.find(step.expect, matched_);
    if (at == std::string::npos) return;
    matched_ = at + step.expect.size();
    // Copied because removing the step would destroy the one referred to. It is removed before its
    // action runs, so an action that writes to the port does not trigger it again.
    const Step done = step;
    steps_.pop_front();
    if (done.drop) {
      // A drop takes precedence over an action, and an action over a reply.
      closed_ = true;
      online_ = false;
    } else if (done.action) {
      done.action();
    } else {
      Queue(done.reply, kReplyDelaySeconds);
    }
  }
}

std::unique_ptr<SerialPort> ScriptedModemFactory::Create() { return std::make_unique<PortView>(port_); }

// Uses the separate caller line when the test has set one, otherwise the modem itself. The line is
// connected at once, since no dial or answer precedes it.
std::unique_ptr<SerialPort> ScriptedModemFactory::OpenStdio() {
  ScriptedModemPort& line = callerLine_ != nullptr ? *callerLine_ : port_;
  line.Open("stdio", 0);
  line.Connect();
  return std::make_unique<PortView>(line);
}

// Gives each message its own key as text, such as HighSec=<HighSec>, so a test can recognise it in
// the output. Entries with %1 also show the value put in. Keys present in both sections have the
// same text in each.
std::string CallBackIni() {
  std::string ini = "[Messages]\r\n";
  for (const char* key : {"HighSec", "BadSec", "NotEnou", "TimeLock", "BadNum", "Dupl", "LDOff", "LDTimeL",
                          "PreVal", "HangUpLD", "ValidTo", "ScanVal", "ScanDup", "InProg", "FullDup", "NoLD", "NoQual",
                          "Recon", "NoSuc", "WrongPh", "BadExch", "CallerID", "CallAny", "MinLDAcce", "AbortDisc",
                          "LDInfo", "Aborted", "HangUpMes", "AskAccess", "HangUpLoc", "ModemNumb", "NoDialOut",
                          "CallModem", "CallValid", "NotRaised"}) {
    ini += std::string(key) + "=<" + key + ">\r\n";
  }
  ini += "AccessC=<AccessC %1>\r\nDialing=<Dialing %1>\r\nAskLD=<AskLD %1>\r\nCallNotVal=<CallNotVal %1>\r\n";
  ini += "[LogFile]\r\n";
  for (const char* key : {"HighSec", "BadSec", "NotEnou", "TimeLock", "BadNum", "Dupl", "LDOff", "LDTimeL",
                          "AttemptsF", "PhoneInc", "PhoneCh", "PreVal", "HangUpLD", "ValidTo", "BadExch",
                          "BadName", "WrongPass", "WrongBDat", "OnLineC", "AllowDup", "CallerID"}) {
    ini += std::string(key) + "=<" + key + ">\r\n";
  }
  for (const char* key : {"ExchangeL", "TerminalS", "Reconnect", "UserName", "BadPass", "BadBDate",
                          "BadAccess"}) {
    ini += std::string(key) + "=<" + key + " %1>\r\n";
  }
  return ini;
}

CallBackSession::CallBackSession(bool remote) : remote_(remote) {
  ctx.config.ProgramDir = "";
  ctx.config.HostWorkDir = "";
  ctx.config.Beep = false;
  ctx.config.DtrDelay = 0;
  ctx.door.UserName = "ADA CALLER";
  ctx.door.UserPassword = "SECRET";
  ctx.door.PhoneNumber = ctx.door.HostPhoneNumber = "200-234-5678";
  ctx.door.SecurityLevel = 10;
  ctx.door.MinutesLeft = 60;
  ctx.door.BaudRate = remote ? 2400 : 0;
  ctx.door.PortSpeed = remote ? 2400 : 0;
  ctx.door.UserInfo = "RIVERTON";
  // The caller's VTDOORS.DAT as read, so that the grant writes the level
  // back there.
  DoorFileFields fields;
  fields.comPort = remote ? 1 : 0;
  fields.baud = remote ? 2400 : 0;
  // The lines in memory and the file on disk come from the same fields and so agree at the start.
  ctx.door.RawLines = DoorFileLines(fields);
  ctx.door.DoorFilePath = "VTDOORS.DAT";
  t.WriteFile("VTDOORS.DAT", DoorFileText(fields));
  ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
  ctx.state.callBackEntry->TerminalName = remote ? "Unknown" : "Local";
  if (remote) t.keyboard.SetEndless(true);  // the sysop types nothing
}

void CallBackSession::Ini(std::string_view extra) {
  // The extra text follows the [LogFile] entries, so it needs its own section header to land
  // anywhere else.
  t.WriteFile("VTVR.INI", CallBackIni() + std::string(extra));
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  ASSERT_NE(ctx.ini, nullptr);
}

DoorConsole& CallBackSession::Open() {
  ctx.console = std::make_unique<DoorConsole>(ctx);
  EXPECT_TRUE(ctx.console->Open(ctx.door.ComPort - 1, 1, ctx.door));
  if (remote_) {
    modem.Connect();  // the caller is online when the door starts
    DoorConsole& console = *ctx.console;
    // The test refers to the console owned by the context, so the link must not use it after that
    // console is replaced.
    if (ModemLink* link = console.Modem()) link->SetAbortTest([&console] { return !console.CarrierPresent(); });
  }
  // Drops what opening printed, so tests see only later output.
  t.screen.ClearLines();
  return *ctx.console;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// because the search advances by its length.
std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace vtvr::test
