/*
 * Checks the number matching from the inside out: first the bare pattern compare, then each form
 * of list entry, then the whole local-number decision over an INI and an exchange file written to
 * a test environment. The first two parts are tables of pure calls. The last shares a fixture
 * whose local area code is 200, and covers search order, the special flag, absent sources and a
 * read error.
 */
#include "rules/long_distance.h"

#include "config/ini_file.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>

namespace vtvr {
namespace {

struct PatternCase {
  const char* pattern;
  const char* number;
  bool match;
};

TEST(MatchNumberPattern, PositionByPosition) {
  // The "*" cases show that a wildcard cannot repair an earlier difference: "200-234-56*" against
  // 200-234-5700 stops at position 9, "6" against "7", before the "*" at position 10 is reached.
  const PatternCase cases[] = {
      {"200-234-5678", "200-234-5678", true},
      {"200-234-5678", "200-234-5679", false},
      {"200-234-56*", "200-234-5600", true},
      {"200-234-56*", "200-234-5699", true},
      {"200-234-56*", "200-234-5700", false},
      {"200-234-56?8", "200-234-5608", true},
      {"200-234-56?8", "200-234-5698", true},
      {"200-234-56?8", "200-234-5609", false},
      {"*", "999-999-9999", true},
      // Text after a full number is not compared.
      {"200-234-5678 John, secret", "200-234-5678", true},
      // A position beyond the pattern's end is a blank: it matches no digit.
      {"200-234-567", "200-234-5678", false},
      {"", "200-234-5678", false},
      // Only the number's first 12 characters take part.
      {"200-234-5678", "200-234-5678 extra", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchNumberPattern(c.pattern, c.number), c.match)
        << "pattern '" << c.pattern << "' number '" << c.number << "'";
  }
}

struct EntryCase {
  const char* line;
  const char* number;
  bool match;
};

TEST(MatchExchangeEntry, EveryFormWithLocalAreaCode200) {
  // Length and punctuation pick the form, so near neighbours behave differently: "234" needs the
  // area code, "234:240" ignores it, and "200-234" has neither 3 nor 12 characters nor a colon and
  // is compared as a prefix.
  const EntryCase cases[] = {
      // exchange: needs the local area code
      {"234", "200-234-5678", true},
      {"234", "300-234-5678", false},
      {"234", "200-235-5678", false},
      {"234 ; downtown", "200-234-5678", true},
      {"234;downtown", "200-234-5678", true},
      {"  234", "200-234-5678", true},
      // exchange range: area code not looked at, ends included
      {"234:240", "200-236-0000", true},
      {"234:240", "300-236-0000", true},
      {"234:240", "200-234-0000", true},
      {"234:240", "200-240-0000", true},
      {"234:240", "200-241-0000", false},
      {"234:240", "200-233-9999", false},
      // area and exchange range
      {"200-234:240", "200-240-9999", true},
      {"200-234:240", "200-234-0000", true},
      {"200-234:240", "300-236-0000", false},
      {"200-234:240", "200-241-0000", false},
      // pattern: 12 characters or a "*"
      {"200-234-56*", "200-234-5650", true},
      {"200-234-56*", "200-235-5650", false},
      {"200-234-5678", "200-234-5678", true},
      {"200-234-5678", "200-234-5679", false},
      {"200-234-56?8", "200-234-5698", true},
      // prefix
      {"200-", "200-999-0000", true},
      {"200-", "201-999-0000", false},
      {"200-234", "200-234-0001", true},
      {"200-234", "200-235-0001", false},
      // nothing to match
      {"", "200-234-5678", false},
      {"   ;  ", "200-234-5678", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchExchangeEntry(c.line, c.number, "200"), c.match)
        << "line '" << c.line << "' number '" << c.number << "'";
  }
}

class IsLocalNumberTest : public ::testing::Test {
 protected:
  IsLocalNumberTest() : ctx(env.env()) { ctx.config.LocalAreaCode = "200"; }

