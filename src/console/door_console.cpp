#include "console/door_console.h"

#include "config/ini_file.h"
#include "console/ansi_interpreter.h"
#include "console/line_opener.h"
#include "console/main_menu.h"
#include "console/modem_link.h"
#include "host/door_file.h"
#include "host/door_info.h"
#include "host/host_data.h"
#include "logs/log_files.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <algorithm>
#include <cstdio>

namespace vtvr {

namespace {

// How long the rest of a control sequence may take after its ESC.
constexpr double kPollSeconds = 0.05;
// A key wait wakes at least this often (status line, watchers) when idle.
constexpr double kIdleWakeSeconds = 1.0;
constexpr double kTimeOutUnitSeconds = 180.0;  // ConsoleOptionA counts 3-minute units
constexpr int kHeaderRows = 4;
constexpr std::uint8_t kHeaderAttr = 0x1F;  // bright white on blue
constexpr std::uint8_t kWindowAttr = 0x07;  // light grey on black
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kMorePrompt = "-- More -- (Enter, Space = go on, S or N = stop) ";

bool IsPrintable(unsigned char b) { return (b >= 32 && b <= 126) || (b >= 128 && b <= 254); }


// Joins a directory (DOS-style or not) and a file name.
std::string JoinPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  char last = path.back();
  if (last != '\\' && last != '/' && last != ':') {
    path += (path.find('/') != std::string::npos && path.find('\\') == std::string::npos) ? '/' : '\\';
  }
  path += name;
  return path;
}

bool HasExtension(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/:");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.find('.') != std::string_view::npos;
}

std::string PadTo(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

DoorConsole::DoorConsole(SessionContext& ctx) : ctx_(ctx) {}

DoorConsole::~DoorConsole() {
  // Close may still hang up a dial-out modem and trace it; a way out of the
  // door that fails meanwhile (a trace that cannot be written) must not
  // escape a destructor.
  try {
    Close();
  } catch (...) {
  }
}

double DoorConsole::NowSeconds() {
  DateTime t = ctx_.env.clock.Now();
  return static_cast<double>(DayNumber(t)) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second +
         t.hundredths / 100.0;
}

bool DoorConsole::Open(int portIndex, std::uint8_t optionA, HostDoorInfo& door) {
  Close();
  door_ = &door;
  openFailure_.clear();
  MenuResult = kMenuResultNone;
  ExitRequest = 0;
  InputFlags = 0;
  LastKey = 0;
  lastWasCr_ = false;
  lineDown_ = false;
  creditSeconds_ = 0;
  keyboardTimeOut_ = kTimeOutUnitSeconds * (optionA == 0 ? 1 : optionA);
  timeLimited_ = door.MinutesLeft > 0;
  startSeconds_ = NowSeconds();
  lastKeySeconds_ = startSeconds_;

  if (!OpenLine(portIndex, door)) {
    // The fatal error's text goes to the sysop, who is not on a caller's
    // standard I/O.
    if (LocalTerminal* terminal = ctx_.env.terminal; terminal != nullptr && terminal->Held()) {
      if (lineKind_ == CallerLineKind::kStdio) terminal->Detach();
      else terminal->Release();
    }
    return false;
  }
  if (LocalTerminal* terminal = ctx_.env.terminal; terminal != nullptr) {
    // A serial line on the terminal of standard I/O (a ComDevice naming it)
    // is the caller's too: nothing of the local screen goes there.
    const bool callersTerminal =
        lineKind_ == CallerLineKind::kStdio ||
        (lineKind_ == CallerLineKind::kSerial && ctx_.env.serial.IsStandardIoDevice(lineDescription_));
    if (callersTerminal) terminal->Detach();
    else if (terminal->Held()) terminal->Release();
  }

  ansi_ = std::make_unique<AnsiInterpreter>(ctx_.env.screen, ctx_.env.speaker);
  open_ = true;
  DrawFrame();
  return true;
}

bool DoorConsole::OpenLine(int portIndex, const HostDoorInfo& door) {
  OpenedLine line;
  const bool opened = OpenCallerLine(ctx_, portIndex, door, line);
  lineKind_ = line.kind;
  lineNote_ = std::move(line.note);
  openFailure_ = std::move(line.failure);
  lineDescription_ = std::move(line.description);
  local_ = lineKind_ == CallerLineKind::kLocal;
  if (!opened) return false;
  if (local_) return true;
  port_ = std::move(line.port);
  modem_ = MakeModemLink(ctx_, *port_, line.bps);
  Hurry(*modem_);
  modem_->SetCarrierAssumed(true);
  modem_->WatchResultLines(LineIsModem());
  return true;
}

std::string DoorConsole::NodeLabel() { return vtvr::NodeLabel(ctx_); }

// Once the caller is gone nobody waits for the modem's hang-up: the
// package's next signal may be its SIGKILL, which would lose the session's
// lines in VTVR.LOG.
void DoorConsole::Hurry(ModemLink& modem) {
  HangupSignal* hangup = ctx_.env.hangup;
  modem.SetHurry([this] { return CallerLineLost(); },
                 [hangup] { return hangup != nullptr && hangup->EndRequested(); });
}

void DoorConsole::Close() {
  // A call-back over the dial-out modem never outlives the console.
  (void)EndDialOut();
  modem_.reset();
  if (port_) {
    port_->Close();
    port_.reset();
  }
  if (open_) {
    ctx_.env.screen.SetWindow(1, 1, LocalScreen::kColumns, LocalScreen::kRows);
    ctx_.env.screen.Flush();
  }
  ansi_.reset();
  open_ = false;
}

ModemLink* DoorConsole::Modem() { return modem_.get(); }

SerialPort* DoorConsole::Port() { return port_.get(); }

// --- local screen -----------------------------------------------------------

void DoorConsole::DrawFrame() {
  LocalScreen& s = ctx_.env.screen;
  ScreenBatch batch(s);
  s.SetWindow(1, 1, LocalScreen::kColumns, kHeaderRows);
  s.SetAttr(kHeaderAttr);
  s.ClearWindow();
  s.WriteAt(1, kHeaderRows, std::string(LocalScreen::kColumns, '\xCD'));
  s.SetWindow(1, kHeaderRows + 1, LocalScreen::kColumns, LocalScreen::kRows);
  s.SetAttr(kWindowAttr);
  s.ClearWindow();
  statusLine_.clear();
  UpdateStatusLine();
}

void DoorConsole::UpdateStatusLine() {
  if (!open_ || door_ == nullptr) return;
  std::string title = " " + shortName_;
  if (!title_.empty()) title += " - " + title_;
  if (!version_.empty()) title += "  Version " + version_;
  std::string caller = " Caller: " + door_->UserName.str() + "   " + NodeLabel() + "   " +
                       (dialOut_                          ? "Dial-out " + std::to_string(dialSpeed_) + " bps"
                        : local_                          ? std::string("Local")
                        : lineKind_ == CallerLineKind::kStdio  ? std::string("Standard I/O")
                        : lineKind_ == CallerLineKind::kSocket ? std::string("Telnet")
                                                               : std::to_string(door_->BaudRate) + " bps");
  if (timeLimited_) {
    double left = SecondsLeft();
    caller += "   Time left: " + std::to_string(static_cast<long>(left > 0 ? left / 60.0 : 0)) + " min";
  }
  std::string info = " Phone: " + door_->PhoneNumber.str() + "   Level: " +
                     std::to_string(door_->SecurityLevel) + "   ANSI: " + (door_->Ansi ? "On" : "Off");
  std::string lines = PadTo(title, 80) + PadTo(caller, 80) + PadTo(info, 80);
  if (lines == statusLine_) return;
  statusLine_ = lines;
  LocalScreen& s = ctx_.env.screen;
  ScreenBatch batch(s);
  s.WriteAt(1, 1, lines.substr(0, 80));
  s.WriteAt(1, 2, lines.substr(80, 80));
  s.WriteAt(1, 3, lines.substr(160, 80));
}

void DoorConsole::SetStatusTitle(std::string_view title, std::string_view shortName,
                                 std::string_view version) {
  title_ = std::string(title);
  shortName_ = std::string(shortName);
  version_ = std::string(version);
  UpdateStatusLine();
}

// --- output -----------------------------------------------------------------

// The line never carries three "+" in a row: a modem takes "+++" (with the
// guard times a caller can keep, or without them on some modems) as the
// escape to command mode, and what follows as its commands. A third "+" is
// sent as BS and the second one again, so the caller sees the same text.
// The door's own escape goes to the modem past this.
void DoorConsole::SendToLine(std::string_view bytes) {
  if (!modem_ || bytes.empty()) return;
  // The call-back's modem line once the caller is gone (or its call
  // dropped): nobody reads it, and a byte now would put off the escape that
  // hangs the modem up by its guard time.
  if (dialOut_ && ExitRequest == kExitCarrierLost) return;
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '+') {
      linePluses_ = 0;
      out += c;
      continue;
    }
    if (linePluses_ == 2) {
      out += "\b+";
      linePluses_ = 1;
    }
    out += '+';
    ++linePluses_;
  }
  (void)modem_->Write(out);
}

