#pragma once
// The sysop's local text screen: 80x25 CP437 cells, a cursor, a window, a colour.
// An interface so the door draws the same way on a terminal and in tests.
//
// The attribute byte: bits 0-3 foreground (bit 3 high intensity), bits 4-6
// background, bit 7 blink.
#include <cstdint>
#include <string_view>

namespace vtvr {

class LocalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  virtual ~LocalScreen() = default;

  // Teletype output at the cursor in the current attribute: CR to column 1,
  // LF to the next row (scrolling the window at its bottom), BS one left,
  // BEL ignored here; other bytes are written and advance the cursor,
  // wrapping to the next row after the window's last column.
  virtual void Write(std::string_view text) = 0;
  void WriteLine(std::string_view text) { Write(text); Write("\r\n"); }

  // One cell at a window position (1-based) in the current attribute;
  // the cursor does not move.
  virtual void PutCell(int col, int row, std::uint8_t ch) = 0;
  // Text at an absolute screen position (1-based) keeping the cell
  // attributes and the cursor (the status slot, the status line).
  virtual void WriteAt(int col, int row, std::string_view text) = 0;

  // Cursor, relative to the window, 1-based; clamped to it.
  virtual void GotoXY(int col, int row) = 0;
  virtual int WhereX() const = 0;
  virtual int WhereY() const = 0;

  // Window in absolute 1-based coordinates; the full screen by default.
  virtual void SetWindow(int left, int top, int right, int bottom) = 0;
  virtual int WindowWidth() const = 0;
  virtual int WindowHeight() const = 0;

  virtual void SetAttr(std::uint8_t attr) = 0;
  virtual std::uint8_t Attr() const = 0;
  void SetColor(int foreground, int background) {
    SetAttr(static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4)));
  }

  virtual void ClearWindow() = 0;      // blanks in the current attribute, cursor home
  virtual void ClearToEol() = 0;       // from the cursor to the window's right edge
  // The window up one row, its new bottom row blank in the current
  // attribute, as a line feed on the bottom row does; the cursor stays and
  // no text is written.
  virtual void ScrollUp() = 0;

  // Reading cells back (absolute, 1-based): tests and the redraw use it.
  virtual std::uint8_t CharAt(int col, int row) const = 0;
  virtual std::uint8_t AttrAt(int col, int row) const = 0;

  // Pushes pending output to the terminal.
  virtual void Flush() = 0;

  // Between BeginBatch and the matching EndBatch changes are only kept; the
  // outermost EndBatch shows them in one redraw (a whole text, not a redraw
  // a character).
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// A batch for the life of the object.
class ScreenBatch {
 public:
  explicit ScreenBatch(LocalScreen& screen) : screen_(screen) { screen_.BeginBatch(); }
  ~ScreenBatch() { screen_.EndBatch(); }
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;

 private:
  LocalScreen& screen_;
};

}  // namespace vtvr
