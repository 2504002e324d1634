/*
 * Feeds byte strings to an AnsiParser with no screen behind it and checks the actions that come
 * out. Parse collects the actions of one or more bytes, and Show turns them into one short line of
 * text, so a table case is just input bytes beside the expected line. The table covers whole
 * inputs on a fresh parser; the single tests after it look at what Show leaves out: the state
 * after each byte, the kept bytes of a dispatch, and what survives Reset or a finished sequence.
 */
#include "console/ansi_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace vtvr {
namespace {

// Bytes as the tables write them: printable ASCII as it is, others <hex>.
std::string ShowBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // Plain char may be signed: 0xFF would then be -1, and the shift below would index kHex out of
    // range.
    const auto ch = static_cast<unsigned char>(c);
    // A space is written as <20>, since Show puts bare spaces between actions; byte 0xC4 becomes
    // <C4>.
    if (ch > ' ' && ch < 0x7F) {
      out += c;
    } else {
      out += '<';
      out += kHex[ch >> 4];
      out += kHex[ch & 0x0F];
      out += '>';
    }
  }
  return out;
}

// "A" for a printed byte, "lit(...)" for an abandoned sequence,
// "csi(p1,p2 F)" for a sequence with "_" for a missing parameter.
std::string Show(const AnsiAction& action) {
  if (const auto* print = std::get_if<AnsiPrint>(&action)) {
    const char c = static_cast<char>(print->ch);
    return ShowBytes(std::string_view(&c, 1));
  }
  if (const auto* literal = std::get_if<AnsiLiteral>(&action)) return "lit(" + ShowBytes(literal->kept.View()) + ")";
  const auto& dispatch = std::get<AnsiDispatch>(action);
  std::string out = "csi(";
  // Stops at count because the parser marks the unused slots missing too: ESC[7h would otherwise
  // show as "7,_,_,_,_" instead of "7".
  for (std::size_t i = 0; i < static_cast<std::size_t>(dispatch.count); ++i) {
    if (i > 0) out += ',';
    // A missing parameter holds 1 in param, so the flag is what tells ESC[m ("_") from ESC[1m
    // ("1").
    out += dispatch.missing[i] ? "_" : std::to_string(dispatch.param[i]);
  }
  const char final = static_cast<char>(dispatch.final);
  return out + " " + ShowBytes(std::string_view(&final, 1)) + ")";
}

std::string Show(const AnsiActions& actions) {
  std::string out;
  for (const AnsiAction& action : actions) {
    if (!out.empty()) out += ' ';
    out += Show(action);
  }
  return out;
}

// The caller owns the parser because its state outlives the call: a sequence left open by one
// Parse goes on in the next.
AnsiActions Parse(AnsiParser& parser, std::string_view bytes) {
  AnsiActions actions;
  for (char c : bytes) parser.Input(static_cast<std::uint8_t>(c), actions);
  return actions;
}

struct ParseCase {
  const char* name;
  std::string bytes;
  const char* actions;
};
// GoogleTest finds this by argument lookup and prints the case name on a failure rather than a
// dump of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class AnsiParserTableTest : public ::testing::TestWithParam<ParseCase> {};

// Each case ends in text, so the parser must be back in its text state, and
// feeding the bytes one call at a time gives the same list as one pass.
TEST_P(AnsiParserTableTest, YieldsActions) {
  AnsiParser parser;
  const AnsiActions actions = Parse(parser, GetParam().bytes);
  EXPECT_EQ(Show(actions), GetParam().actions);
  EXPECT_EQ(parser.State(), AnsiParserState::Text);

  AnsiParser split;
  AnsiActions pieces;
  for (char c : GetParam().bytes) {
    // The same parser gets every byte, but each call has a fresh list, so its size is the number
    // of actions that one byte completed.
    AnsiActions one = Parse(split, std::string(1, c));
    EXPECT_LE(one.size(), 1u);
    pieces.insert(pieces.end(), one.begin(), one.end());
  }
  // Compares the actions themselves, which is stricter than the text: the kept bytes of a dispatch
  // and its unused slots must match as well.
  EXPECT_EQ(pieces, actions);
}

