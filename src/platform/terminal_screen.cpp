/*
 * Shows the cells and lines kept by MemoryScreen on a file descriptor. Each changing method lets
 * the base class update the cells first and then calls Changed, which reaches Draw through Flush
 * unless a batch is open; Draw compares the cells with shown_ and sends the differences. On an
 * output that is no terminal, text leaves through LineDone instead. The flags holding_, dropped_
 * and restored_ gate both paths, and Restore ends the output once.
 */
#include "platform/terminal_screen.h"

#include "platform/cp437.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vtvr {
namespace {
// CGA has blue in bit 0 and red in bit 2, ANSI the other way round, so the two bits swap: 1
// becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay.
constexpr int kCgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

// For 0x1E the foreground is 6, mapped to 3 and bright, so 93; the background is 1, mapped to 4,
// so 44: "\x1b[0;93;44m". The leading 0 clears brightness and blink left by the attribute before.
std::string SgrForAttr(std::uint8_t attr) {
  const int fg = kCgaToAnsi[attr & 0x07];
  const int bg = kCgaToAnsi[(attr >> 4) & 0x07];
  std::string s = "\x1b[0;";
  s += std::to_string(((attr & 0x08) != 0 ? 90 : 30) + fg);
  s += ";";
  s += std::to_string(40 + bg);
  if ((attr & 0x80) != 0) s += ";5";
  s += "m";
  return s;
}

TerminalScreen::TerminalScreen() : TerminalScreen(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1) {}

TerminalScreen::TerminalScreen(int fd, bool isTerminal) : fd_(fd), isTerminal_(isTerminal) {}

TerminalScreen::~TerminalScreen() { Restore(); }

void TerminalScreen::Hold() {
  if (!dropped_) holding_ = true;
}

void TerminalScreen::Release() {
  if (!holding_) return;
  // Cleared before Flush, which draws nothing while it is set.
  holding_ = false;
  if (!heldLines_.empty()) Send(std::exchange(heldLines_, std::string()));
  Flush();
}

void TerminalScreen::Drop() {
  dropped_ = true;
  holding_ = false;
  heldLines_.clear();
}

void TerminalScreen::Restore() {
  if (dropped_) restored_ = true;
  if (restored_) return;
  Release();
  if (isTerminal_) {
    if (drawnOnce_) {
      // Brings out changes that a batch still open has kept back.
      Draw();
      Send("\x1b[0m\x1b[" + std::to_string(kRows) + ";1H\r\n");
    }
  } else {
    // Must come before restored_ is set, because LineDone ignores lines from then on.
    FinishOpenLine();
  }
  restored_ = true;
}

// Best effort: a failure is not reported, and the rest of the bytes are given up.
void TerminalScreen::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;  // the reader is gone or stuck: drop it
    } else {
      return;  // output closed: nothing to show it on
    }
  }
}

void TerminalScreen::LineDone(std::string line) {
  if (isTerminal_ || restored_ || dropped_) return;
  line += '\n';
  // What a run writes before it knows where its caller is stays small; the
  // bound keeps a runaway from growing it without end.
  constexpr std::size_t kMaxHeld = 64 * 1024;
  if (holding_) {
    // A line that does not fit is dropped whole; a shorter one after it may still be kept.
    if (heldLines_.size() + line.size() <= kMaxHeld) heldLines_ += line;
    return;
  }
  Send(line);
}

void TerminalScreen::Draw() {
  std::string out;
  // The clear matches shown_, whose entries all start invalid, so the first pass sends all 2000
  // cells.
  if (!drawnOnce_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    drawnOnce_ = true;
  }
  int curCol = -1, curRow = -1;  // where the terminal's cursor is, -1 unknown
  int curAttr = -1;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      Shown& s = shown_[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))];
      const std::uint8_t ch = CharAt(c, r);
      const std::uint8_t attr = AttrAt(c, r);
      if (s.valid && s.ch == ch && s.attr == attr) continue;
      // Neighbouring changed cells need no move, since each glyph advances the cursor by one
      // column.
      if (curRow != r || curCol != c) {
        out += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
      }
      if (curAttr != attr) {
        out += SgrForAttr(attr);
        curAttr = attr;
      }
      out += Cp437GlyphUtf8(ch);
      s = Shown{ch, attr, true};
      curRow = r;
      curCol = c + 1;
      // After column 80 the cursor's place is taken as unknown, which forces a move before the
      // next cell.
      if (curCol > kColumns) curCol = -1;  // the terminal's wrap state is its own
    }
  }
  // WhereX and WhereY count from 1 inside the window: with the window's top at 5, WhereY 1 is
  // screen row 5.
  const int row = WindowTop() + WhereY() - 1;
  const int col = WindowLeft() + WhereX() - 1;
  // Any drawn cell moved the cursor, so it is put back even if its logical place is unchanged.
  if (!out.empty() || row != cursorRow_ || col != cursorCol_) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    cursorRow_ = row;
    cursorCol_ = col;
    Send(out);
  }
}

void TerminalScreen::Flush() {
  // Changes skipped here are not lost: they still differ from shown_, so a later Draw finds them.
  if (isTerminal_ && !restored_ && !holding_ && !dropped_) Draw();
}

void TerminalScreen::Changed() {
  if (batch_ == 0) Flush();
}

void TerminalScreen::EndBatch() {
  // Only the outermost end draws: 2 to 1 sends nothing, 1 to 0 flushes. An end without a begin is
  // ignored.
  if (batch_ > 0 && --batch_ == 0) Flush();
}

void TerminalScreen::Write(std::string_view text) {
  MemoryScreen::Write(text);
  Changed();
}
void TerminalScreen::PutCell(int col, int row, std::uint8_t ch) {
  MemoryScreen::PutCell(col, row, ch);
  Changed();
}
void TerminalScreen::WriteAt(int col, int row, std::string_view text) {
  MemoryScreen::WriteAt(col, row, text);
  Changed();
}
void TerminalScreen::GotoXY(int col, int row) {
  MemoryScreen::GotoXY(col, row);
  Changed();
}
void TerminalScreen::SetWindow(int left, int top, int right, int bottom) {
  MemoryScreen::SetWindow(left, top, right, bottom);
  Changed();
}
void TerminalScreen::ClearWindow() {
  MemoryScreen::ClearWindow();
  Changed();
}
void TerminalScreen::ClearToEol() {
  MemoryScreen::ClearToEol();
  Changed();
}
void TerminalScreen::ScrollUp() {
  MemoryScreen::ScrollUp();
  Changed();
}

}  // namespace vtvr
