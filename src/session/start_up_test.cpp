/*
 * Calls the start-up with a faked VTVR variable and argument list and checks which of its two ways
 * out it takes. Either it writes help or version text and throws DoorExit with 0, or it returns
 * silently with ctx.cmd built for the session. The short help of -? and the long one of --help are
 * separate texts with separate tests. The last test follows the options from both sources into the
 * finished command line.
 */
#include "session/start_up.h"

#include "session/help_text.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr {
namespace {

// The short help, compared with the screen line by line, blank lines included, so a change to that
// text has to be made here as well. It still lists the overlay options as working ones, which the
// long help must not do.
const std::vector<std::string> kExpectedHelp = {
    " VTVR Command Line Parameters: ('/' may be used instead of '-')",
    "",
    "    -B Force baud rate [110..115200]",
    "    -D Door file path  [and name.]",
    "    -DEBUG mode, for testing purposes",
    "    -I Alternate name of INI file to be used",
    "    -NODE (use only as directed)",
    "    -NOEMS don't use EMS for overlay",
    "    -NOXMS don't use XMS for overlay",
    "    -P Force comm port [1..4]",
    "    -X Allow auto detection (DesqView, 4Dos, Share, Fossil)",
    "",
};

struct StartUpCase {
  const char* name;
  const char* env;  // nullptr: VTVR not set
  std::vector<const char*> args;
  bool help;
};

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpTest, ShowsHelpAndEndsOrBuildsCommandLine) {
  const StartUpCase& c = GetParam();
  TestEnv t;
  if (c.env != nullptr) t.environment.Set("VTVR", c.env);
  SessionContext ctx(t.env());
  std::vector<const char*> argv = {"vtvr"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());

  // Stays -1 when no DoorExit is thrown, which tells a normal return from an exit with code 0.
  int exitCode = -1;
  try {
    RunStartUp(ctx, static_cast<int>(argv.size()), argv.data());
  } catch (const DoorExit& e) {
    exitCode = e.code;
  }
  if (c.help) {
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(t.screen.Lines(), kExpectedHelp);
  } else {
    EXPECT_EQ(exitCode, -1) << "the start-up goes on";
    EXPECT_TRUE(t.screen.Lines().empty());
  }
}

// The two bare question marks differ by the blank that Build puts after the VTVR value. VTVR set
// to "?" gives the text "? ", which begins with the mark and asks for help. As an argument with
// VTVR unset it gives " ?", which begins with a blank and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpTest,
    ::testing::Values(StartUpCase{"DashQuestion", nullptr, {"-?"}, true},
                      StartUpCase{"SlashQuestionAfterOptions", nullptr, {"-P2", "/?"}, true},
                      StartUpCase{"EnvironmentQuestion", "?", {}, true},
                      StartUpCase{"BareQuestionArgument", nullptr, {"?"}, false},
                      StartUpCase{"NoEmsNoXmsAccepted", "-NOEMS", {"-noxms", "-X"}, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --help names every option the command line acts on, each with what it
// does on Linux; the two that do nothing here stand apart on one line, and
// nothing speaks of what Linux does not have (overlays, EMS, the old
// multitasker).
TEST(StartUpLongOptionTest, HelpListsWhatWorksAndNamesTheIgnoredOnesApart) {
  std::string help;
  for (std::string_view line : kLongHelpLines) help += std::string(line) + "\n";
  for (const char* option : {"-D path", "-I name", "-TCP port", "-B speed", "-P port", "-NODE n", "-X ",
                             "-DEBUG", "-SETUP", "--help", "--version", "-?"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  std::size_t ignoredLines = 0;
  for (std::string_view line : kLongHelpLines) {
    const bool names = line.find("-NOEMS") != std::string_view::npos || line.find("-NOXMS") != std::string_view::npos;
    if (names) {
      ++ignoredLines;
      EXPECT_NE(line.find("ignored"), std::string_view::npos) << line;
    }
  }
  // Exactly one line may name them: a line for each would count two, and leaving both out would
  // count zero.
  EXPECT_EQ(ignoredLines, 1u);
  for (const char* gone : {"EMS for overlay", "DesqView", "Fossil", "4Dos"}) {
    EXPECT_EQ(help.find(gone), std::string::npos) << gone;
  }
}

// --help and --version end the start-up before any option is looked at, so
// neither -SETUP nor a missing VTVR.DAT can lead anywhere else.
TEST(StartUpLongOptionTest, HelpAndVersionEndAtOnce) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> lines;
  };
  std::vector<std::string> longHelp;
  for (std::string_view line : kLongHelpLines) longHelp.emplace_back(line);
  // The last row shows that the order of the arguments does not matter: RunStartUp looks for
  // --version first, so it wins over a --help typed before it.
  const std::vector<Case> cases = {
      {{"--help"}, longHelp},
      {{"-SETUP", "--HELP"}, longHelp},
      {{"--version"}, {std::string(kVersionLine)}},
      {{"--help", "--version"}, {std::string(kVersionLine)}},
  };
  for (const Case& c : cases) {
    TestEnv t;
    SessionContext ctx(t.env());
    std::vector<const char*> argv = {"vtvr"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int exitCode = -1;
    try {
      RunStartUp(ctx, static_cast<int>(argv.size()), argv.data());
    } catch (const DoorExit& e) {
      exitCode = e.code;
    }
    EXPECT_EQ(exitCode, 0) << c.args.front();
    EXPECT_EQ(t.screen.Lines(), c.lines) << c.args.front();
    // Keeps each line within the width of an 80-column screen.
    for (const std::string& line : t.screen.Lines()) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(StartUpCommandLineTest, ComesFromEnvironmentAndArguments) {
  TestEnv t;
  t.environment.Set("VTVR", "-x");
  SessionContext ctx(t.env());
  const char* argv[] = {"vtvr", "-b9600", "-p2"};
  RunStartUp(ctx, 3, argv);
  EXPECT_EQ(ctx.cmd->Text(), "-X -B9600 -P2");
  EXPECT_TRUE(ctx.cmd->Has("X"));
  // -P is the last option, so its value is just "2". The 4 passed in would come back if the option
  // had not been found.
  EXPECT_EQ(ComPortOption(*ctx.cmd, 4), 2);
  // The value here is "9600 -P2", which ParseLong rejects as a whole, so the fallback 2400 is
  // returned and not 9600.
  EXPECT_EQ(BaudRateOption(*ctx.cmd, 0), 2400) << "-B's value runs on into -P2";
}

}  // namespace
}  // namespace vtvr
