#pragma once
// The sysop's keyboard on standard input. On a terminal: raw mode (no echo,
// no line editing, no signal keys, so Ctrl-C is key 3 as Ctrl-Break
// checking is off), read without blocking, with the terminal's escape
// sequences for cursor and function keys turned into extended keys with
// their PC scan codes and UTF-8 input turned into CP437. Without a terminal
// (a pipe or a file): every byte in order as a key, LF as 10, then
// kEndOfInput.
#include "platform/keyboard.h"

#include <deque>
#include <cstdint>

namespace vtvr {

class StdinKeyboard : public LocalKeyboard {
 public:
  StdinKeyboard();  // standard input, a terminal or not as isatty() says
  StdinKeyboard(int fd, bool isTerminal);
  ~StdinKeyboard() override;
  StdinKeyboard(const StdinKeyboard&) = delete;
  StdinKeyboard& operator=(const StdinKeyboard&) = delete;

  KeyEvent Poll() override;
  // Standard input until it has ended; the bytes read ahead of a key.
  // None once detached: standard input is then the caller's line's to wait on.
  int WaitDescriptor() const override { return ended_ || detached_ ? -1 : fd_; }
  bool HasInput() override { return !detached_ && !pending_.empty(); }

  // Puts the terminal back the way it was found (also done at exit and on
  // the terminating signals).
  void Restore();
  // Standard input is the caller's line: no key is read from it any more
  // (Poll answers kNone). The settings are still put back at the end.
  void Detach() { detached_ = true; }
  bool IsTerminal() const { return isTerminal_; }

 private:
  // Reads what is waiting (up to waitMs for the first byte); false at end.
  bool Fill(int waitMs);
  // The key at the front of pending_: an escape sequence, or a UTF-8
  // character.
  KeyEvent TakeEscape();
  KeyEvent TakeUtf8();

  int fd_;
  bool isTerminal_;
  bool ended_ = false;
  bool raw_ = false;
  bool detached_ = false;
  std::deque<std::uint8_t> pending_;
};

// Keeps the settings of terminal `fd` as they are now, to be put back at
// exit and on the signals that end the door at once (SIGQUIT, SIGABRT,
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU: restored, then the signal acts
// as before; SIGTERM and SIGINT end it through its own end). One terminal per process: the first settings kept win, so a later
// caller that changes the terminal again still gets the original back.
void KeepTerminalSettingsForExit(int fd);

// The PC scan code for a terminal escape sequence without its ESC (such as
// "[A" or "OP" or "[15~"); 0 when it names no key this door knows.
std::uint8_t ScanCodeForSequence(const char* seq, std::size_t length);

}  // namespace vtvr
