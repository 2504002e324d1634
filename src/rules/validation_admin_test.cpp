/*
 * Exercises RunValidationAdmin end to end: each case writes door files into a fresh TestEnv, runs
 * a command through Admin, then compares the exit code, the two output streams and the files left
 * behind. IndexOf and ListOf build the binary files with the encoders declared in the rules
 * headers, while the text files are written out by hand. Files stay in the TestEnv between runs,
 * so within one test a later command sees what an earlier one changed and the order of the calls
 * matters. The list tests share one set of files through a fixture.
 */
#include "rules/validation_admin.h"

#include "config/config_record.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vtvr::test {
namespace {

// Both heading lines must still be there after a revoke, so the expected files below begin with
// this text as well as the input files.
constexpr std::string_view kValHeading = "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n";

// The entries follow one another with nothing between them. Each is appended with its explicit
// size because the bytes are binary and need not end at a zero.
std::string IndexOf(std::initializer_list<std::string_view> numbers) {
  std::string bytes;
  for (std::string_view n : numbers) {
    const IndexEntryBytes e = EncodeIndexEntry(n);
    bytes.append(reinterpret_cast<const char*>(e.data()), e.size());
  }
  return bytes;
}

// All records get the same phone and date, so only name and attempts tell them apart. The date
// comes out as 12-31-26 in the expected text of the list test; changing it here changes that text
// too. Attempts are narrowed to eight bits, so values must stay within 0 to 255.
std::string ListOf(std::initializer_list<std::pair<std::string_view, int>> entries) {
  std::string bytes;
  for (const auto& [name, attempts] : entries) {
    CallerListRecord r;
    r.Name = name;
    r.Phone = "200-236-1234";
    r.Date = 155958;
    r.Attempts = static_cast<std::uint8_t>(attempts);
    const CallerListBytes b = EncodeCallerListRecord(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

// The two streams are kept apart so that a test can tell a result from a complaint.
struct AdminRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The fixed login name is what the log assertions look for as the author, "Sysop alice". The
// environment is taken by reference, so the command's changes stay for the assertions and for the
// next run.
AdminRun Admin(TestEnv& t, std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  AdminRun r;
  r.code = RunValidationAdmin(t.env(), args, "alice", out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(RevokeTest, EverySpellingOfTheNumberLeavesIndexAndValidatedLogAndTheRestStaysByteForByte) {
  // The number as the caller would type it, in any spelling a key takes.
  for (const char* typed : {"200-236-1234", "(200) 236-1234", "1-200-236-1234", "2002361234"}) {
    SCOPED_TRACE(typed);
    TestEnv t;
    const std::string keep = "200-555-0000 at 09:00:00 on 12-01-26 : Bob Other #2\r\n";
    t.WriteFile("VTVR.VAL", std::string(kValHeading) + "200-236-1234 at 10:00:00 on 12-02-26 : Ada Caller #1\r\n" +
                                keep + "200-236-1234 at 11:00:00 on 12-03-26 : Ada Caller #1\r\n");
    // A partial entry at the end (an add cut short) stays for the next add.
    t.WriteFile("VTVR.IDX", IndexOf({"200-236-1234", "200-555-0000", "200-236-1234"}) + "\x05" "200");

    const AdminRun r = Admin(t, {"revoke", typed});
    ASSERT_EQ(r.code, kConfigToolDone) << r.err;
    EXPECT_EQ(t.ReadFile("VTVR.VAL"), std::string(kValHeading) + keep);
    // Both entries of the number go and the one between them stays, followed by the partial entry.
    // The literal is in two pieces because a hex escape takes every hex digit after it: written as
    // one, the digits 200 would become part of the escape.
    EXPECT_EQ(t.ReadFile("VTVR.IDX"), IndexOf({"200-555-0000"}) + "\x05" "200");
    const std::string log = t.ReadFile("VTVR.LOG");
    EXPECT_NE(log.find("Sysop alice (vtvrcfg) on "), std::string::npos) << log;
    EXPECT_NE(log.find(": revoked 200-236-1234\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Removed from VTVR.VAL: 200-236-1234 at 11:00:00 on 12-03-26 : Ada Caller #1"),
              std::string::npos);
    EXPECT_NE(log.find("  Removed from VTVR.IDX: 2 entries"), std::string::npos);

    // Nothing is left to revoke: said so, and nothing logged.
    const AdminRun again = Admin(t, {"revoke", typed});
    EXPECT_EQ(again.code, kConfigToolNothingFound);
    EXPECT_NE(again.err.find("200-236-1234: not validated here"), std::string::npos) << again.err;
    EXPECT_EQ(t.ReadFile("VTVR.LOG"), log);
  }
}

// The area code 200 from VTVR.DAT completes 236-1234 to 200-236-1234, the entry in the index.
// Without that setting the typed number would lack its first three digits.
TEST(RevokeTest, SevenDigitsTakeTheOwnAreaCodeAndAWordWithoutDigitsIsRefused) {
  TestEnv t;
  ConfigRecord config;
  config.LocalAreaCode = "200";
  t.WriteFile("VTVR.DAT", std::string(reinterpret_cast<const char*>(EncodeConfig(config).data()), ConfigRecord::kSize));
  t.WriteFile("VTVR.IDX", IndexOf({"200-236-1234"}));
  EXPECT_EQ(Admin(t, {"revoke", "236-1234"}).code, kConfigToolDone);
  EXPECT_EQ(t.ReadFile("VTVR.IDX"), "");

  const AdminRun bad = Admin(t, {"revoke", "ada"});
  EXPECT_EQ(bad.code, kConfigToolBadCommandLine);
  EXPECT_NE(bad.err.find("\"ada\": not a phone number"), std::string::npos) << bad.err;
}

// A name typed without a record matches in any letter case, with or without a "#" part, but as a
// whole name: "Ada Callers #8" begins with the typed text and must stay.
TEST(ResetTest, TheCallersEntriesGoWithAndWithoutRecordAndNoOneElses) {
  TestEnv t;
  t.WriteFile("VTVR.LST", ListOf({{"Ada Caller", 3}, {"Bob Other #2", 1}, {"ADA CALLER #7", 2}, {"Ada Callers #8", 4}}));
  const AdminRun r = Admin(t, {"reset", "ada", "caller"});  // a name of two words, unquoted
  ASSERT_EQ(r.code, kConfigToolDone) << r.err;
  EXPECT_NE(r.out.find("Removed from VTVR.LST: Ada Caller, 200-236-1234, 3 attempts"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Removed from VTVR.LST: ADA CALLER #7, 200-236-1234, 2 attempts"), std::string::npos);
  std::vector<std::string> left;
  TestEnv& env = t;
  SessionContext ctx(env.env());
  for (const CallerListRecord& e : ReadCallerList(ctx)) left.push_back(e.Name.str());
  // The expected order is not the one written above, where Bob Other #2 stood before Ada Callers
  // #8.
  EXPECT_EQ(left, (std::vector<std::string>{"Ada Callers #8", "Bob Other #2"}));
  EXPECT_NE(t.ReadFile("VTVR.LOG").find(": reset the attempts of ada caller"), std::string::npos);

  // A name given with its record is that one account only.
  t.WriteFile("VTVR.LST", ListOf({{"Eve #7", 1}, {"Eve", 1}, {"Eve #9", 1}}));
  ASSERT_EQ(Admin(t, {"reset", "Eve #7"}).code, kConfigToolDone);
  // Entries have a fixed size, so the file's length gives their count: three written, one removed,
  // two left.
  EXPECT_EQ(t.ReadFile("VTVR.LST").size(), 2 * kCallerListEntrySize);
  EXPECT_EQ(Admin(t, {"reset", "Nobody"}).code, kConfigToolNothingFound);
}

TEST(BlockTest, PatternsAreAddedAndRemovedInTheBadListAndTheIniIsOnlyNamed) {
  TestEnv t;
  t.WriteFile("VTVR.INI", "[DoNotValidate]\r\n900-*\r\n");
  t.WriteFile("VTVR.BAD", "976-*");  // the sysop's last line has no line end

  // The pattern is stored in the dashed form, not as typed, which is why the later block and
  // unblock of 200-236-1234 find this line.
  const AdminRun added = Admin(t, {"block", "(200) 236-1234"});
  ASSERT_EQ(added.code, kConfigToolDone) << added.err;
  EXPECT_EQ(added.out, "200-236-1234: added to VTVR.BAD\n");
  ASSERT_EQ(Admin(t, {"block", "201-?""?""?-*"}).code, kConfigToolDone);
  // The first addition has to end the unfinished 976-* line before writing its own, or the two
  // patterns would run together.
  EXPECT_EQ(t.ReadFile("VTVR.BAD"), "976-*\r\n200-236-1234\r\n201-?""?""?-*\r\n");

  // One refused command with its exit code and a fragment of the message expected on the error
  // stream. Every row needs a second argument, since the loop uses it as the trace label.
  struct Refused {
    std::vector<std::string> args;
    int code;
    std::string why;
  };
  for (const Refused& c : std::vector<Refused>{
           {{"block", "200-236-1234"}, kConfigToolNothingFound, "200-236-1234: already blocked in VTVR.BAD"},
           {{"block", "900-*"}, kConfigToolNothingFound, "900-*: already blocked in VTVR.INI [DoNotValidate]"},
           {{"block", "90#-*"}, kConfigToolBadCommandLine, "a pattern takes digits, '-', '?'"},
           {{"block", "12345"}, kConfigToolBadCommandLine, "neither a whole number"},
           {{"unblock", "900-*"}, kConfigToolNothingFound, "it is in VTVR.INI [DoNotValidate]: remove that line there"},
       }) {
    SCOPED_TRACE(c.args[1]);
    const AdminRun r = Admin(t, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
  // The rows share one environment, so this single comparison shows that none of the refused
  // commands altered the list.
  EXPECT_EQ(t.ReadFile("VTVR.BAD"), "976-*\r\n200-236-1234\r\n201-?""?""?-*\r\n");

  ASSERT_EQ(Admin(t, {"unblock", "200-236-1234"}).code, kConfigToolDone);
  EXPECT_EQ(t.ReadFile("VTVR.BAD"), "976-*\r\n201-?""?""?-*\r\n");
  const std::string log = t.ReadFile("VTVR.LOG");
  EXPECT_NE(log.find(": blocked 200-236-1234 (VTVR.BAD)"), std::string::npos) << log;
  EXPECT_NE(log.find(": unblocked 200-236-1234 (VTVR.BAD)"), std::string::npos) << log;
}

// The log places two attempts by Ada Caller around her validation at 10:00:05: 09:59:00 on Node3
// and 10:30:00 on Node4. The list must name Node3, the attempt before it. Bob has no attempt in
// the log, so his node stays blank or "-". The VTVR.INI and VTVR.OK patterns carry passwords that
// must not be shown.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.WriteFile("VTVR.VAL", std::string(kValHeading) + "200-236-1234 at 10:00:05 on 12-02-26 : Ada Caller #1\r\n" +
                                "200-555-0000 at 09:30:00 on 12-03-26 : Bob \"B\" Other\r\n");
    t.WriteFile("VTVR.LOG", "VTVR 1.4c Log File\r\n"
                            "User: Ada Caller attempting validation on 12-02-26 at 09:59:00 on Node3\r\n"
                            "User: Ada Caller attempting validation on 12-02-26 at 10:30:00 on Node4\r\n");
    t.WriteFile("VTVR.LST", ListOf({{"Cy Third #5", 2}}));
    t.WriteFile("VTVR.INI", "[PreValidated]\r\n200-555-*, secret, 40\r\n[DoNotValidate]\r\n900-*\r\n");
    t.WriteFile("VTVR.OK", "201-222-3333;hidden\r\n");
    t.WriteFile("VTVR.BAD", "976-*\r\n");
  }
  TestEnv t;
};

TEST_F(ListTest, ReadsAtATerminalNewestFirstWithTheNodeFromTheLogAndNoPassword) {
  const AdminRun r = Admin(t, {"list"});
  ASSERT_EQ(r.code, kConfigToolDone) << r.err;
  // VTVR.VAL holds the older entry first, so this order also checks the sorting. The text is
  // compared whole, so a change to any column width or heading has to be made here too.
  EXPECT_EQ(r.out,
            "Validated numbers, newest first (VTVR.VAL): 2\n"
            "  12-03-26  09:30:00  -        200-555-0000    Bob \"B\" Other\n"
            "  12-02-26  10:00:05  Node3    200-236-1234    Ada Caller #1\n"
            "\nCallers with failed call-backs (VTVR.LST): 1\n"
            "  Cy Third #5                     200-236-1234    2 attempts   last 12-31-26\n"
            "\nPre-validated patterns: 2\n"
            "  200-555-*       level 40    VTVR.INI [PreValidated]\n"
            "  201-222-3333                VTVR.OK\n"
            "\nBlocked patterns: 2\n"
            "  900-*                     VTVR.INI [DoNotValidate]\n"
            "  976-*                     VTVR.BAD\n");
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  EXPECT_EQ(r.out.find("hidden"), std::string::npos);
}

TEST_F(ListTest, FiltersAndScriptFormats) {
  // By number in another spelling: its validations and the patterns that
  // match it.
  const AdminRun tsv = Admin(t, {"list", "--number", "(200) 555-0000", "--tsv"});
  ASSERT_EQ(tsv.code, kConfigToolDone) << tsv.err;
  // Fields without a value keep their tabs: Bob's node and record number are both empty. Of the
  // four patterns only 200-555-* matches 200-555-0000, and Cy Third's entry has another number.
  EXPECT_EQ(tsv.out,
            "validated\t12-03-26\t09:30:00\t\t200-555-0000\tBob \"B\" Other\t\n"
            "prevalidated\t200-555-*\t40\tVTVR.INI [PreValidated]\n");

  const AdminRun json = Admin(t, {"list", "--name", "ada", "--json"});
  ASSERT_EQ(json.code, kConfigToolDone) << json.err;
  // The script format splits "Ada Caller #1" into name and record, which the terminal format
  // prints together. With a name filter no pattern lines appear.
  EXPECT_EQ(json.out,
            "{\"kind\":\"validated\",\"date\":\"12-02-26\",\"time\":\"10:00:05\",\"node\":\"Node3\","
            "\"number\":\"200-236-1234\",\"name\":\"Ada Caller\",\"record\":\"1\"}\n");
  EXPECT_NE(Admin(t, {"list", "--name", "bob", "--json"}).out.find("\"name\":\"Bob \\\"B\\\" Other\""),
            std::string::npos);

  const AdminRun bad = Admin(t, {"list", "--csv"});
  EXPECT_EQ(bad.code, kConfigToolBadCommandLine);
  EXPECT_NE(bad.err.find("list: \"--csv\" not understood"), std::string::npos);
}

TEST(AdminErrorsTest, AnUnreadableFileIsNamedWithItsError) {
  TestEnv t;
  t.MakeDir("VTVR.VAL");  // a directory where the log should be
  const AdminRun r = Admin(t, {"list"});
  EXPECT_EQ(r.code, kConfigToolFileFailed);
  // This error is looked for on the environment's screen, not in the error stream that Admin
  // captures.
  EXPECT_NE(t.screen.Text().find("VTVR.VAL"), std::string::npos) << t.screen.Text();
}

}  // namespace
}  // namespace vtvr::test