void DoorConsole::ShowLocal(std::string_view bytes) {
  ScreenBatch batch(ctx_.env.screen);
  if (ansi_) ansi_->AnsiWriteText(bytes);
  else ctx_.env.screen.Write(bytes);
}

void DoorConsole::Write(std::string_view text) {
  SendToLine(text);
  ShowLocal(text);
}

void DoorConsole::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

// --- watchers ---------------------------------------------------------------

double DoorConsole::SecondsLeft() {
  if (door_ == nullptr) return 0;
  return door_->MinutesLeft * 60.0 + creditSeconds_ - (NowSeconds() - startSeconds_);
}

bool DoorConsole::CarrierPresent() {
  // Asked to end (SIGTERM, SIGINT): as if the line had dropped, whatever
  // the line does.
  if (ctx_.env.hangup != nullptr && ctx_.env.hangup->EndRequested()) return false;
  // The call-back's modem line counts only while the caller's own line does.
  if (dialOut_) return !CallerLineLost() && modem_->CarrierPresent();
  // SIGHUP: the BBS says the caller is gone. While the line is hung up for
  // the call-back it is the echo of that hang-up.
  if (!lineDown_ && ctx_.env.hangup != nullptr && ctx_.env.hangup->Received()) return false;
  if (local_ || !modem_) return true;
  return modem_->CarrierPresent();
}

