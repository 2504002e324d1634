/*
 * Checks how the command-line text is built, how options are found in it and how their values
 * become numbers. Most cases are rows of a table: Make builds a CommandLine from a Line, and the
 * test compares what one search or one option function returns. Many rows pin results that follow
 * from the plain substring search, such as -D being found inside -DEBUG, so a stricter search
 * would fail them. The slash rows guard the opposite side, that parts of a path are not taken for
 * options.
 */
#include "shared/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// Input of one case: env is the VTVR value, with nullopt for unset, and args holds the arguments
// without the program name.
struct Line {
  std::optional<std::string> env;
  std::vector<std::string> args;
};

CommandLine Make(const Line& line) { return CommandLine::Build(line.env, line.args); }

TEST(CommandLineTest, TextIsEnvironmentBlankArgumentsUpperCasedAndCut) {
  // The joining blank is there even with nothing to join, so a built command line does not have an
  // empty text.
  EXPECT_EQ(Make({std::nullopt, {}}).Text(), " ");
  EXPECT_EQ(Make({"-x", {"-p2", "/debug"}}).Text(), "-X -P2 /DEBUG");
  EXPECT_EQ(Make({std::nullopt, {"-i", "my.ini"}}).Text(), " -I MY.INI");

  // 126 letters and the joining blank already make 127 characters, so all of -X falls behind the
  // cut.
  std::string longEnv(126, 'A');
  CommandLine cut = Make({longEnv, {"-X"}});
  EXPECT_EQ(cut.Text().size(), CommandLine::kMaxText);
  EXPECT_FALSE(cut.Has("X")) << "options past 127 characters are not seen";

  // A default-built object has a truly empty text, without the joining blank; searches in it must
  // still end cleanly.
  CommandLine empty;
  EXPECT_FALSE(empty.Has("X"));
  EXPECT_EQ(empty.Value("D"), "");
}

// An absent option and one with nothing behind it both have the value "", so present is needed to
// tell them apart.
struct HasCase {
  const char* name;
  Line line;
  const char* option;
  bool present;
  const char* value;
};

class CommandLineOptionTest : public ::testing::TestWithParam<HasCase> {};

