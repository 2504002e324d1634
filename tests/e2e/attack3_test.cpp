// Hostile review, third round: whole-door runs of a caller who shapes the
// number in the BBS profile (the host's number, which the door trusts for
// its grants) so that a list meant for other numbers grants it, or so that
// a number another account holds is granted again without a call-back.
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr::test {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr std::string_view kLocalExchanges = "[LocalExchanges]\r\n234\r\n236\r\n";
constexpr std::string_view kPreValidatedText = "Your number is pre-validated.";
constexpr std::string_view kValidatedText = "You are validated to level";

std::string DoorFileLevel(const NodeFixture& n) {
  const std::vector<std::string> lines = n.ReadLines("VTDOORS.DAT");
  return lines.size() >= 15 ? lines[14] : std::string();
}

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

}  // namespace
}  // namespace vtvr::test