bool DoorConsole::CheckWatchers() {
  if (ExitRequest != 0) return true;
  if (!open_) return false;
  if (CallerLineLost()) {
    ExitRequest = kExitCarrierLost;  // also while the modem is on-hook, or a serial line hung up
  } else if (dialOut_ && !lineDown_ && !modem_->CarrierPresent()) {
    ExitRequest = kExitCarrierLost;  // the modem's call; EndDialOut tells them apart
    dialCallDropped_ = true;
  } else if (!lineDown_ && !CarrierPresent()) {
    ExitRequest = kExitCarrierLost;
  } else if (!lineDown_ && NowSeconds() - lastKeySeconds_ >= keyboardTimeOut_) {
    ExitRequest = kExitKeyboardTimeOut;
  } else if (timeLimited_ && SecondsLeft() <= 0) {
    ExitRequest = kExitTimeUsedUp;
  }
  return ExitRequest != 0;
}

void DoorConsole::Idle() {
  CheckWatchers();
  UpdateStatusLine();
}

// --- input ------------------------------------------------------------------

bool DoorConsole::PollLine(std::uint8_t& ch) {
  if (pushedBack_ >= 0) {
    ch = static_cast<std::uint8_t>(pushedBack_);
    pushedBack_ = -1;
    return true;
  }
  if (!modem_ || lineDown_) return false;
  return modem_->TryReadByte(ch);
}

// The next byte of a sequence from the line, waiting a poll interval for
// it; false when none comes.
bool DoorConsole::NextSequenceByte(std::uint8_t& b) {
  if (PollLine(b)) return true;
  modem_->WaitForData(kPollSeconds);
  return PollLine(b);
}

