/*
 * Keeps a text screen as a grid of cells and, beside it, a transcript of what was written, in
 * UTF-8. Write feeds both: a character goes into the grid at the cursor and onto openLine_, which
 * a line feed passes to lines_ through LineDone. The cursor counts from 1 within the window while
 * At takes whole-screen positions, hence the left_ + x_ - 1 sums.
 */
#include "platform/memory_screen.h"

#include "platform/cp437.h"

#include <algorithm>

namespace vtvr {

MemoryScreen::MemoryScreen() = default;

// Copies from the top down, so each row is read before it is overwritten; cells outside the window
// stay put.
void MemoryScreen::ScrollUp() {
  for (int row = top_; row < bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) At(col, row) = At(col, row + 1);
  }
  for (int col = left_; col <= right_; ++col) At(col, bottom_) = Cell{' ', attr_};
}

void MemoryScreen::LineFeed() {
  if (y_ < WindowHeight()) {
    ++y_;
  } else {
    ScrollUp();
  }
}

void MemoryScreen::Write(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    switch (ch) {
      case '\r':
        x_ = 1;
        break;
      case '\n':
        LineFeed();
        LineDone(Cp437ToUtf8(openLine_));
        openLine_.clear();
        break;
      case '\b':
        if (x_ > 1) --x_;
        // Backspace leaves the cell as it is but drops the character from the transcript: "ab\bc"
        // is recorded as "ac".
        if (!openLine_.empty()) openLine_.pop_back();
        break;
      case 7:
        break;
      default:
        At(left_ + x_ - 1, top_ + y_ - 1) = Cell{ch, attr_};
        openLine_ += c;
        // Wraps as soon as the last column is filled, which scrolls at once on the bottom row. The
        // transcript line goes on: 25 characters in a window 20 wide take two rows but one line.
        if (++x_ > WindowWidth()) {
          x_ = 1;
          LineFeed();
        }
        break;
    }
  }
}

void MemoryScreen::PutCell(int col, int row, std::uint8_t ch) {
  if (col < 1 || row < 1 || col > WindowWidth() || row > WindowHeight()) return;
  At(left_ + col - 1, top_ + row - 1) = Cell{ch, attr_};
}

// Uses whole-screen positions, not the window's, and keeps the cursor and each cell's attribute.
// Characters off the screen still count as columns: "abc" at column -1 shows only "c", at column
// 1.
void MemoryScreen::WriteAt(int col, int row, std::string_view text) {
  bool changed = false;
  if (row >= 1 && row <= kRows) {
    int c = col;
    for (char ch : text) {
      if (c >= 1 && c <= kColumns) {
        Cell& cell = At(c, row);
        changed = changed || cell.ch != static_cast<std::uint8_t>(ch);
        cell.ch = static_cast<std::uint8_t>(ch);
      }
      ++c;
    }
  }
  if (!changed) return;  // a redraw of what is shown already
  std::string_view shown = text;
  while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\0')) shown.remove_suffix(1);
  if (!shown.empty()) LineDone(Cp437ToUtf8(shown));
}

void MemoryScreen::GotoXY(int col, int row) {
  x_ = std::clamp(col, 1, WindowWidth());
  y_ = std::clamp(row, 1, WindowHeight());
}

void MemoryScreen::SetWindow(int left, int top, int right, int bottom) {
  left = std::clamp(left, 1, kColumns);
  right = std::clamp(right, 1, kColumns);
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  // Left and right, or top and bottom, are swapped: the old window and cursor stay.
  if (left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = 1;
  y_ = 1;
}

void MemoryScreen::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) At(col, row) = Cell{' ', attr_};
  }
  x_ = 1;
  y_ = 1;
}

void MemoryScreen::ClearToEol() {
  const int row = top_ + y_ - 1;
  for (int col = left_ + x_ - 1; col <= right_; ++col) At(col, row) = Cell{' ', attr_};
}

std::uint8_t MemoryScreen::CharAt(int col, int row) const {
  if (col < 1 || row < 1 || col > kColumns || row > kRows) return 0;
  return At(col, row).ch;
}

std::uint8_t MemoryScreen::AttrAt(int col, int row) const {
  if (col < 1 || row < 1 || col > kColumns || row > kRows) return 0;
  return At(col, row).attr;
}

// Returns raw CP437 bytes, unlike Lines and Text, which give UTF-8.
std::string MemoryScreen::Row(int row) const {
  std::string out;
  if (row < 1 || row > kRows) return out;
  for (int col = 1; col <= kColumns; ++col) out += static_cast<char>(At(col, row).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> MemoryScreen::Lines() const {
  std::vector<std::string> out = lines_;
  if (!openLine_.empty()) out.push_back(Cp437ToUtf8(openLine_));
  return out;
}

std::string MemoryScreen::Text() const {
  std::string out;
  for (const std::string& line : Lines()) {
    out += line;
    out += '\n';
  }
  return out;
}

void MemoryScreen::ClearLines() {
  lines_.clear();
  openLine_.clear();
}

void MemoryScreen::LineDone(std::string line) { lines_.push_back(std::move(line)); }

void MemoryScreen::FinishOpenLine() {
  // Adds no blank line when nothing is open, whereas '\n' in Write does.
  if (openLine_.empty()) return;
  LineDone(Cp437ToUtf8(openLine_));
  openLine_.clear();
}

}  // namespace vtvr