TEST_P(CommandLineOptionTest, HasAndValue) {
  const HasCase& c = GetParam();
  CommandLine cmd = Make(c.line);
  EXPECT_EQ(cmd.Has(c.option), c.present) << cmd.Text();
  // Value searches again by itself, so the Has call before it does not prepare this result.
  EXPECT_EQ(cmd.Value(c.option), c.value) << cmd.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineOptionTest,
    ::testing::Values(
        HasCase{"SlashLowerCase", {std::nullopt, {"/x"}}, "X", true, ""},
        HasCase{"LowerCaseName", {std::nullopt, {"-Debug"}}, "debug", true, ""},
        HasCase{"FromEnvironment", {"-X", {}}, "X", true, ""},
        HasCase{"Absent", {std::nullopt, {"-P2"}}, "X", false, ""},
        HasCase{"ValueRunsToEnd", {std::nullopt, {"-I", "ALT.INI", "-X"}}, "I", true,
                "ALT.INI -X"},
        HasCase{"ShortKeyInsideLonger", {std::nullopt, {"-DEBUG", "-D", "C:\\HOST\\"}}, "D",
                true, "EBUG -D C:\\HOST\\"},
        HasCase{"IFindsInstall", {std::nullopt, {"-INSTALL"}}, "I", true, "NSTALL"},
        HasCase{"DashBeforeSlashOverWholeText", {std::nullopt, {"/D", "X:\\", "-DEBUG"}}, "D",
                true, "EBUG"},
        HasCase{"SlashWhenNoDash", {std::nullopt, {"/D", "X:\\DOORS\\"}}, "D", true,
                "X:\\DOORS\\"},
        HasCase{"NothingFollows", {std::nullopt, {"-NODE"}}, "NODE", true, ""},
        HasCase{"EnvironmentValueKeepsJoiningBlank", {"-P2", {}}, "P", true, "2 "},
        HasCase{"NodeValue", {std::nullopt, {"-NODE3"}}, "NODE", true, "3"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// "/" starts an option only at the start of a word with no further "/" that
// is not the value of -D or -I; "-" keeps the plain substring search.
struct SlashCase {
  // Holds no value, as these cases ask just whether the key is found.
  const char* name;
  Line line;
  const char* option;
  bool present;
};

class SlashOptionTest : public ::testing::TestWithParam<SlashCase> {};

TEST_P(SlashOptionTest, Has) {
  const SlashCase& c = GetParam();
  EXPECT_EQ(Make(c.line).Has(c.option), c.present) << Make(c.line).Text();
}

// The path cases fail the slash rule at different points. In /srv/bbs/node3/DOOR.SYS the slash
// before bbs follows a letter; /incoming/x/ begins a word but holds further slashes; /bbs after -D
// passes both of these tests and is ruled out by the word before it. In /srv/my-bbs/ the text
// "-BBS" does match B, since a dash needs no word start.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlashOptionTest,
    ::testing::Values(
        SlashCase{"PathIsNotBaud", {std::nullopt, {"-D", "/srv/bbs/node3/DOOR.SYS"}}, "B", false},
        SlashCase{"PathIsNotNode", {std::nullopt, {"-D", "/srv/bbs/node3/DOOR.SYS"}}, "NODE", false},
        SlashCase{"PathIsNotPort", {std::nullopt, {"-D", "/ports/p1/"}}, "P", false},
        SlashCase{"PathIsNotIni", {std::nullopt, {"-D", "/incoming/x/"}}, "I", false},
        SlashCase{"PathIsNotDetection", {std::nullopt, {"-D", "/xfer/node1/"}}, "X", false},
        SlashCase{"PathIsNotDebug", {std::nullopt, {"-D", "/debug/node1/"}}, "DEBUG", false},
        SlashCase{"OneWordPathAfterD", {std::nullopt, {"-D", "/bbs"}}, "B", false},
        SlashCase{"OneWordPathAfterSlashD", {std::nullopt, {"/D", "/bbs"}}, "B", false},
        SlashCase{"OneWordPathAfterI", {std::nullopt, {"-I", "/x"}}, "X", false},
        SlashCase{"AttachedPath", {std::nullopt, {"-D/bbs/node1/"}}, "B", false},
        SlashCase{"OptionAfterPath", {std::nullopt, {"/X", "-D", "/bbs/node1/"}}, "X", true},
        SlashCase{"OptionAfterDebugWord", {std::nullopt, {"-DEBUG", "/X"}}, "X", true},
        SlashCase{"SlashBaud", {std::nullopt, {"/B9600"}}, "B", true},
        SlashCase{"SlashNodeWithValue", {std::nullopt, {"/NODE", "7"}}, "NODE", true},
        SlashCase{"SlashHelp", {std::nullopt, {"-X", "/?"}}, "?", true},
        SlashCase{"SlashInEnvironment", {"/x", {}}, "X", true},
        SlashCase{"DashStillASubstring", {std::nullopt, {"-D", "/srv/my-bbs/"}}, "B", true}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(CommandLineTest, SlashValueRunsToTheEnd) {
  EXPECT_EQ(Make({std::nullopt, {"/B9600"}}).Value("B"), "9600");
  EXPECT_EQ(Make({std::nullopt, {"/NODE", "7"}}).Value("NODE"), "7");
  // The slash option behind the path belongs to the value of -D, as a value has no end other than
  // the end of the text.
  EXPECT_EQ(Make({std::nullopt, {"-D", "/bbs/node1/", "/X"}}).Value("D"), "/BBS/NODE1/ /X");
  EXPECT_EQ(Make({std::nullopt, {"-NODE", "2", "-D", "/bbs/node/"}}).Value("NODE"), "2 -D /BBS/NODE/");
}

TEST(CommandLineTest, HasRemembersPositionAndValueForgetsIt) {
  // Built from the raw text directly, so the positions below can be counted: -X begins at index 1
  // and -P at index 4.
  CommandLine cmd(" -X -P2");
  EXPECT_TRUE(cmd.Has("P"));
  EXPECT_EQ(cmd.LastPosition(), 5u);
  EXPECT_FALSE(cmd.Has("B"));
  // A failed search clears the position left by the search for P.
  EXPECT_EQ(cmd.LastPosition(), 0u);
  EXPECT_EQ(cmd.Value("X"), "-P2");
  // Value found X but sets the position back to 0, so LastPosition is useful just after Has.
  EXPECT_EQ(cmd.LastPosition(), 0u);
}

struct PortCase {
  const char* name;
  Line line;
  std::uint8_t expected;
};

class ComPortOptionTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(ComPortOptionTest, Converts) {
  // The current port is 3, a number that no case has as its option value, so a 3 in the result
  // means the current port was kept.
  EXPECT_EQ(ComPortOption(Make(GetParam().line), 3), GetParam().expected);
}

// A -P value must be a number right up to the end of the text: "2 -X" and "2 " both give 1. 258 is
// 256 + 2, so its low byte is 2. 99999 lies above 32767, the decimal limit, and counts as not a
// number, while -P without a value keeps the current port.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortOptionTest,
    ::testing::Values(
        PortCase{"LastOption", {std::nullopt, {"-P2"}}, 2},
        PortCase{"FollowedByOption", {std::nullopt, {"-P2", "-X"}}, 1},
        PortCase{"TrailingBlank", {std::nullopt, {"-P2 "}}, 1},
        PortCase{"FromEnvironmentWithJoiningBlank", {"-P2", {}}, 1},
        PortCase{"Hexadecimal", {std::nullopt, {"-P$A"}}, 10},
        PortCase{"LowByte", {std::nullopt, {"-P258"}}, 2},
        PortCase{"NotANumber", {std::nullopt, {"-PCOM2"}}, 1},
        PortCase{"BlankBeforeValue", {std::nullopt, {"-P", "4"}}, 4},
        PortCase{"AbsentKeepsDoorInfo", {std::nullopt, {"-X"}}, 3},
        PortCase{"EmptyKeepsDoorInfo", {std::nullopt, {"-P"}}, 3},
        PortCase{"OutOfIntegerRange", {std::nullopt, {"-P99999"}}, 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct BaudCase {
  const char* name;
  Line line;
  std::int32_t expected;
};

class BaudRateOptionTest : public ::testing::TestWithParam<BaudCase> {};

TEST_P(BaudRateOptionTest, Converts) {
  // 14400 is the current speed and appears in no option here, so it shows up just when the option
  // is absent or empty.
  EXPECT_EQ(BaudRateOption(Make(GetParam().line), 14400), GetParam().expected);
}

// Unlike -P, trailing blanks are dropped, so "9600 " is read as 9600, but "19200 -X" is still no
// number and gives 2400. Hexadecimal 2580 is 2 * 4096 + 5 * 256 + 8 * 16 = 9600 in each of the
// three spellings. A speed of 0 is a number and is returned as such, not replaced by the current
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaudRateOptionTest,
    ::testing::Values(
        BaudCase{"LastOption", {std::nullopt, {"-B38400"}}, 38400},
        BaudCase{"TrailingBlankIgnored", {std::nullopt, {"-B9600 "}}, 9600},
        BaudCase{"FromEnvironmentWithJoiningBlank", {"-B9600", {}}, 9600},
        BaudCase{"FollowedByOption", {std::nullopt, {"-B19200", "-X"}}, 2400},
        BaudCase{"NotANumber", {std::nullopt, {"-BFAST"}}, 2400},
        BaudCase{"Zero", {std::nullopt, {"/b0"}}, 0},
        BaudCase{"Above16Bits", {std::nullopt, {"-B115200"}}, 115200},
        BaudCase{"DollarHex", {std::nullopt, {"-B$2580"}}, 9600},
        BaudCase{"ZeroXHex", {std::nullopt, {"-b0x2580"}}, 9600},
        BaudCase{"HSuffixHex", {std::nullopt, {"-B2580h"}}, 9600},
        BaudCase{"BadHex", {std::nullopt, {"-B$25G0"}}, 2400},
        BaudCase{"AbsentKeepsDoorInfo", {std::nullopt, {"-P2"}}, 14400},
        BaudCase{"BlanksOnlyKeepDoorInfo", {std::nullopt, {"-B", " "}}, 14400}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A leading question mark can come from VTVR but not from an argument, which has at least the
// joining blank before it.
TEST(HelpRequestedTest, DashOrSlashQuestionMarkOrLeadingQuestionMark) {
  EXPECT_TRUE(HelpRequested(Make({std::nullopt, {"-?"}})));
  EXPECT_TRUE(HelpRequested(Make({std::nullopt, {"-X", "/?"}})));
  EXPECT_TRUE(HelpRequested(Make({"?", {}})));
  EXPECT_FALSE(HelpRequested(Make({std::nullopt, {"?"}})))
      << "a bare ? in the arguments follows the joining blank";
  EXPECT_FALSE(HelpRequested(Make({"-X", {"-P2"}})));
  EXPECT_FALSE(HelpRequested(CommandLine()));
}

}  // namespace
}  // namespace vtvr

namespace vtvr {
namespace {

TEST(CommandLineTest, TcpTakesThePortThatFollowsIt) {
  // A port of 0 means the option is absent and -1 that it is there without a usable port. 65536
  // passes the parser's overflow check, which stops above hi + 1, and is refused by the range
  // check after it.
  struct Case {
    std::vector<std::string> args;
    int port;
  } cases[] = {
      {{}, 0},
      {{"-TCP", "2000"}, 2000},
      {{"/tcp", "65535"}, 65535},
      {{"-tcp2000"}, 2000},
      // The value ends at the blank: the drop file may follow it.
      {{"-TCP", "41234", "-D", "/bbs/node1/door.sys"}, 41234},
      {{"-D", "/BBS/", "-TCP", "1"}, 1},
      {{"-TCP"}, -1},
      {{"-TCP", "0"}, -1},
      {{"-TCP", "65536"}, -1},
      {{"-TCP", "-1"}, -1},
      {{"-TCP", "20x0"}, -1},
      {{"-TCP", "{srvPort}"}, -1},
  };
  for (const Case& c : cases) {
    CommandLine cmd = Make({std::nullopt, c.args});
    EXPECT_EQ(TcpPortOption(cmd), c.port) << cmd.Text();
  }
}

// The search for an option's key runs over the whole text: -TCP and its port
// must be found by no other option, and no other option's text by TCP.
TEST(CommandLineTest, NoOtherOptionIsFoundInTcpOrItsPort) {
  // The text is " -TCP 2000", whose one dash is followed by T, so keys such as -P or -D find
  // nothing although the word holds a P.
  const CommandLine tcp = Make({std::nullopt, {"-TCP", "2000"}});
  for (const char* other : {"?", "B", "D", "DEBUG", "G", "I", "INSTALL", "SETUP", "UPDATE", "NODE", "NOEMS",
                            "NOXMS", "P", "X"}) {
    EXPECT_FALSE(tcp.Has(other)) << other;
  }
  // Puts the other options and a path into one text, with part of them coming from VTVR, so both
  // sources are searched for TCP.
  const CommandLine others = Make({"-X -NOEMS -NOXMS", {"-B", "9600", "-P", "2", "-DEBUG", "-G", "-I", "V.INI",
                                                        "-NODE", "3", "-SETUP", "-D", "/BBS/NODE3/"}});
  EXPECT_FALSE(others.Has("TCP")) << others.Text();
  // The result must be 0 and not -1: with the key absent, the numbers behind -B, -P and -NODE are
  // not looked at.
  EXPECT_EQ(TcpPortOption(others), 0);
}

}  // namespace
}  // namespace vtvr