// After ESC from the line: an escape sequence is dropped whole, so that no
// part of it enters a text: a control sequence (ESC [, a terminal's answer
// to a cursor report, a function key) to its final byte; a string (ESC ]
// operating system command, ESC P device control, ESC X, ESC ^, ESC _) to
// its terminator (ESC \ or BEL); ESC O and one more byte (a keypad key);
// ESC with intermediate bytes and a final byte (ESC ( B); ESC and one
// final byte (ESC c, ESC 7). CAN and SUB cut a sequence short. True when
// the ESC stands alone (kept as a key).
bool DoorConsole::SkipControlSequence() {
  constexpr std::uint8_t kCan = 0x18, kSub = 0x1A, kBel = 0x07, kEsc = 0x1B;
  constexpr int kMaxSequence = 32;
  constexpr int kMaxString = 512;
  std::uint8_t b = 0;
  if (!NextSequenceByte(b)) return true;
  if (b == '[') {
    for (int i = 0; i < kMaxSequence; ++i) {
      if (!NextSequenceByte(b) || b == kCan || b == kSub) return false;
      if (b >= 0x40 && b <= 0x7E) return false;  // the final byte
    }
    return false;
  }
  if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
    bool afterEsc = false;
    for (int i = 0; i < kMaxString; ++i) {
      if (!NextSequenceByte(b) || b == kBel || b == kCan || b == kSub) return false;
      if (afterEsc && b == '\\') return false;  // ESC \, the string terminator
      afterEsc = b == kEsc;
    }
    return false;
  }
  if (b == 'O') {
    (void)NextSequenceByte(b);
    return false;
  }
  if (b >= 0x20 && b <= 0x2F) {  // intermediates, then the final byte
    for (int i = 0; i < kMaxSequence; ++i) {
      if (!NextSequenceByte(b) || b < 0x20 || b > 0x2F) return false;
    }
    return false;
  }
  if (b >= 0x30 && b <= 0x7E) return false;  // ESC and one final byte
  pushedBack_ = b;  // a control byte or a byte above 0x7E: not a sequence
  return true;
}

void DoorConsole::WaitForKey(double seconds) {
  WaitSource* line = (!local_ && modem_ && !lineDown_) ? modem_.get() : nullptr;
  WaitSource* sources[] = {line, &ctx_.env.keyboard};
  ctx_.env.clock.WaitForInput(sources, seconds);
}

bool DoorConsole::PollKey(std::uint8_t& ch) {
  if (PollLine(ch)) {
    return ch != 27 || SkipControlSequence();
  }
  KeyEvent ev = ctx_.env.keyboard.Poll();
  switch (ev.kind) {
    case KeyEvent::Kind::kKey:
      ch = ev.ch;
      return true;
    case KeyEvent::Kind::kEndOfInput:
      // A scripted local session ends when its input does.
      if (local_ && ExitRequest == 0) ExitRequest = kExitKeyboardTimeOut;
      return false;
    default:
      return false;
  }
}

char DoorConsole::ReadKey() {
  for (;;) {
    if (CheckWatchers()) return 0;
    std::uint8_t b = 0;
    if (PollKey(b)) {
      // A NUL (line noise, or sent on purpose) is no key: it must never end
      // an entry the way a session end does.
      if (b == 0) continue;  // also the NUL of a telnet CR NUL
      lastKeySeconds_ = NowSeconds();
      char c = static_cast<char>(b);
      if (c == kLf) {
        if (lastWasCr_) {
          lastWasCr_ = false;
          continue;  // the LF of a CR LF pair
        }
        c = kCr;  // a lone LF ends a line like CR
      } else {
        lastWasCr_ = c == kCr;
      }
      return c;
    }
    if (ExitRequest != 0) return 0;
    UpdateStatusLine();
    WaitForKey(kIdleWakeSeconds);
  }
}

bool DoorConsole::ReadKeyFromSet(std::string_view keys) {
  for (;;) {
    char c = ReadKey();
    if (c == 0) {
      LastKey = 0;
      return false;
    }
    for (char k : keys) {
      if (AsciiUpper(k) == AsciiUpper(c)) {
        LastKey = k;
        return true;
      }
    }
  }
}

