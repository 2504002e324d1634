#pragma once
// The local screen kept in memory: cells, window, cursor, attribute, scroll, wrap.
// Shared by the terminal screen and the tests, which read the cells back.
//
// It also keeps every text written through Write and WriteAt as UTF-8 lines
// in the order written, the form in which a screen without a terminal shows
// its output.
#include "platform/screen.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class MemoryScreen : public LocalScreen {
 public:
  static constexpr std::uint8_t kDefaultAttr = 0x07;

  MemoryScreen();

  void Write(std::string_view text) override;
  void PutCell(int col, int row, std::uint8_t ch) override;
  void WriteAt(int col, int row, std::string_view text) override;
  void GotoXY(int col, int row) override;
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void SetWindow(int left, int top, int right, int bottom) override;
  int WindowWidth() const override { return right_ - left_ + 1; }
  int WindowHeight() const override { return bottom_ - top_ + 1; }
  void SetAttr(std::uint8_t attr) override { attr_ = attr; }
  std::uint8_t Attr() const override { return attr_; }
  void ClearWindow() override;
  void ClearToEol() override;
  void ScrollUp() override;
  std::uint8_t CharAt(int col, int row) const override;
  std::uint8_t AttrAt(int col, int row) const override;
  void Flush() override {}

  // Window edges in absolute coordinates.
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

  // The characters of an absolute row (CP437), trailing blanks removed.
  std::string Row(int row) const;

  // Line record. Write: CR LF or LF ends a line, a lone CR is dropped, BS
  // takes back the last character of the open line, BEL is dropped. Each
  // WriteAt text that changes the screen is a line of its own with trailing
  // blanks removed; an all-blank WriteAt (clearing a slot) makes no line. Lines() holds the
  // finished lines and, last, the open line when it is not empty.
  std::vector<std::string> Lines() const;
  // The lines joined, each followed by "\n".
  std::string Text() const;
  void ClearLines();

 protected:
  // A finished line (UTF-8, no line end). The default keeps it for Lines().
  virtual void LineDone(std::string line);
  // Ends the open line when it holds text (used at shutdown).
  void FinishOpenLine();

 private:
  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = kDefaultAttr;
  };
  Cell& At(int col, int row) { return cells_[static_cast<std::size_t>((row - 1) * kColumns + (col - 1))]; }
  const Cell& At(int col, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * kColumns + (col - 1))];
  }
  void LineFeed();

  std::array<Cell, kColumns * kRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int x_ = 1, y_ = 1;  // window-relative
  std::uint8_t attr_ = kDefaultAttr;

  std::string openLine_;  // CP437 bytes of the line being written
  std::vector<std::string> lines_;
};

}  // namespace vtvr
