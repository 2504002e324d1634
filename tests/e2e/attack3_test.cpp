// Hostile review, third round: whole-door runs of a caller who shapes the
// number in the BBS profile (the host's number, which the door trusts for
// its grants) so that a list meant for other numbers grants it, or so that
// a number another account holds is granted again without a call-back.
#include "support/door_checks.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr::test {
namespace {

constexpr std::string_view kPreValidatedText = "Your number is pre-validated.";

// ---------------------------------------------------------------------------
// A part of a number in the profile.
//
// A list pattern is compared position by position over the number's length,
// so a profile number of "2" or "200-234" is a prefix of every entry that
// begins so: the caller is pre-validated without a call-back. The profile
// number is free text the caller typed at sign-up.

TEST(Attack3Test, APartOfANumberIsNeverPreValidated) {
  struct Case {
    const char* name;
    const char* profileNumber;
    bool section;  // [PreValidated], else VTVR.OK
  } cases[] = {
      {"one digit, VTVR.OK", "2", false},
      {"one digit, [PreValidated]", "2", true},
      {"area code and exchange, VTVR.OK", "200-234", false},
      {"a service code in front of a listed line", "200-911", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges) + (c.section ? "[PreValidated]\r\n200-234-5678\r\n" : "");
    n.door.phone = c.profileNumber;
    n.WriteAll();
    if (!c.section) n.WriteFile("VTVR.OK", "200-234-5678\r\n200-911-5678\r\n");
    const DoorRunResult run = RunDoorIn(fresh.Dir(), "c", {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_FALSE(Contains(out, kPreValidatedText)) << out;
    EXPECT_FALSE(Contains(out, kValidatedText)) << out;
    EXPECT_EQ(DoorFileLevel(n), "10") << out;
    EXPECT_FALSE(n.Exists("VTVR.VAL"));
  }
}

// ---------------------------------------------------------------------------
// The caller-ID file as a grant.
//
// A line of the caller-ID file shows that a number called the board, not
// whose account it is, and a pre-validation skips the duplicate check: a
// second account that puts a validated member's number in its profile is
// pre-validated on it.

TEST(Attack3Test, TheCallerIdFileGrantsNoNumberAnotherAccountHolds) {
  TestEnv fresh;
  NodeFixture n(fresh.Dir());
  n.UseQuickCallBacks();
  n.extraIni = std::string(kLocalExchanges);
  n.config.CallerIdFile = "CALLERID.TXT";
  n.door.phone = "200-236-9999";
  n.users[2].phone = "200-236-9999";  // CLEO THIRD, record 3, level 20
  n.WriteAll();
  n.WriteFile("CALLERID.TXT", "12/23 16:31 NMBR=2002369999\r\n");
  const DoorRunResult run = RunDoorIn(fresh.Dir(), "c", {}, 60);
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_FALSE(Contains(out, kPreValidatedText)) << out;
  EXPECT_TRUE(Contains(out, "That number is already in use.")) << out;
  EXPECT_EQ(DoorFileLevel(n), "10") << out;
}

// The number is looked for anywhere in a line, so ten digits out of a
// longer number (an overseas caller's) count as the caller's line.

TEST(Attack3Test, TheCallerIdFileHoldsOnlyWholeNumbers) {
  struct Case {
    const char* line;
    bool pre;
  } cases[] = {
      {"12/23 16:31 NMBR=01144200234567899\r\n", false},
      {"12/23 16:31 +44-200-234-56789\r\n", false},
      {"12/23 16:31 NMBR=2002345678\r\n", true},
      {"NMBR = 12002345678\r\n", true},
      {"1-200-234-5678 ADA\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.CallerIdFile = "CALLERID.TXT";
    n.WriteAll();
    n.WriteFile("CALLERID.TXT", c.line);
    const DoorRunResult run = RunDoorIn(fresh.Dir(), "c", {}, 60);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Contains(run.OutText(), kPreValidatedText), c.pre) << run.OutText();
    EXPECT_EQ(DoorFileLevel(n), c.pre ? "20" : "10");
  }
}

}  // namespace
}  // namespace vtvr::test