void DoorConsole::ReadEdited(std::string& text, std::size_t maxLength, std::string_view pattern,
                             bool hidden) {
  text.clear();
  const bool formatted = !pattern.empty();
  if (formatted) maxLength = pattern.size();
  for (;;) {
    char c = ReadKey();
    if (c == 0) break;
    auto b = static_cast<unsigned char>(c);
    if (c == kCr) {
      if (!formatted || text.empty() || text.size() == pattern.size()) break;
      continue;  // a formatted entry ends only when complete (or empty)
    }
    if (b == 8 || b == 127) {
      if (text.empty()) continue;
      std::size_t erase = 1;
      while (formatted && text.size() > erase && pattern[text.size() - erase - 1] != '#') ++erase;
      text.resize(text.size() - erase);
      std::string rub;
      for (std::size_t i = 0; i < erase; ++i) rub += "\b \b";
      Write(rub);
      continue;
    }
    if (!IsPrintable(b)) continue;
    if (formatted) {
      if (c < '0' || c > '9') continue;
      std::string add;
      std::size_t pos = text.size();
      while (pos < pattern.size() && pattern[pos] != '#') add += pattern[pos++];
      if (pos >= pattern.size()) continue;
      add += c;
      text += add;
      Write(add);
      continue;
    }
    if (text.size() >= maxLength) continue;
    text += c;
    Write(hidden ? std::string_view("*") : std::string_view(&text.back(), 1));
  }
  Write("\r\n");
}

void DoorConsole::ReadLine(std::string& text, std::size_t maxLength) {
  bool hidden = (InputFlags & 1) != 0;
  InputFlags = static_cast<std::uint16_t>(InputFlags & ~1u);
  ReadEdited(text, maxLength, "", hidden);
}

void DoorConsole::ReadName(std::string& text, std::size_t maxLength) {
  ReadEdited(text, maxLength, "", false);
  text = std::string(TrimSpaces(text));
}

void DoorConsole::ReadTerminalName(std::string& text, std::size_t maxLength) {
  ReadEdited(text, maxLength, "", false);
  text = std::string(TrimSpaces(text));
}

void DoorConsole::ReadFormatted(std::string& text, int kind) {
  switch (kind) {
    case 2: ReadEdited(text, 12, "###-###-####", false); break;
    case 3: ReadEdited(text, 8, "##/##/##", false); break;
    default: ReadEdited(text, 30, "", false); break;
  }
}

bool DoorConsole::AskYesNo(bool preset, std::string_view prompt) {
  Write(prompt);
  Write(preset ? "(Y/n) " : "(y/N) ");
  bool answer = false;
  for (;;) {
    char c = AsciiUpper(ReadKey());
    if (c == 0) return false;  // a question ended by ExitRequest counts as no
    if (c == 'Y') answer = true;
    else if (c == 'N') answer = false;
    else if (c == kCr) answer = preset;
    else continue;
    break;
  }
  WriteLine(answer ? "Yes" : "No");
  return answer;
}

void DoorConsole::Pause() {
  constexpr std::string_view prompt = "Press any key to continue ";
  Write(prompt);
  ReadKey();
  Write("\r" + std::string(prompt.size(), ' ') + "\r");
}

// --- files ------------------------------------------------------------------