  // ASSERT_TRUE returns from this helper only, so a calling test goes on after a failed load, with
  // the failure recorded.
  void LoadIni(std::string_view text) {
    env.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(env.fs, env.screen, "VTVR.INI", 0x11);
    ASSERT_TRUE(ctx.ini);
  }

  // Must stay declared before ctx, which is constructed from it: members are initialized in the
  // order of declaration.
  TestEnv env;
  SessionContext ctx;
};

TEST_F(IsLocalNumberTest, SectionsThenExchangeFile) {
  LoadIni(
      "[LocalExchanges]\n"
      "234 ; downtown\n"
      "250:259\n"
      "[LocalAreaCode]\n"
      "300-\n"
      "[LocalSpecial]\n"
      "400-555\n"
      "234\n"  // also in [LocalExchanges], which is searched first
      "[Other]\n"
      "500-\n");
  // The remark line and the empty line give empty entries and must match nothing. "700-*" is short
  // but goes to the pattern compare because of its "*".
  env.WriteFile("VTVR.XCH", "; sysop's exchange list\r\n600-100:199\r\n\r\n700-*\r\n");
  struct Case {
    const char* number;
    bool local;
    bool special;
  };
  // 200-255-0000 falls in 250:259, and 600-150-0000 in the file's 600-100:199. 100-234-5678 has a
  // listed exchange but the wrong area code, so "234" does not make it local.
  const Case cases[] = {
      {"200-234-5678", true, false}, {"200-255-0000", true, false}, {"300-111-2222", true, false},
      {"400-555-1212", true, true},  {"600-150-0000", true, false}, {"700-000-0000", true, false},
      {"200-235-0000", false, false}, {"500-100-0000", false, false}, {"600-200-0000", false, false},
      {"100-234-5678", false, false},
  };
  for (const auto& c : cases) {
    // Reset for each case, since a flag left set by 400-555-1212 would carry over into the numbers
    // after it.
    bool special = false;
    EXPECT_EQ(IsLocalNumber(ctx, c.number, special), c.local) << c.number;
    EXPECT_EQ(special, c.special) << c.number;
  }
  // The flag is only ever set.
  bool special = true;
  EXPECT_TRUE(IsLocalNumber(ctx, "200-234-5678", special));
  EXPECT_TRUE(special);
  // A number found nowhere leaves the flag set too, so a caller has to clear it before asking.
  EXPECT_FALSE(IsLocalNumber(ctx, "900-234-5678", special));
  EXPECT_TRUE(special);
}

TEST_F(IsLocalNumberTest, MissingOrEmptySourcesMeanLongDistance) {
  bool special = false;
  EXPECT_FALSE(IsLocalNumber(ctx, "200-234-5678", special));  // no INI, no VTVR.XCH
  // Now the section exists without entries and the file exists without lines, which must give the
  // same answer as having neither.
  LoadIni("[LocalExchanges]\n");
  env.WriteFile("VTVR.XCH", "");
  EXPECT_FALSE(IsLocalNumber(ctx, "200-234-5678", special));
  env.WriteFile("VTVR.XCH", "234\n");
  // With the section still empty, the match can only come from the file, and a match there does
  // not set the flag.
  EXPECT_TRUE(IsLocalNumber(ctx, "200-234-5678", special));
  EXPECT_FALSE(special);
}

TEST_F(IsLocalNumberTest, ReadErrorInTheExchangeFileEndsTheProgram) {
  // The entry does not match the number, so the search has to go on reading and cannot return
  // early with a match.
  env.WriteFile("VTVR.XCH", "999\n");
  env.fs.Inject(FaultFileSystem::Op::kRead, "VTVR.XCH", 1, EIO);
  bool special = false;
  try {
    IsLocalNumber(ctx, "200-234-5678", special);
    // Reached only if the call returns normally, which would mean the read error was taken for the
    // end of the list.
    FAIL() << "expected the run-time check to end the program";
  } catch (const DoorExit& e) {
    // The exit code is the error number of the failed read itself.
    EXPECT_EQ(e.code, EIO);
  }
}

}  // namespace
}  // namespace vtvr