// Case names must be unique and alphanumeric, as they become test names. A \x escape swallows
// every hex digit after it, so a new case with such a digit right after ESC must split the
// literal. In "1?2" the marker leaves the open number alone, so the digits join to 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiParserTableTest,
    ::testing::Values(
        ParseCase{"TextAndControlBytes", "Hi\r\n\a\f\b\x01\xFF", "H i <0D> <0A> <07> <0C> <08> <01> <FF>"},
        ParseCase{"Parameters", "\x1b[1;31;44mX", "csi(1,31,44 m) X"},
        ParseCase{"NoParameter", "\x1b[m\x1b[H", "csi(_ m) csi(_ H)"},
        ParseCase{"EmptyFirstAndLast", "\x1b[;10H\x1b[1;31;m", "csi(_,10 H) csi(1,31,_ m)"},
        ParseCase{"ZeroIsNotMissing", "\x1b[0J\x1b[0;0H", "csi(0 J) csi(0,0 H)"},
        ParseCase{"DigitsPastTheFifthDropped", "\x1b[2;0000000003H\x1b[123456A",
                  "csi(2,0 H) csi(12345 A)"},
        ParseCase{"PrivateMarkersIgnored", "\x1b[?7h\x1b[=3l\x1b[1?2m", "csi(7 h) csi(3 l) csi(12 m)"},
        ParseCase{"FiveParameters", "\x1b[1;2;3;4;5m", "csi(1,2,3,4,5 m)"},
        // The fifth ";" abandons the sequence: ten bytes kept, "5" and ";"
        // read past them lost, the rest is text.
        ParseCase{"SixthParameter", "\x1b[1;2;3;4;5;6m", "lit(<1B>[1;2;3;4;) 6 m"},
        ParseCase{"TwoSemicolons", "\x1b[1;;5m", "lit(<1B>[1;;) 5 m"},
        ParseCase{"MarkerBetweenSemicolons", "\x1b[1;=;2m", "lit(<1B>[1;=;) 2 m"},
        ParseCase{"EscThenLetter", "\x1bx\x1b[0m", "lit(<1B>x) csi(0 m)"},
        ParseCase{"EscEscStartsNothing", "\x1b\x1b[31m", "lit(<1B><1B>) [ 3 1 m"},
        ParseCase{"UnknownFinal", "\x1b[5Z", "csi(5 Z)"},
        // Any other byte inside a sequence is its final.
        ParseCase{"LineFeedInside", "\x1b[3\n1m", "csi(3 <0A>) 1 m"},
        ParseCase{"EscInside", "\x1b[1\x1b[m", "csi(1 <1B>) [ m"},
        ParseCase{"HighByteInside", "\x1b[2\xC4 ", "csi(2 <C4>) <20>"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(AnsiParserTest, StateFollowsTheSequence) {
  AnsiParser parser;
  AnsiActions actions;
  const std::string bytes = "\x1b[12;;";
  // One state for each byte, in order. The second ";" arrives in Separator, which abandons the
  // sequence, so the last state is Text.
  const AnsiParserState expected[] = {AnsiParserState::Escape, AnsiParserState::Bracket,
                                      AnsiParserState::Number, AnsiParserState::Number,
                                      AnsiParserState::Separator, AnsiParserState::Text};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    parser.Input(static_cast<std::uint8_t>(bytes[i]), actions);
    EXPECT_EQ(parser.State(), expected[i]) << "after byte " << i;
  }
  EXPECT_EQ(Show(actions), "lit(<1B>[12;;)");
}

TEST(AnsiParserTest, KeepsTheFirstTenBytesOfALongSequence) {
  // For a final that means nothing, the screen writes what was kept.
  AnsiParser parser;
  // ESC, "[", five digits, ";", "2" and ";" fill the ten kept places. The parameters are stored
  // apart from them, so all five still arrive whole.
  const AnsiActions actions = Parse(parser, "\x1b[11111;2;3;4;5Z");
  ASSERT_EQ(actions.size(), 1u);
  const auto& dispatch = std::get<AnsiDispatch>(actions[0]);
  EXPECT_EQ(dispatch.kept.View(), "\x1b[11111;2;");
  EXPECT_EQ(Show(actions), "csi(11111,2,3,4,5 Z)");

  // View points into the temporary action list, which lives until the comparison is done; a view
  // stored in a variable first would dangle.
  EXPECT_EQ(std::get<AnsiDispatch>(Parse(parser, "\x1b[7m")[0]).kept.View(), "\x1b[7m")
      << "nothing of the earlier sequence is left";
}

TEST(AnsiParserTest, ResetDropsTheOpenSequence) {
  AnsiParser parser;
  EXPECT_EQ(Show(Parse(parser, "\x1b[3")), "");
  parser.Reset();
  EXPECT_EQ(parser.State(), AnsiParserState::Text);
  // The first parameter is left empty on purpose: had the "3" from before Reset stayed, it would
  // show as 3 instead of "_".
  EXPECT_EQ(Show(Parse(parser, "1m\x1b[;4;1;2;3H")), "1 m csi(_,4,1,2,3 H)")
      << "no digits or parameter count carried over";
}

}  // namespace
}  // namespace vtvr
