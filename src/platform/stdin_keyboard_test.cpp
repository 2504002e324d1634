/*
 * Drives StdinKeyboard over a real pipe and a real pseudo-terminal, writing bytes at one end and
 * taking key events from Poll at the other. The pipe test expects the bytes unchanged; the
 * terminal test expects decoded keys, and the terminal's settings back once the keyboard is
 * destroyed. Both wait through NextEvent, which retries while Poll has nothing.
 */
#include "platform/stdin_keyboard.h"

#include "support/pty_pair.h"

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using Kind = KeyEvent::Kind;

// Gives up after 200 empty polls, about 0.4 seconds of sleep, so a lost key fails the test and
// does not hang it.
KeyEvent NextEvent(StdinKeyboard& kb) {
  for (int i = 0; i < 200; ++i) {
    const KeyEvent e = kb.Poll();
    if (e.kind != Kind::kNone) return e;
    ::usleep(2000);
  }
  return KeyEvent{};
}

TEST(StdinKeyboardTest, StreamBytesInOrderThenEndOfInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  StdinKeyboard kb(fds[0], false);
  // The write end is still open, so an empty pipe means no key yet, not the end of input.
  EXPECT_EQ(kb.Poll().kind, Kind::kNone);
  // A stream is not decoded: ESC [ A stays three keys and 0x7F stays 127, where the terminal test
  // gets scan code 72 and key 8.
  const std::string text = "1\n\x1b[A\r\x7f\xfe";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  for (char c : text) {
    const KeyEvent e = NextEvent(kb);
    EXPECT_EQ(e.kind, Kind::kKey);
    EXPECT_EQ(e.ch, static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(kb.Poll().kind, Kind::kEndOfInput);
  EXPECT_EQ(kb.Poll().kind, Kind::kEndOfInput);
  ::close(fds[0]);
}

TEST(StdinKeyboardTest, TerminalKeysAndRestoredSettings) {
  PtyPair pty;
  const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  {
    // The inner scope makes the destructor run before the settings are read again below.
    StdinKeyboard kb(slave, true);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

    struct Case {
      const char* sent;
      Kind kind;
      std::uint8_t value;  // ch or scan
    };
    const Case cases[] = {
        {"\x1b[A", Kind::kExtended, 72},   {"\x1b[B", Kind::kExtended, 80},
        {"\x1bOD", Kind::kExtended, 75},   {"\x1b[C", Kind::kExtended, 77},
        {"\x1b[H", Kind::kExtended, 71},   {"\x1b[4~", Kind::kExtended, 79},
        {"\x1b[5~", Kind::kExtended, 73},  {"\x1b[6~", Kind::kExtended, 81},
        {"\x1bOP", Kind::kExtended, 59},   {"\x1b[21~", Kind::kExtended, 68},
        {"\x1b[[A", Kind::kExtended, 59},  {"\x1b[3~", Kind::kExtended, 83},
        {"\x1b[1;5A", Kind::kExtended, 72}, {"\x1b", Kind::kKey, 27},
        {"\r", Kind::kKey, 13},            {"\x03", Kind::kKey, 3},
        {"\x7f", Kind::kKey, 8},           {"\xc3\xbc", Kind::kKey, 0x81},
    };
    for (const Case& c : cases) {
      // Skips the first byte, so no ESC gets into the test output; a one-byte case leaves an empty
      // trace.
      SCOPED_TRACE(c.sent + 1);
      pty.Send(c.sent);
      const KeyEvent e = NextEvent(kb);
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(c.kind == Kind::kKey ? e.ch : e.scan, c.value);
    }
    // ESC and a letter typed together stay two keys.
    pty.Send("\x1bq");
    EXPECT_EQ(NextEvent(kb).ch, 27);
    EXPECT_EQ(NextEvent(kb).ch, 'q');
    // A sequence for no key is dropped whole.
    pty.Send("\x1b[99zk");
    EXPECT_EQ(NextEvent(kb).ch, 'k');
    EXPECT_EQ(kb.Poll().kind, Kind::kNone);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  ::close(slave);
}

}  // namespace
}  // namespace vtvr
