#include "console/ansi_interpreter.h"

#include "platform/screen.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"

#include <algorithm>
#include <string>
#include <variant>

namespace vtvr {

namespace {

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kBell = 7;

// ANSI colour numbers to the screen's colour bits (red and blue swapped).
constexpr std::uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t SwapHalves(std::uint8_t attr) {
  return static_cast<std::uint8_t>(((attr << 4) | (attr >> 4)) & 0xFF);
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(LocalScreen& screen, Speaker& speaker)
    : screen_(screen), speaker_(speaker) {
  FormFeedHook = [this] { screen_.ClearWindow(); };
  BellHook = [this] { speaker_.Tone(220, 200); };
  AnsiReset();
}

void AnsiInterpreter::AnsiReset() { parser_.Reset(); }

void AnsiInterpreter::AnsiWriteChar(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  AnsiWriteText(std::string_view(&c, 1));
}

// Each byte's action is applied before the next byte is read. The list is
// local: a hook may feed the interpreter again.
void AnsiInterpreter::AnsiWriteText(std::string_view text) {
  AnsiActions actions;
  for (char c : text) {
    parser_.Input(static_cast<std::uint8_t>(c), actions);
    for (const AnsiAction& action : actions) Apply(action);
    actions.clear();
  }
}

void AnsiInterpreter::Apply(const AnsiAction& action) {
  std::visit([this](const auto& a) { Apply(a); }, action);
}

// One character as text. A line feed scrolls in a black line. In the last
// column of the window the cursor stays on the character (no wrap), which
// is overwritten until a carriage return or line feed comes. The screen's
// own wrap still scrolls: a character in the bottom-right cell moves the
// window up a row, and the cursor follows the character.
void AnsiInterpreter::Apply(const AnsiPrint& print) {
  const std::uint8_t ch = print.ch;
  switch (ch) {
    case kLineFeed: {
      std::uint8_t attr = screen_.Attr();
      screen_.SetAttr(static_cast<std::uint8_t>(attr & 0x0F));
      screen_.Write("\n");
      screen_.SetAttr(attr);
      return;
    }
    case kFormFeed:
      if (FormFeedHook) FormFeedHook();
      return;
    case kBell:
      if (BellHook) BellHook();
      return;
    default:
      break;
  }
  char c = static_cast<char>(ch);
  int col = screen_.WhereX();
  if (!kNoWrap || col < screen_.WindowWidth() || ch == kCarriageReturn) {
    screen_.Write(std::string_view(&c, 1));
  } else if (ch != kBackspace) {
    const int row = screen_.WhereY();
    screen_.PutCell(col, row, ch);
    if (row == screen_.WindowHeight()) {
      screen_.ScrollUp();
      screen_.GotoXY(col, row - 1);
    }
  }
  // A backspace in the last column leaves the cursor in that column, like
  // every other character written there.
}

// The characters of an abandoned sequence go to the screen as they are
// (the screen's own line handling and wrap), only form feed and bell call
// their hooks.
void AnsiInterpreter::WriteLiteral(std::string_view bytes) {
  for (char c : bytes) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == kFormFeed) {
      if (FormFeedHook) FormFeedHook();
    } else if (ch == kBell) {
      if (BellHook) BellHook();
    } else {
      screen_.Write(std::string_view(&c, 1));
    }
  }
}

void AnsiInterpreter::Apply(const AnsiDispatch& dispatch) {
  const std::uint8_t final = dispatch.final;
  int n = dispatch.param[0];
  if (dispatch.missing[0] && (final == 'J' || final == 'K')) n = kEraseDefaultZero ? 0 : 2;
  if (n == 0 && final >= 'A' && final <= 'D') n = 1;

  const int col = screen_.WhereX();
  const int row = screen_.WhereY();
  const int width = screen_.WindowWidth();
  const int height = screen_.WindowHeight();

  switch (final) {
    case 'A': screen_.GotoXY(col, std::max(1, row - n)); break;
    case 'B': screen_.GotoXY(col, std::min(height, row + n)); break;
    case 'C': screen_.GotoXY(std::min(width, col + n), row); break;
    case 'D': screen_.GotoXY(std::max(1, col - n), row); break;
    case 'H':
    case 'f':
      screen_.GotoXY(std::clamp(dispatch.param[1], 1, width), std::clamp(dispatch.param[0], 1, height));
      break;
    case 'J':
      if (n == 0) {
        EraseRange(col, row, kScreenColumns, kScreenRows);
      } else if (n == 1) {
        EraseRange(1, 1, col, row);
      } else if (n == 2) {
        if (FormFeedHook) FormFeedHook();
      }
      break;
    case 'K':
      if (n == 0) {
        EraseRange(col, row, kScreenColumns, row);
      } else if (n == 1) {
        EraseRange(1, row, col, row);
      } else if (n == 2) {
        EraseRange(1, row, kScreenColumns, row);
      }
      break;
    case 'h':
    case 'l':
      // Mode changes are ignored (kIgnoreModeSet): the local screen keeps
      // its one text mode.
      break;
    case 'm': SelectRendition(dispatch); break;
    case 'n':
      if (n == 6) ReportCursor();
      break;
    case 's':
      savedCol_ = col;
      savedRow_ = row;
      break;
    case 'u': screen_.GotoXY(savedCol_, savedRow_); break;
    default: WriteLiteral(dispatch.kept.View()); break;
  }
}

void AnsiInterpreter::SelectRendition(const AnsiDispatch& dispatch) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(dispatch.count); ++i) {
    // An empty parameter means 0 (reset), as terminals read ESC[m.
    const int value = dispatch.missing[i] ? 0 : dispatch.param[i];
    std::uint8_t attr = screen_.Attr();
    if (reverse_) attr = SwapHalves(attr);  // undo the previous reverse
    if (value == 0) {
      attr = 0x07;
      reverse_ = bold_ = blink_ = false;
    } else if (value == 1 || value == 4) {
      bold_ = true;
    } else if (value == 5 || value == 6) {
      blink_ = true;
    } else if (value == 7) {
      reverse_ = true;
    } else if (value == 8) {
      attr = 0;
    } else if (value == 27) {
      reverse_ = false;
    } else if (value >= 30 && value <= 37) {
      attr = static_cast<std::uint8_t>((attr & 0xF0) | kAnsiColour[value - 30]);
    } else if (value >= 40 && value <= 47) {
      attr = static_cast<std::uint8_t>((attr & 0x0F) | (kAnsiColour[value - 40] << 4));
    }
    if (reverse_) {
      attr = SwapHalves(attr);
      if (kNoBlinkFromReverse) attr = static_cast<std::uint8_t>(attr & 0x7F);
    }
    if (bold_) attr = static_cast<std::uint8_t>(attr | 0x08);
    if (blink_) attr = static_cast<std::uint8_t>(attr | 0x80);
    screen_.SetAttr(attr);
  }
}