std::string DoorConsole::FindFile(std::string_view directories, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = directories.find(';', start);
    std::string_view place = directories.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string found = vtvr::FindFile(ctx_.env.fs, TrimSpaces(place), name);
    if (!found.empty()) return found;
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

void DoorConsole::ShowFile(std::string_view directory, std::string_view name, std::uint8_t& result,
                           std::string_view missingText) {
  std::vector<std::string> candidates;
  if (HasExtension(name) || name.empty()) {
    candidates.emplace_back(name);
  } else {
    std::string base(name);
    if (door_ != nullptr && door_->Ansi) candidates.push_back(base + ".ANS");
    candidates.push_back(base + ".ASC");
    candidates.push_back(base);
  }
  std::unique_ptr<File> file;
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    std::string path = JoinPath(directory, candidate);
    if (ctx_.env.fs.IsDirectory(path)) continue;
    if (ctx_.env.fs.Open(path, OpenMode::kRead, file) == 0) break;
    file.reset();
  }
  if (!file) {
    result = 1;
    if (!missingText.empty()) WriteLine(missingText);
    return;
  }
  result = 0;
  constexpr std::size_t kShowBufferSize = 4096;
  char buffer[kShowBufferSize];
  ShowState state;
  for (;;) {
    std::size_t got = 0;
    if (file->Read(buffer, sizeof buffer, got) != 0 || got == 0) break;
    std::string_view part(buffer, got);
    const std::size_t eof = part.find('\x1A');  // DOS end-of-file mark
    if (!ShowPart(part.substr(0, eof), state)) return;
    if (eof != std::string_view::npos) break;
  }
  Write(state.chunk);
}

void DoorConsole::ShowText(std::string_view content) {
  ShowState state;
  if (ShowPart(content, state)) Write(state.chunk);
}

bool DoorConsole::ShowPart(std::string_view part, ShowState& state) {
  for (char c : part) {
    if (c == kLf && state.previous != kCr) state.chunk += kCr;  // lone LF: the caller's terminal needs CR LF
    state.chunk += c;
    state.previous = c;
    if (c != kLf) continue;
    Write(state.chunk);
    state.chunk.clear();
    if (CheckWatchers()) return false;
    if (++state.lines < kPageLines) continue;
    state.lines = 0;
    Write(kMorePrompt);
    char key = AsciiUpper(ReadKey());
    Write("\r" + std::string(kMorePrompt.size(), ' ') + "\r");
    if (key == 0 || key == 'S' || key == 'N' || key == 'Q' || key == 27) return false;
  }
  return true;
}

// --- line events ------------------------------------------------------------

bool DoorConsole::AnswerCall() {
  if (!modem_) return false;
  return modem_->Answer();
}

bool DoorConsole::HangUp(std::uint8_t option, std::uint8_t dtrDelay) {
  if (local_ || !modem_ || !LineIsModem()) return true;
  const bool done = modem_->HangUp(option, dtrDelay);
  lineDown_ = true;  // no carrier watch until the line is back
  linePluses_ = 0;
  if (!done && !modem_->HangUpRepeated()) {
    const std::string problem = modem_->HangUpProblem();
    ctx_.env.screen.WriteLine("\xFE Hang-up not confirmed: " + problem);
    TraceLines(ctx_, "  ", "Hang-up not confirmed: " + problem);
  }
  return done;
}

void DoorConsole::ResumeAfterCallBack() {
  // A SIGHUP while the caller's modem line was down came of that hang-up;
  // with a dial-out modem the caller's own line was never hung up.
  if (lineKind_ == CallerLineKind::kSerial && !dialOut_ && ctx_.env.hangup != nullptr) {
    ctx_.env.hangup->Clear();
  }
  lineDown_ = false;
  linePluses_ = 0;
  lastWasCr_ = false;
  lastKeySeconds_ = NowSeconds();
  UpdateStatusLine();
}

// --- the call-back over a dial-out modem ------------------------------------

std::string DoorConsole::DialOutDevice() { return vtvr::DialOutDevice(ctx_); }

