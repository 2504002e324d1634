#include "platform/stdin_keyboard.h"

#include "platform/cp437.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vtvr {
namespace {

// The signals that end the door at once: SIGQUIT, a crash (a failed
// assertion aborts), a resource limit of the BBS (ulimit -t). SIGHUP,
// SIGTERM and SIGINT are not among them: the door ends on them as on
// carrier loss (hangup_signal.h), its own end giving the terminal back;
// SIGXFSZ is ignored there, so that a write over ulimit -f fails as an
// error.
constexpr int kSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The terminal settings to put back, with the bookkeeping of the handlers
// that do it. This is the program's one piece of process-wide state: a
// signal handler or an exit function that must restore the terminal has
// nothing else to reach it through. The settings are written before the
// handlers are installed and read by them and the exit function.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios settings{};
  struct sigaction previous[kSignalCount]{};  // the handlers in place before ours
  bool handlersInstalled = false;
  bool atexitRegistered = false;
};
SavedTerminal g_savedTerminal;

void RestoreSaved() {
  if (g_savedTerminal.active != 0) {
    ::tcsetattr(g_savedTerminal.fd, TCSANOW, &g_savedTerminal.settings);
    g_savedTerminal.active = 0;
  }
}

// Gives the terminal back, then lets the signal act as it would have: the
// handler in place before (the default, or a sanitizer's report of a crash)
// takes it once this one returns. Only async-signal-safe calls.
extern "C" void OnTerminatingSignal(int sig) {
  RestoreSaved();
  bool found = false;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) {
      ::sigaction(sig, &g_savedTerminal.previous[i], nullptr);
      found = true;
    }
  }
  if (!found) ::signal(sig, SIG_DFL);
  ::raise(sig);
}

extern "C" void RestoreAtExit() { RestoreSaved(); }

void InstallHandlers() {
  if (g_savedTerminal.handlersInstalled) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction old {};
    ::sigaction(kSignals[i], nullptr, &old);
    g_savedTerminal.previous[i] = old;
    if (old.sa_handler == SIG_IGN) continue;  // ignored (nohup): leave it so
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(kSignals[i], &sa, nullptr);
  }
  g_savedTerminal.handlersInstalled = true;
  if (!g_savedTerminal.atexitRegistered) {
    std::atexit(RestoreAtExit);
    g_savedTerminal.atexitRegistered = true;
  }
}

void RemoveHandlers() {
  if (!g_savedTerminal.handlersInstalled) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_savedTerminal.previous[i], nullptr);
  g_savedTerminal.handlersInstalled = false;
}

bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

KeyEvent Key(std::uint8_t ch) {
  KeyEvent e;
  e.kind = KeyEvent::Kind::kKey;
  e.ch = ch;
  return e;
}

}  // namespace

std::uint8_t ScanCodeForSequence(const char* seq, std::size_t length) {
  const std::string s(seq, length);
  if (s.size() < 2) return 0;
  const char lead = s[0];
  const char last = s.back();
  if (lead == '[' && s.size() >= 3 && s[1] == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. E.
    if (s.size() == 3 && last >= 'A' && last <= 'E') return static_cast<std::uint8_t>(59 + (last - 'A'));
    return 0;
  }
  if (lead != '[' && lead != 'O') return 0;
  switch (last) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1-F4 (SS3 form, or CSI 1;mP)
    case 'Q': return 60;
    case 'R': return lead == 'O' ? 61 : 0;  // CSI R is a cursor report
    case 'S': return 62;
    default: break;
  }
  if (lead != '[' || last != '~') return 0;
  // ESC [ n ~ and ESC [ n ; m ~: the first number names the key.
  int n = 0;
  std::size_t i = 1;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  switch (n) {
    case 1: case 7: return 71;   // home
    case 2: return 82;           // insert
    case 3: return 83;           // delete
    case 4: case 8: return 79;   // end
    case 5: return 73;           // page up
    case 6: return 81;           // page down
    case 11: return 59;          // F1..F5
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64;          // F6..F10
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133;         // F11, F12
    case 24: return 134;
    default: return 0;
  }
}