// Blanks in the current attribute from one cell to another (inclusive),
// row by row; a part that reaches the right edge is cleared to the end of
// the line. The cursor ends where it was.
void AnsiInterpreter::EraseRange(int fromCol, int fromRow, int toCol, int toRow) {
  const int col = screen_.WhereX();
  const int row = screen_.WhereY();
  const int right = std::min(kScreenColumns, screen_.WindowWidth());
  const int bottom = std::min(toRow, screen_.WindowHeight());
  for (int r = fromRow; r <= bottom; ++r) {
    const int first = r == fromRow ? fromCol : 1;
    const int last = r == toRow ? std::min(toCol, right) : right;
    if (last >= right) {
      screen_.GotoXY(first, r);
      screen_.ClearToEol();
    } else {
      for (int c = first; c <= last; ++c) screen_.PutCell(c, r, ' ');
    }
  }
  screen_.GotoXY(col, row);
}

void AnsiInterpreter::ReportCursor() {
  if (ReplyPort == nullptr || !ReplyPort->IsOpen()) return;
  std::string report = "\x1b[" + std::to_string(screen_.WhereY()) + ";" +
                       std::to_string(screen_.WhereX()) + "R";
  if (report.size() > 8) report.resize(8);
  for (char c : report) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (ReplyPort->Write(&byte, 1) != 0) break;
  }
}

}  // namespace vtvr
