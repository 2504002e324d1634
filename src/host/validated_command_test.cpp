/*
 * Tests the splitting of the command by itself, then the whole run against a fake process runner,
 * screen and file system. The fake records the calls it gets and returns a result set by the test,
 * so no program is started. The run tests read the outcome back from the node's trace file and
 * from the screen text.
 */
#include "host/validated_command.h"

#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr {
namespace {

using Words = std::vector<std::string>;

TEST(CommandWordsTest, SplitByTheDoorExpandedAsData) {
  // The name holds blanks, both kinds of quotes and shell characters; it must arrive as one word,
  // unchanged, wherever %N stands.
  const CommandValues values{"X; rm -rf $(id) \"q\" 'b'  z", "20", "7", "200-234-5678", "2"};
  struct Case {
    const char* command;
    std::optional<Words> words;
  } cases[] = {
      {"/usr/bin/tool %N", Words{"/usr/bin/tool", "X; rm -rf $(id) \"q\" 'b'  z"}},
      {"tool --user=%R --level=%L", Words{"tool", "--user=7", "--level=20"}},
      {"  tool\t%P   %D  ", Words{"tool", "200-234-5678", "2"}},
      {"tool \"two words\" a\"b c\"d", Words{"tool", "two words", "ab cd"}},
      {"tool \"\" %%N 100% %x", Words{"tool", "", "%N", "100%", "%x"}},
      {"tool %n%l", Words{"tool", "X; rm -rf $(id) \"q\" 'b'  z20"}},
      {"tool \"open", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\"\" tool", std::nullopt},
  };
  // Among the cases, quotes in the middle of a word join their parts, so a"b c"d becomes ab cd. An
  // empty quoted argument is kept, but as the first word it leaves no program to run and the
  // result is none.
  for (const Case& c : cases) EXPECT_EQ(CommandWords(c.command, values), c.words) << c.command;
}

struct RunValidatedCommandTest : ::testing::Test {
  TestEnv t;
  SessionContext ctx{t.env()};

  RunValidatedCommandTest() {
    // Without this TraceLine writes nothing and the checks on the trace could not pass.
    ctx.config.TraceLog = true;
    ctx.door.UserName = "ADA CALLER";
    ctx.door.SecurityLevel = 20;
    // Counted from 0, so the command line must show record 7.
    ctx.door.UserRecordNo = 6;
    ctx.door.PhoneNumber = "200-234-5678";
    ctx.door.Node = 2;
  }
  // The trace file is named after node 2, set above; it does not exist until a first line is
  // traced, and then counts as empty.
  std::string Trace() { return t.FileExists("VTVR.2") ? t.ReadFile("VTVR.2") : std::string(); }
};

TEST_F(RunValidatedCommandTest, RunsTheWordsAndTracesTheOutcome) {
  RunValidatedCommand(ctx);  // none set: nothing runs
  EXPECT_TRUE(t.processes.calls.empty());

  ctx.host.ValidatedCommand = "/opt/bbs/setlevel --user=%R %N %L %P %D";
  t.processes.result.firstLine = "level of 7 set to 20";
  RunValidatedCommand(ctx);
  ASSERT_EQ(t.processes.calls.size(), 1u);
  EXPECT_EQ(t.processes.calls[0].argv,
            (Words{"/opt/bbs/setlevel", "--user=7", "ADA CALLER", "20", "200-234-5678", "2"}));
  EXPECT_EQ(t.processes.calls[0].timeLimitSeconds, kValidatedCommandTimeLimit);
  // The program's own line follows the outcome, indented by two blanks.
  EXPECT_NE(Trace().find("ValidatedCommand setlevel exit status 0\r\n  level of 7 set to 20\r\n"),
            std::string::npos)
      << Trace();
  EXPECT_TRUE(t.screen.Text().empty());  // a success is not shown

  // No record named: %R is empty.
  ctx.door.UserRecordNo = -1;
  RunValidatedCommand(ctx);
  // The value is empty but the text around it remains, so the argument is still passed and the
  // later ones keep their places.
  EXPECT_EQ(t.processes.calls.back().argv[1], "--user=");
}

TEST_F(RunValidatedCommandTest, FailuresAreShownLocallyAndTraced) {
  ctx.host.ValidatedCommand = "/opt/bbs/setlevel %N";
  // The result's values stand in the order start error, timed out, exit status, signal, first
  // line. Start error 2 is the system's "No such file or directory".
  struct Case {
    ProcessResult result;
    const char* text;
  } cases[] = {
      {{2, false, -1, 0, ""}, "setlevel could not start: No such file or directory"},
      {{0, true, -1, 0, ""}, "setlevel stopped after 30 seconds"},
      {{0, false, -1, 9, ""}, "setlevel ended by signal 9"},
      {{0, false, 3, 0, "no such\x1b[1m user"}, "setlevel exit status 3"},
  };
  for (const Case& c : cases) {
    t.processes.result = c.result;
    RunValidatedCommand(ctx);
    const std::string line = "ValidatedCommand failed: " + std::string(c.text);
    // The byte 0xFE that Failed writes is a small square in CP437; the screen text holds it as the
    // three UTF-8 bytes of that character.
    EXPECT_NE(t.screen.Text().find("\xE2\x96\xA0 " + line), std::string::npos) << t.screen.Text();
    EXPECT_NE(Trace().find(line), std::string::npos) << Trace();
  }
  // The escape byte has become one blank, while the printable rest of the sequence, [1m, stays.
  EXPECT_NE(Trace().find("  no such [1m user\r\n"), std::string::npos) << Trace();

  ctx.host.ValidatedCommand = "/opt/bbs/setlevel \"%N";
  // The count is taken beforehand because the cases above have already made calls; an open quote
  // must be reported without adding one.
  const std::size_t calls = t.processes.calls.size();
  RunValidatedCommand(ctx);
  EXPECT_EQ(t.processes.calls.size(), calls);
  EXPECT_NE(Trace().find("ValidatedCommand failed: cannot be split into words"), std::string::npos);
}

}  // namespace
}  // namespace vtvr
