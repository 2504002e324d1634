#include "console/ansi_interpreter.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vtvr {
namespace {

class AnsiTest : public ::testing::Test {
 protected:
  void Feed(std::string_view bytes) { ansi.AnsiWriteText(bytes); }
  // Fills every cell with `ch` and puts the cursor at (col, row).
  void Fill(std::uint8_t ch, int col, int row) {
    for (int r = 1; r <= LocalScreen::kRows; ++r)
      for (int c = 1; c <= LocalScreen::kColumns; ++c) screen.PutCell(c, r, ch);
    screen.GotoXY(col, row);
  }
  std::pair<int, int> Cursor() const { return {screen.WhereX(), screen.WhereY()}; }

  MemoryScreen screen;
  FakeSpeaker speaker;
  AnsiInterpreter ansi{screen, speaker};
};

struct RenditionCase {
  const char* name;
  const char* bytes;
  std::uint8_t attr;
};

class AnsiRenditionTest : public AnsiTest,
                          public ::testing::WithParamInterface<RenditionCase> {};

TEST_P(AnsiRenditionTest, SetsAttribute) {
  Feed(GetParam().bytes);
  EXPECT_EQ(screen.Attr(), GetParam().attr);
  Feed("A");
  EXPECT_EQ(screen.AttrAt(1, 1), GetParam().attr) << "text is written in the attribute";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiRenditionTest,
    ::testing::Values(
        RenditionCase{"BrightRedOnBlue", "\x1b[1;31;44m", 0x1C},
        RenditionCase{"ResetAfterColour", "\x1b[1;31;44m\x1b[0m", 0x07},
        RenditionCase{"EmptyParameterResets", "\x1b[1;31m\x1b[m", 0x07},
        RenditionCase{"TrailingEmptyParameterResets", "\x1b[1;31;m", 0x07},
        RenditionCase{"ColourNumbersMapToScreenBits", "\x1b[36;41m", 0x43},
        RenditionCase{"ForegroundClearsIntensityBoldPutsItBack", "\x1b[1m\x1b[30m", 0x08},
        RenditionCase{"Reverse", "\x1b[7m", 0x70},
        RenditionCase{"ReverseKeepsApplying", "\x1b[7m\x1b[32m", 0x20},
        RenditionCase{"ReverseOff", "\x1b[7m\x1b[27m", 0x07},
        RenditionCase{"ReverseBringsNoBlinkFromBright", "\x1b[1;7m", 0x78},
        RenditionCase{"Blink", "\x1b[5;36m", 0x83},
        RenditionCase{"BackgroundClearsBlinkFlagPutsItBack", "\x1b[5m\x1b[44m", 0x97},
        RenditionCase{"Concealed", "\x1b[8m", 0x00},
        RenditionCase{"UnknownValueChangesNothing", "\x1b[32m\x1b[99m", 0x02}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct MoveCase {
  const char* name;
  int startCol, startRow;
  const char* bytes;
  int col, row;
};

class AnsiCursorTest : public AnsiTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(AnsiCursorTest, Moves) {
  const MoveCase& c = GetParam();
  screen.GotoXY(c.startCol, c.startRow);
  Feed(c.bytes);
  EXPECT_EQ(Cursor(), std::make_pair(c.col, c.row));
  EXPECT_EQ(screen.Row(c.startRow), "") << "a move writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiCursorTest,
    ::testing::Values(
        MoveCase{"UpAtTopStays", 5, 1, "\x1b[A", 5, 1},
        MoveCase{"Up", 10, 10, "\x1b[3A", 10, 7},
        MoveCase{"DownZeroIsOne", 10, 10, "\x1b[0B", 10, 11},
        MoveCase{"DownStopsAtBottom", 10, 10, "\x1b[99B", 10, 25},
        MoveCase{"Right", 10, 10, "\x1b[5C", 15, 10},
        MoveCase{"RightStopsAtEdge", 10, 10, "\x1b[200C", 80, 10},
        MoveCase{"LeftStopsAtColumnOne", 10, 10, "\x1b[20D", 1, 10},
        MoveCase{"Position", 1, 1, "\x1b[5;10H", 10, 5},
        MoveCase{"PositionMissingRow", 7, 7, "\x1b[;10H", 10, 1},
        MoveCase{"Home", 30, 12, "\x1b[H", 1, 1},
        MoveCase{"PositionWithF", 1, 1, "\x1b[12;40f", 40, 12},
        MoveCase{"PositionClamped", 1, 1, "\x1b[30;90H", 80, 25},
        MoveCase{"PositionZeroIsOne", 9, 9, "\x1b[0;0H", 1, 1},
        MoveCase{"SaveAndRestore", 33, 8, "\x1b[s\x1b[20;1H\x1b[u", 33, 8},
        MoveCase{"ModeSetIgnored", 4, 4, "\x1b[?7h\x1b[=3l", 4, 4}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Each erase blanks one run of cells in reading order, from (fromCol,
// fromRow) to (toCol, toRow) inclusive; everything else stays.
struct EraseCase {
  const char* name;
  const char* bytes;
  int fromCol, fromRow, toCol, toRow;  // fromRow 0: nothing erased
};

class AnsiEraseTest : public AnsiTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(AnsiEraseTest, ErasesRunAndKeepsCursor) {
  const EraseCase& c = GetParam();
  Fill('X', 10, 5);
  Feed(c.bytes);
  auto index = [](int col, int row) { return (row - 1) * 80 + col; };
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      bool erased = c.fromRow != 0 && index(col, r) >= index(c.fromCol, c.fromRow) &&
                    index(col, r) <= index(c.toCol, c.toRow);
      ASSERT_EQ(screen.CharAt(col, r), erased ? ' ' : 'X') << "col " << col << " row " << r;
    }
  }
  if (std::string_view(c.bytes) == "\x1b[J" || std::string_view(c.bytes) == "\x1b[2J") {
    EXPECT_EQ(Cursor(), std::make_pair(1, 1)) << "the form feed hook homes the cursor";
  } else {
    EXPECT_EQ(Cursor(), std::make_pair(10, 5));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiEraseTest,
    ::testing::Values(
        EraseCase{"DisplayDefaultIsAll", "\x1b[J", 1, 1, 80, 25},
        EraseCase{"DisplayAll", "\x1b[2J", 1, 1, 80, 25},
        EraseCase{"DisplayFromCursor", "\x1b[0J", 10, 5, 80, 25},
        EraseCase{"DisplayToCursor", "\x1b[1J", 1, 1, 10, 5},
        EraseCase{"DisplayOtherNumber", "\x1b[3J", 0, 0, 0, 0},
        EraseCase{"LineDefaultIsAll", "\x1b[K", 1, 5, 80, 5},
        EraseCase{"LineAll", "\x1b[2K", 1, 5, 80, 5},
        EraseCase{"LineFromCursor", "\x1b[0K", 10, 5, 80, 5},
        EraseCase{"LineToCursor", "\x1b[1K", 1, 5, 10, 5},
        EraseCase{"LineOtherNumber", "\x1b[7K", 0, 0, 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(AnsiTest, EraseUsesCurrentColour) {
  Fill('X', 10, 5);
  Feed("\x1b[44m\x1b[0K\x1b[1K");
  EXPECT_EQ(screen.AttrAt(80, 5), 0x17);
  EXPECT_EQ(screen.AttrAt(5, 5), 0x17);
  EXPECT_EQ(screen.AttrAt(5, 6), MemoryScreen::kDefaultAttr);
}

TEST_F(AnsiTest, FormFeedAndClearDisplayCallTheHook) {
  int calls = 0;
  ansi.FormFeedHook = [&] { ++calls; };
  Fill('X', 3, 3);
  Feed("\f\x1b[2J\x1b[J");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(screen.CharAt(1, 1), 'X') << "the replaced hook does the clearing, not the interpreter";
}

TEST_F(AnsiTest, BellSoundsDefaultToneOrReplacedHook) {
  Feed("a\x07" "b");
  ASSERT_EQ(speaker.tones.size(), 1u);
  EXPECT_EQ(speaker.tones[0].hertz, 220);
  EXPECT_EQ(speaker.tones[0].milliseconds, 200);
  EXPECT_EQ(screen.Row(1), "ab");

  int bells = 0;
  ansi.BellHook = [&] { ++bells; };
  Feed("\x07");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(speaker.tones.size(), 1u);
}

TEST_F(AnsiTest, LastColumnIsOverwrittenUntilLineEnd) {
  screen.GotoXY(78, 3);
  Feed("ABCDE");
  EXPECT_EQ(screen.CharAt(78, 3), 'A');
  EXPECT_EQ(screen.CharAt(79, 3), 'B');
  EXPECT_EQ(screen.CharAt(80, 3), 'E');
  EXPECT_EQ(Cursor(), std::make_pair(80, 3));
  EXPECT_EQ(screen.Row(4), "");
  Feed("\b");  // a backspace there leaves the cursor in the last column too
  EXPECT_EQ(Cursor(), std::make_pair(80, 3));
  Feed("\b \b");  // so a rub-out blanks the last column, not the one before
  EXPECT_EQ(screen.CharAt(79, 3), 'B');
  EXPECT_EQ(screen.CharAt(80, 3), ' ');
  EXPECT_EQ(Cursor(), std::make_pair(80, 3));
  Feed("\r\nF");
  EXPECT_EQ(screen.Row(4), "F");

  // A full-width line followed by CR LF takes exactly one row.
  screen.GotoXY(1, 6);
  Feed(std::string(80, '=') + "\r\nnext");
  EXPECT_EQ(screen.Row(6), std::string(80, '='));
  EXPECT_EQ(screen.Row(7), "next");
}

// The screen wraps after a window's last column and scrolls at its bottom;
// without wrap the cursor goes back onto the character. So a character in
// the bottom-right cell moves the window (here the console's caller window,
// rows 5 to 25) up one row, once.
TEST_F(AnsiTest, BottomRightCellScrollsTheWindowOnce) {
  screen.PutCell(1, 1, 'H');
  screen.SetWindow(1, 5, 80, 25);
  for (int row = 1; row <= 21; ++row) screen.PutCell(1, row, static_cast<std::uint8_t>('a' + row - 1));
  Feed("\x1b[21;80HZ");
  EXPECT_EQ(screen.Row(1), "H") << "above the window nothing moves";
  EXPECT_EQ(screen.Row(5), "b") << "the window's top row scrolled out";
  EXPECT_EQ(screen.Row(24), "u" + std::string(78, ' ') + "Z");
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(Cursor(), std::make_pair(80, 20));
  EXPECT_TRUE(screen.Lines().empty()) << "the scroll ends no line of the screen's record";

  Feed("W\x1b[AY");  // overwrites Z in place, then one row up
  EXPECT_EQ(screen.Row(5), "b");
  EXPECT_EQ(screen.CharAt(80, 24), 'W');
  EXPECT_EQ(screen.CharAt(80, 23), 'Y');

  // A full-width line on the bottom row with its CR LF scrolls once in all.
  Feed("\x1b[21;1H" + std::string(80, '=') + "\r\nnext");
  EXPECT_EQ(screen.Row(5), "c");
  EXPECT_EQ(screen.Row(24), std::string(80, '='));
  EXPECT_EQ(screen.Row(25), "next");
}

TEST_F(AnsiTest, LineFeedScrollsInABlackLineAndKeepsColour) {
  Feed("\x1b[1;33;44m");
  screen.GotoXY(1, 25);
  Feed("top\n");
  EXPECT_EQ(screen.Row(24), "top");
  EXPECT_EQ(screen.AttrAt(40, 25) & 0xF0, 0x00) << "the new line has a black background";
  EXPECT_EQ(screen.Attr(), 0x1E);
}

struct MalformedCase {
  const char* name;
  std::string bytes;
  std::string row1;
};

class AnsiMalformedTest : public AnsiTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(AnsiMalformedTest, WrittenLiterallyAndParsingStartsAfresh) {
  Feed(GetParam().bytes);
  EXPECT_EQ(screen.Row(1), GetParam().row1);
  EXPECT_EQ(screen.Attr(), MemoryScreen::kDefaultAttr);
  EXPECT_EQ(ansi.State(), AnsiParserState::Text);
  Feed("\x1b[31mR");  // the next sequence is understood
  EXPECT_EQ(screen.AttrAt(static_cast<int>(GetParam().row1.size()) + 1, 1), 0x04);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiMalformedTest,
    ::testing::Values(
        MalformedCase{"EscThenLetter", "\x1bx", "\x1bx"},
        MalformedCase{"SixthParameter", "\x1b[1;2;3;4;5;6m", "\x1b[1;2;3;4;6m"},
        MalformedCase{"TwoSemicolons", "\x1b[1;;5m", "\x1b[1;;5m"},
        MalformedCase{"UnknownFinal", "\x1b[5Z", "\x1b[5Z"},
        MalformedCase{"EscEsc", "\x1b\x1b", "\x1b\x1b"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(AnsiTest, LiteralSequenceIsPlainTextAtTheLastColumn) {
  // Only text proper keeps to the last column; an abandoned sequence is
  // written as it is and wraps like any screen output.
  screen.GotoXY(78, 3);
  Feed("\x1b[5Z");
  EXPECT_EQ(screen.CharAt(78, 3), 0x1B);
  EXPECT_EQ(screen.CharAt(80, 3), '5');
  EXPECT_EQ(screen.Row(4), "Z");
  EXPECT_EQ(Cursor(), std::make_pair(2, 4));
}

TEST_F(AnsiTest, LiteralPendingStillRingsBell) {
  Feed("\x1b\x07");
  EXPECT_EQ(screen.Row(1), "\x1b");
  EXPECT_EQ(speaker.tones.size(), 1u);
}

TEST_F(AnsiTest, SequenceMaySpanCallsAndLongNumbersAreCut) {
  Feed("\x1b[");
  Feed("3");
  EXPECT_EQ(ansi.State(), AnsiParserState::Number);
  Feed("1mR\x1b[2;0000000003H*");
  EXPECT_EQ(screen.AttrAt(1, 1), 0x04);
  EXPECT_EQ(screen.CharAt(1, 2), '*') << "digits past the fifth are dropped (00000 = 0 -> 1)";
}

TEST_F(AnsiTest, CursorPositionReportGoesToReplyPort) {
  FakeSerialPort port;
  ASSERT_EQ(port.Open("line", 9600), 0);
  screen.GotoXY(12, 7);
  Feed("\x1b[6n");  // no reply port yet: nothing
  ansi.ReplyPort = &port;
  Feed("\x1b[5n");  // only 6 asks for the report
  EXPECT_EQ(port.output, "");
  Feed("\x1b[6n");
  EXPECT_EQ(port.output, "\x1b[7;12R");
  EXPECT_EQ(screen.Row(7), "");

  port.output.clear();
  port.Close();
  Feed("\x1b[6n");
  EXPECT_EQ(port.output, "") << "a closed line cannot send";
}

// A BBS welcome screen: title bar, box, shades, half blocks, a menu with a
// sidebar drawn through save/restore, an erased bar, an overwrite, a status
// at the bottom right, a bell and a malformed sequence.
TEST_F(AnsiTest, RendersBbsScreen) {
  std::ifstream in(VTVR_SOURCE_DIR "/tests/fixtures/ansi/welcome.ans", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Fill('#', 40, 12);
  Feed(bytes);

  // Title bar: all 80 cells blue, the title inside, no spill into row 2.
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.AttrAt(col, 1), 0x1F) << col;
  EXPECT_EQ(screen.Row(1).substr(31), "NIGHT OWL BBS");
  EXPECT_EQ(screen.Row(2), "");
  EXPECT_EQ(screen.AttrAt(1, 2), 0x07);

  // Box from column 5 to 40; cells skipped by cursor-forward stay blank.
  EXPECT_EQ(screen.Row(3), "    \xC9" + std::string(34, '\xCD') + "\xBB");
  EXPECT_EQ(screen.AttrAt(5, 3), 0x0E);
  EXPECT_EQ(screen.AttrAt(4, 3), 0x07);
  EXPECT_EQ(screen.Row(4).substr(4, 23), "\xBA Welcome back, caller!");
  EXPECT_EQ(screen.AttrAt(7, 4), 0x03);
  EXPECT_EQ(screen.CharAt(40, 4), 0xBA);
  EXPECT_EQ(screen.AttrAt(40, 4), 0x0E);
  EXPECT_EQ(screen.AttrAt(7, 5), 0x02);
  EXPECT_EQ(screen.Row(6), "    \xC8" + std::string(34, '\xCD') + "\xBC");

  // Shades in dark red, then bright red blocks.
  EXPECT_EQ(screen.Row(7), std::string(4, '\xB0') + std::string(4, '\xB1') +
                               std::string(4, '\xB2') + std::string(8, '\xDB'));
  EXPECT_EQ(screen.AttrAt(1, 7), 0x04);
  EXPECT_EQ(screen.AttrAt(16, 7), 0x04);
  EXPECT_EQ(screen.AttrAt(17, 7), 0x0C);
  // Half blocks blue on white, then reversed.
  EXPECT_EQ(screen.AttrAt(1, 8), 0x71);
  EXPECT_EQ(screen.CharAt(11, 8), 0xDF);
  EXPECT_EQ(screen.AttrAt(11, 8), 0x17);

  // Menu lines with the sidebar at column 60 and text resumed after it.
  EXPECT_EQ(screen.Row(10).substr(0, 21), "[1] Begin Call-Back .");
  EXPECT_EQ(screen.AttrAt(1, 10), 0x0B);
  EXPECT_EQ(screen.AttrAt(2, 10), 0x0F);
  EXPECT_EQ(screen.AttrAt(5, 10), 0x07);
  for (int row = 10; row <= 15; ++row) {
    EXPECT_EQ(screen.CharAt(60, row), 0xB3) << row;
    EXPECT_EQ(screen.AttrAt(60, row), 0x05) << row;
  }
  EXPECT_EQ(screen.Row(15).substr(0, 17), "[6] Quit to BBS .");

  // A red bar to the end of the line.
  EXPECT_EQ(screen.Row(17), " Notice");
  EXPECT_EQ(screen.AttrAt(80, 17), 0x4F);
  // "XXXX" overwritten after moving back four columns.
  EXPECT_EQ(screen.Row(18), "Line: 1200");
  EXPECT_EQ(screen.AttrAt(7, 18), 0x0C);
  EXPECT_EQ(screen.AttrAt(6, 18), 0x07);

  // Status at the bottom right, the text resumed at the saved place, a bell.
  EXPECT_EQ(screen.Row(25).substr(69), "Node 1");
  EXPECT_EQ(screen.AttrAt(70, 25), 0x0A);
  EXPECT_EQ(screen.Row(19), "Choice:");
  EXPECT_EQ(speaker.tones.size(), 1u);
  EXPECT_EQ(screen.Row(20), "Bad: \x1bx done");

  // The opening clear removed the old content; the run ends in plain colour.
  EXPECT_EQ(screen.Row(12).find('#'), std::string::npos);
  EXPECT_EQ(screen.Row(24), "");
  EXPECT_EQ(Cursor(), std::make_pair(1, 21));
  EXPECT_EQ(screen.Attr(), 0x07);
  EXPECT_EQ(ansi.State(), AnsiParserState::Text);
}

}  // namespace
}  // namespace vtvr
