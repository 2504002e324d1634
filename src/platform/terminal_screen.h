#pragma once
// The local screen on the process's standard output, terminal or not.
// What the sysop watches, and what a BBS that logs the door's output records.
//
// On a terminal the 80x25 cells are drawn in place (no alternate screen) in
// UTF-8 with SGR colours, each change shown at once by redrawing only the
// cells that differ. Without a terminal (a pipe or a file) every text written
// goes out as a plain UTF-8 line as soon as it ends, following MemoryScreen's
// line discipline.
#include "platform/memory_screen.h"

#include <array>
#include <cstdint>
#include <string>

namespace vtvr {

class TerminalScreen : public MemoryScreen {
 public:
  // Standard output, a terminal or not as isatty() says.
  TerminalScreen();
  TerminalScreen(int fd, bool isTerminal);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Write(std::string_view text) override;
  void PutCell(int col, int row, std::uint8_t ch) override;
  void WriteAt(int col, int row, std::string_view text) override;
  void GotoXY(int col, int row) override;
  void SetWindow(int left, int top, int right, int bottom) override;
  void ClearWindow() override;
  void ClearToEol() override;
  void ScrollUp() override;
  void Flush() override;
  void BeginBatch() override { ++batch_; }
  void EndBatch() override;

  // Leaves the terminal in its normal colours with the cursor below the
  // picture, or ends an open line; used at exit (the destructor does it too).
  // Output still held is shown first.
  void Restore();

  // Hold: nothing is sent (the cells and lines are kept as ever). Release:
  // the picture as it stands now (a terminal) or the lines held (otherwise)
  // go out, and from then on everything. Drop: nothing held or to come is
  // ever sent, Restore included: the output is the caller's line.
  void Hold();
  void Release();
  void Drop();
  bool Holding() const { return holding_; }
  bool IsTerminal() const { return isTerminal_; }

 protected:
  void LineDone(std::string line) override;

 private:
  void Send(const std::string& bytes);
  void Draw();
  void Changed();  // a cell or the cursor changed: shown now unless batched

  int fd_;
  bool isTerminal_;
  bool restored_ = false;
  bool holding_ = false;
  bool dropped_ = false;
  int batch_ = 0;  // open batches
  std::string heldLines_;  // lines of a non-terminal output kept while holding
  bool drawnOnce_ = false;
  int cursorRow_ = -1, cursorCol_ = -1;  // where the terminal's cursor was left
  struct Shown {
    std::uint8_t ch = 0;
    std::uint8_t attr = 0;
    bool valid = false;
  };
  std::array<Shown, kColumns * kRows> shown_{};
};

// The SGR sequence that shows a screen attribute (CGA colour order mapped
// onto the ANSI one; bright foregrounds as 90-97, bit 7 as blink).
std::string SgrForAttr(std::uint8_t attr);

}  // namespace vtvr
