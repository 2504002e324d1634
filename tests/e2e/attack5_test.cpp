// Hostile review, fifth round: whole-door runs of a set-up that tells a
// caller the new access is active when nothing raised it, and of a second
// account that validates the first one's number.
#include "shared/exit_codes.h"
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr::test {
namespace {

// A package that reads no drop file back (WWIV: docs/bbs-packages.md) gets
// the level only through ValidatedCommand. Its DOOR.SYS written back is no
// raise: the caller is told the sysop finishes, HEYSYSOP.LOG says the level
// was not changed, and the code is 205, where it was "validated", a note of
// a changed level and 201. Synchronet reads DOOR.SYS back (line 15).
TEST(Attack5Test, ADoorSysThePackageDoesNotReadIsNoRaise) {
  struct Case {
    const char* package;
    DropFile (*dropFile)();
    int code;
    bool raised;
  } cases[] = {
      {"wwiv", WwivDoorSys, kExitVerifiedNotRaised, false},
      {"synchronet", SynchronetDoorSys, kExitPreValidated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.config.SysopNote = true;
    n.extraIni = "[LocalExchanges]\r\n234\r\n[PreValidated]\r\n200-234-5678\r\n[Node2]\r\nBbsPackage=" +
                 std::string(c.package) + "\r\n[Host]\r\nUserFile=none\r\nResultExitCodes=yes\r\n";
    n.WriteAll();
    n.Remove("VTDOORS.DAT");
    n.Remove("WORK/VTUSERS.DAT");
    n.WriteFile("NODE2/door.sys", c.dropFile().Text());
    DoorRunOptions options;
    options.cwd = t.Dir();
    options.args = {"-D", n.Path("NODE2")};
    CallerLineRun run(CallerLineRun::Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("c");
    EXPECT_EQ(run.Wait(60), c.code) << run.Unmatched();
    EXPECT_EQ(Contains(run.Received(), kValidatedText), c.raised) << run.Received();
    EXPECT_EQ(Contains(run.Received(), "The sysop will finish raising your access."), !c.raised);
    const std::string note = n.ReadFile("WORK/HEYSYSOP.LOG");
    EXPECT_EQ(Contains(note, "was NOT changed to"), !c.raised) << note;
    EXPECT_EQ(n.ReadLines("NODE2/door.sys")[14], "20");  // written back all the same
  }
}

// Two accounts of one name on a BBS whose user file is the only list of
// validated numbers (UseIndex and ScanValidatedLog off, the defaults): the
// second account validated the first one's number, since every record of
// the caller's name passed for the caller's own. One number is one account.
// The caller-ID file's grant asks the same check: there the second
// account was pre-validated, with no call-back at all.
TEST(Attack5Test, ASecondAccountOfTheSameNameIsADuplicateInTheUserFile) {
  for (const bool callerId : {false, true}) {
    SCOPED_TRACE(callerId ? "caller-ID file" : "call-back");
    TestEnv t;
    NodeFixture n(t.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    if (callerId) n.config.CallerIdFile = "CALLERID.TXT";
    // Record 2 is validated with the number; the caller is record 4, of
    // the same name and number.
    n.users = {{"BERT OTHER", "200-111-2222", 10},
               {"ADA CALLER", "200-234-5678", 20},
               {"CLEO THIRD", "200-333-4444", 20},
               {"ADA CALLER", "200-234-5678", 10}};
    n.door.recordNo = 4;
    n.WriteAll();
    n.WriteFile("CALLERID.TXT", "12/23 16:31 NMBR=2002345678\r\n");
    const DoorRunResult run = RunDoorIn(t.Dir(), "c\r3ADA CALLER\nsecret\n", {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_TRUE(Contains(out, kDuplicateText)) << out;
    EXPECT_FALSE(Contains(out, kValidatedText)) << out;
    EXPECT_FALSE(Contains(out, "Your number is pre-validated.")) << out;
    EXPECT_EQ(DoorFileLevel(n), "10");
    EXPECT_FALSE(n.Exists("VTVR.VAL"));
  }

  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.extraIni = std::string(kLocalExchanges);
  n.door.recordNo = 4;

  // The caller's own record, validated already under another spelling of
  // the name, is no duplicate of the caller.
  n.users = {{"BERT OTHER", "200-111-2222", 10},
             {"ADA CALLER", "200-222-0000", 10},
             {"CLEO THIRD", "200-333-4444", 20},
             {"Ada Caller", "200-234-5678", 20}};
  n.WriteAll();
  const DoorRunResult again = RunDoorIn(t.Dir(), "c\r3ADA CALLER\nsecret\n", {}, 60);
  ASSERT_FALSE(again.timedOut);
  EXPECT_FALSE(Contains(again.OutText(), kDuplicateText)) << again.OutText();
  EXPECT_TRUE(Contains(again.OutText(), kValidatedText)) << again.OutText();
}

}  // namespace
}  // namespace vtvr::test
