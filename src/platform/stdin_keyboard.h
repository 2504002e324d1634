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
  int WaitDescriptor() const override { return ended_ ? -1 : fd_; }
  bool HasInput() override { return !pending_.empty(); }

  // Puts the terminal back the way it was found (also done at exit and on
  // the terminating signals).
  void Restore();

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
  std::deque<std::uint8_t> pending_;
};

// The PC scan code for a terminal escape sequence without its ESC (such as
// "[A" or "OP" or "[15~"); 0 when it names no key this door knows.
std::uint8_t ScanCodeForSequence(const char* seq, std::size_t length);

}  // namespace vtvr
