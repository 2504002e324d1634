#pragma once
// The local ANSI interpreter: shows on the sysop's screen what the caller's
// terminal shows, by applying the parser's actions to the local screen.
//
// It understands the subset BBS display files use: cursor up/down/forward/
// back/position (A B C D H f), erase in display and line (J K), graphic
// rendition (m), save/restore cursor (s u), the cursor position report (6n)
// and set/reset mode (h l, ignored). Malformed sequences are written
// literally and parsing starts afresh; a sequence may arrive in pieces.
#include "console/ansi_parser.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vtvr {

class LocalScreen;
class SerialPort;
class Speaker;

class AnsiInterpreter {
 public:
  // Fixed settings.
  static constexpr bool kIgnoreModeSet = true;       // "h" and "l" do nothing
  static constexpr bool kEraseDefaultZero = false;   // ESC[J / ESC[K erase all (2)
  static constexpr bool kNoBlinkFromReverse = true;  // reverse never brings blink in
  static constexpr bool kNoWrap = true;              // the last column does not wrap
  static constexpr int kScreenColumns = 80;
  static constexpr int kScreenRows = 25;

  // Installs the default hooks (clear window / 220 Hz for 200 ms) and resets.
  AnsiInterpreter(LocalScreen& screen, Speaker& speaker);

  void AnsiWriteChar(std::uint8_t ch);
  void AnsiWriteText(std::string_view text);
  // Parser back to normal text; rendition flags and saved cursor are kept.
  void AnsiReset();

  // Called for character 12 and ESC[2J; by default clears the window and
  // homes the cursor.
  std::function<void()> FormFeedHook;
  // Called for character 7; by default a 220 Hz tone for 200 ms.
  std::function<void()> BellHook;
  // Where ESC[6n sends the cursor position report; none while nullptr.
  SerialPort* ReplyPort = nullptr;

  // Parser state, for tests.
  AnsiParserState State() const { return parser_.State(); }

 private:
  void Apply(const AnsiAction& action);
  void Apply(const AnsiPrint& print);
  void Apply(const AnsiLiteral& literal) { WriteLiteral(literal.kept.View()); }
  void Apply(const AnsiDispatch& dispatch);
  void WriteLiteral(std::string_view bytes);
  void SelectRendition(const AnsiDispatch& dispatch);
  void EraseRange(int fromCol, int fromRow, int toCol, int toRow);
  void ReportCursor();

  LocalScreen& screen_;
  Speaker& speaker_;
  AnsiParser parser_;

  bool reverse_ = false;
  bool bold_ = false;
  bool blink_ = false;
  int savedCol_ = 1;
  int savedRow_ = 1;
};

}  // namespace vtvr