bool DoorConsole::OpenDialOut(std::string& failure) {
  failure.clear();
  if (dialOut_ || dialPort_) return true;
  std::unique_ptr<SerialPort> port = OpenDialOutDevice(ctx_, dialSpeed_, failure);
  if (!port) return false;
  dialPort_ = std::move(port);
  dialModem_ = MakeModemLink(ctx_, *dialPort_, dialSpeed_);
  Hurry(*dialModem_);
  // Opened on-hook in command mode; with modem status lines DCD says more.
  dialModem_->SetCarrierAssumed(false);
  // Without them nothing says whether a door before left the modem in a
  // call (a hang-up not confirmed; a pseudo-terminal has no DTR to drop).
  // Online the modem passes the init and the dial on to that call's far
  // end, which can answer them with a typed CONNECT. So the escape and ATH0
  // end any call first; unconfirmed, the line is not free and nothing is
  // dialled.
  if (!dialPort_->HasModemLines()) {
    dialModem_->SetCarrierAssumed(true);
    if (!dialModem_->HangUp(ModemLink::kHangUpCommandOnly, 0)) {
      const std::string problem = dialModem_->HangUpProblem();
      ctx_.env.screen.WriteLine("\xFE Dial-out modem not confirmed on-hook: " + problem);
      TraceLines(ctx_, "  ", "Dial-out modem not confirmed on-hook: " + problem);
    }
  }
  return true;
}

void DoorConsole::SwitchToDialOut() {
  if (dialOut_ || !dialModem_) return;
  callerPort_ = std::move(port_);
  callerModem_ = std::move(modem_);
  port_ = std::move(dialPort_);
  modem_ = std::move(dialModem_);
  dialOut_ = true;
  dialCallDropped_ = false;
  lineDown_ = true;  // on-hook until the dialler's CONNECT and ResumeAfterCallBack
  pushedBack_ = -1;
  lastWasCr_ = false;
  linePluses_ = 0;
  modem_->SetAbortTest([this] { return !CarrierPresent(); }, callerModem_.get());
  statusLine_.clear();
  UpdateStatusLine();
}

bool DoorConsole::CallerLineLost() {
  if (ctx_.env.hangup != nullptr && ctx_.env.hangup->EndRequested()) return true;
  if (!dialOut_ || !callerModem_) return false;
  if (ctx_.env.hangup != nullptr && ctx_.env.hangup->Received()) return true;
  // Nothing typed there counts during the call-back; taking it up also lets
  // a line that ended be seen as ended.
  callerModem_->DiscardInput();
  return !callerModem_->CarrierPresent();
}

WaitSource* DoorConsole::CallerLineSource() { return dialOut_ ? callerModem_.get() : nullptr; }

DoorConsole::DialOutEnd DoorConsole::EndDialOut() {
  DialOutEnd end;
  if (!dialOut_) {
    dialModem_.reset();  // opened, never used
    if (dialPort_) dialPort_->Close();
    dialPort_.reset();
    return end;
  }
  end.hangUpConfirmed = HangUp(ctx_.config.HangUpOption, ctx_.config.DtrDelay);
  end.callDropped = dialCallDropped_;
  const bool callerLost = CallerLineLost();
  modem_.reset();
  port_->Close();  // drops DTR on a real port (claimed for dial-out)
  port_ = std::move(callerPort_);
  modem_ = std::move(callerModem_);
  dialOut_ = false;
  lineDown_ = false;
  pushedBack_ = -1;
  lastWasCr_ = false;
  linePluses_ = 0;
  lastKeySeconds_ = NowSeconds();
  end.callerLineUp = !callerLost;
  if (callerLost) {
    ExitRequest = kExitCarrierLost;
  } else if (ExitRequest == kExitCarrierLost) {
    ExitRequest = kExitNone;  // only the modem's call ended: the caller is still here
  }
  statusLine_.clear();
  UpdateStatusLine();
  return end;
}

void DoorConsole::ResetAfterConnect() {
  if (modem_) modem_->DiscardInput();
  pushedBack_ = -1;
  lastWasCr_ = false;
  lastKeySeconds_ = NowSeconds();
}

void DoorConsole::SpeedChanged() {
  statusLine_.clear();
  UpdateStatusLine();
}

void DoorConsole::CreditTime(int minutes) {
  creditSeconds_ += minutes * 60.0;
  UpdateStatusLine();
}

void DoorConsole::PrepareExit() {
  if (door_ != nullptr && timeLimited_) {
    double left = SecondsLeft();
    long minutes = left > 0 ? static_cast<long>(left / 60.0) : 0;
    door_->MinutesLeft = static_cast<std::int16_t>(std::min<long>(minutes, 32767));
  }
  ctx_.env.screen.Flush();
}

}  // namespace vtvr