StdinKeyboard::StdinKeyboard() : StdinKeyboard(STDIN_FILENO, ::isatty(STDIN_FILENO) == 1) {}

void KeepTerminalSettingsForExit(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  if (g_savedTerminal.active == 0) {
    g_savedTerminal.fd = fd;
    g_savedTerminal.settings = t;
    g_savedTerminal.active = 1;
  }
  InstallHandlers();
}

StdinKeyboard::StdinKeyboard(int fd, bool isTerminal) : fd_(fd), isTerminal_(isTerminal) {
  if (!isTerminal_) return;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    isTerminal_ = false;  // not a terminal after all: read it as a stream
    return;
  }
  KeepTerminalSettingsForExit(fd_);
  termios raw = t;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
}

StdinKeyboard::~StdinKeyboard() { Restore(); }

void StdinKeyboard::Restore() {
  if (!raw_) return;
  raw_ = false;
  RestoreSaved();
  RemoveHandlers();
}

bool StdinKeyboard::Fill(int waitMs) {
  if (ended_) return false;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, waitMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return true;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
  std::uint8_t buf[256];
  ssize_t n;
  do {
    n = ::read(fd_, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    // End of the stream, or a terminal that went away. A raw terminal read
    // with nothing waiting returns 0 too, but poll said something was.
    ended_ = true;
    return false;
  }
  pending_.insert(pending_.end(), buf, buf + n);
  return true;
}

KeyEvent StdinKeyboard::TakeEscape() {
  // A key's sequence arrives in one piece; a lone ESC has nothing behind it
  // within a moment.
  for (int tries = 0; tries < 3 && pending_.size() < 2; ++tries) {
    if (!Fill(tries == 0 ? 30 : 10)) break;
  }
  if (pending_.size() < 2 || (pending_[1] != '[' && pending_[1] != 'O')) {
    pending_.pop_front();
    return Key(27);
  }
  // Collect up to the final byte.
  std::string seq(1, static_cast<char>(pending_[1]));
  std::size_t i = 2;
  const bool ss3 = pending_[1] == 'O';
  for (int waits = 0; waits < 5;) {
    if (i < pending_.size()) {
      const std::uint8_t b = pending_[i++];
      seq += static_cast<char>(b);
      // "[[" is the Linux console's function-key lead: the letter after it
      // is the final byte.
      if (seq == "[[") continue;
      if (ss3 || IsFinal(b)) break;
      if (seq.size() > 16) break;
      continue;
    }
    if (!Fill(10)) break;
    ++waits;
  }
  const std::uint8_t scan = ScanCodeForSequence(seq.data(), seq.size());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
  KeyEvent out;  // kNone: a sequence for no key of ours is dropped
  if (scan != 0) {
    out.kind = KeyEvent::Kind::kExtended;
    out.scan = scan;
  }
  return out;
}

KeyEvent StdinKeyboard::TakeUtf8() {
  const std::uint8_t b0 = pending_.front();
  std::size_t need = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  for (int tries = 0; tries < 3 && pending_.size() < need; ++tries) {
    if (!Fill(10)) break;
  }
  if (pending_.size() < need) need = 1;
  std::string bytes(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
  const std::string cp = Utf8ToCp437(bytes);
  return Key(cp.empty() ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(cp[0]));
}

KeyEvent StdinKeyboard::Poll() {
  if (detached_) return KeyEvent{};
  if (pending_.empty()) Fill(0);
  if (pending_.empty()) {
    KeyEvent e;
    e.kind = ended_ ? KeyEvent::Kind::kEndOfInput : KeyEvent::Kind::kNone;
    return e;
  }
  if (!isTerminal_) {
    const std::uint8_t b = pending_.front();
    pending_.pop_front();
    return Key(b);
  }
  const std::uint8_t b = pending_.front();
  if (b == 27) return TakeEscape();
  if (b >= 0x80) return TakeUtf8();
  pending_.pop_front();
  return Key(b == 0x7F ? 8 : b);  // the Backspace key sends DEL
}

}  // namespace vtvr
