// Whole-program runs set up as a Linux BBS package would run the door: its
// drop files, no host user file, the new level handed to the host's tool,
// the outcome in the exit code, the access code in place of a password the
// drop file does not carry.
#include "shared/exit_codes.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

struct BbsHostsE2eTest : ::testing::Test {
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};

  BbsHostsE2eTest() {
    node.UseQuickCallBacks();
    node.extraIni = "[LocalExchanges]\r\n234\r\n";
  }
  // [Host] lines; the BBS has no VTUSERS.DAT.
  void Host(std::string_view lines) {
    node.extraIni += "[Host]\r\nUserFile=none\r\n" + std::string(lines);
    node.WriteAll();
    node.Remove("WORK/VTUSERS.DAT");
  }
  DoorRunResult Run(std::string input, std::vector<std::string> args = {}) {
    return RunDoorIn(t.Dir(), std::move(input), std::move(args), 60);
  }
  std::string DoorFileLevel() {
    const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
    return lines.size() > 14 ? lines[14] : std::string();
  }
};

TEST_F(BbsHostsE2eTest, AHostileNameReachesTheValidatedCommandAsOneWordUnchanged) {
  const std::string name = ";rm -rf $(touch X) \"q\" 'b'  z";
  ASSERT_LE(name.size(), 30u);
  node.door.name = name;
  const std::string script = std::string(VTVR_SOURCE_DIR) + "/tests/fixtures/commands/record-args.sh";
  Host("ValidatedCommand=/bin/sh " + script + " " + node.Path("ARGS.TXT") + " %N %L\r\nResultExitCodes=yes\r\n");
  const DoorRunResult run = Run("c\r13" + name + "\nsecret\n");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, kExitValidated) << out;
  EXPECT_EQ(DoorFileLevel(), "20");
  // Each expansion arrived as one argument, byte for byte, and nothing of
  // it was run.
  EXPECT_EQ(node.ReadLines("ARGS.TXT"), (std::vector<std::string>{name, "20"})) << node.ReadFile("ARGS.TXT");
  EXPECT_FALSE(node.Exists("X"));
  const std::string log = node.ReadFile("VTVR.LOG");
  EXPECT_TRUE(Contains(log, "ValidatedCommand sh exit status 0\r\n  recorded 2 words\r\n")) << log;
}

TEST_F(BbsHostsE2eTest, AFailingCommandIsReportedAndTheValidationStands) {
  Host("ValidatedCommand=/bin/sh -c \"echo refused >&2 && exit 3\"\r\n");
  const DoorRunResult run = Run("c\r13ADA CALLER\nsecret\n");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;  // ResultExitCodes is off: the usual code
  EXPECT_EQ(DoorFileLevel(), "20");
  EXPECT_TRUE(Contains(out, "\xE2\x96\xA0 ValidatedCommand failed: sh exit status 3")) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), "ValidatedCommand failed: sh exit status 3\r\n  refused\r\n"));
}

TEST_F(BbsHostsE2eTest, ResultExitCodesGiveEachEndingItsCode) {
  struct Case {
    const char* what;
    std::string phone;
    std::string extraIni;
    std::string input;
    int code;
    const char* level;
  } cases[] = {
      {"validated", "200-234-5678", "", "c\r13ADA CALLER\nsecret\n", kExitValidated, "20"},
      {"pre-validated", "200-234-5678", "[PreValidated]\r\n200-234-5678\r\n", "c", kExitPreValidated, "20"},
      {"not validated", "200-234-5678", "", "c\r13ADA CALLER\nx\ny\nz\n", kExitNotValidated, "10"},
      // Long distance while long-distance call-back is off.
      {"not qualified", "300-555-1212", "", "c", kExitNotQualified, "10"},
      {"quit", "200-234-5678", "", "qy", kExitQuit, "10"},
      {"aborted before the dial", "200-234-5678", "", "ca", kExitQuit, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.UseQuickCallBacks();
    n.door.phone = c.phone;
    n.extraIni = "[LocalExchanges]\r\n234\r\n" + c.extraIni + "[Host]\r\nUserFile=none\r\nResultExitCodes=yes\r\n";
    n.WriteAll();
    const DoorRunResult run = RunDoorIn(dir.Dir(), c.input, {}, 60);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.code) << run.OutText();
    EXPECT_EQ(n.ReadLines("VTDOORS.DAT")[14], c.level);
  }
}

TEST_F(BbsHostsE2eTest, WithAskPasswordNoTheAccessCodeIsTheProof) {
  node.config.UseAccessCode = true;
  node.config.AccessCodeFromList = true;
  node.extraIni += "[Codes]\r\nBLUEFOX\r\n";
  Host("AskPassword=no\r\n");
  struct Case {
    const char* typed;  // at the access code question
    const char* level;
  } cases[] = {{"bluefox\n", "20"}, {"REDFOX\nGREYFOX\nBLUE\n", "10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    node.WriteDoorFile();
    const DoorRunResult run = Run(std::string("c\r13ADA CALLER\n") + c.typed);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_FALSE(Contains(out, "Password: ")) << out;
    EXPECT_EQ(DoorFileLevel(), c.level) << out;
  }
}

// DOOR32.SYS is never read back and there is no user file nor command: the
// level reaches the BBS by no way it reads. The caller is not told that the
// new access is active, the sysop learns it from HEYSYSOP.LOG and VTVR.LOG,
// and the exit code tells it apart; also when HostWorkDir is missing, so
// that the note cannot be written.
TEST_F(BbsHostsE2eTest, ALevelThatReachesNoWayTheBbsReadsIsToldAsSuch) {
  // A DOOR32.SYS carries no password: the access code stands in for it.
  node.config.UseAccessCode = true;
  node.config.AccessCodeFromList = true;
  node.extraIni += "[Codes]\r\nBLUEFOX\r\n";
  for (const char* workDir : {"WORK\\", "nohost/"}) {
    SCOPED_TRACE(workDir);
    node.config.HostWorkDir = workDir;
    node.WriteFile("CBCLOSE.ASC", "Your phone number is verified and your new access is active.\r\n");
    Host("AskPassword=no\r\nResultExitCodes=yes\r\n");
    std::filesystem::remove_all(node.Path("nohost"));
    node.Remove("VTDOORS.DAT");
    node.Remove("VTVR.VAL");
    node.Remove("VTVR.IDX");
    node.Remove("WORK/HEYSYSOP.LOG");
    const DropFile door32 = SynchronetDoor32Sys();  // comm type 0: a local session
    node.WriteFile("NODE2/door32.sys", door32.Text());
    // The caller has no phone number on file: Begin Call-Back asks for one.
    const DoorRunResult run = Run("c2002345678\ry\r13Ada\nBLUEFOX\n", {"-D", node.Path("NODE2")});
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, kExitVerifiedNotRaised) << out;
    EXPECT_FALSE(Contains(out, "new access is active")) << out;
    EXPECT_FALSE(Contains(out, "You are validated to level 20.")) << out;
    EXPECT_TRUE(Contains(out, "Your number is verified. The sysop will finish raising your access.")) << out;
    EXPECT_FALSE(Contains(out, "Runtime error")) << out;
    EXPECT_EQ(node.ReadFile("NODE2/door32.sys"), door32.Text());
    EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << node.ReadFile("VTVR.VAL");
    const std::string log = node.ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, "Level 20 not raised on the BBS:")) << log;
    EXPECT_TRUE(Contains(log, node.Path("NODE2") + "/door32.sys;\r\n    UserFile=none; no ValidatedCommand")) << log;
    if (std::string_view(workDir) == "WORK\\") {
      EXPECT_TRUE(Contains(node.ReadFile("WORK/HEYSYSOP.LOG"), "Ada was NOT changed to\r\n   20: set it by hand"))
          << node.ReadFile("WORK/HEYSYSOP.LOG");
    } else {
      EXPECT_TRUE(Contains(log, "HEYSYSOP.LOG not written: ")) << log;
    }
  }
}

// A DORINFO1.DEF (what Mystic's DG command writes, bbs_doors.pas
// Write_DORINFO) carries neither a phone number nor a password: the door
// asks for the number at once instead of asking to confirm an empty one,
// and asks for the access code in place of the password, with
// UseAccessCode off.
TEST_F(BbsHostsE2eTest, ADorInfoCallerTypesTheNumberAndTheAccessCodeStandsInForThePassword) {
  node.config.UseAccessCode = false;
  node.config.AccessCodeFromList = true;
  node.extraIni += "[Codes]\r\nBLUEFOX\r\n";
  Host("ResultExitCodes=yes\r\nAskPassword=no\r\n");
  node.Remove("VTDOORS.DAT");
  DropFile dorinfo = MysticDorInfo();
  dorinfo.lines[3] = "COM0";  // a local session: the call-back is simulated
  node.WriteFile("NODE1/DORINFO1.DEF", dorinfo.Text());
  const DoorRunResult run = Run("c2002345678\ry\r13Ada\nBLUEFOX\n", {"-D", node.Path("NODE1")});
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_FALSE(Contains(out, "Is  the number")) << out;
  EXPECT_FALSE(Contains(out, "Password: ")) << out;
  EXPECT_TRUE(Contains(out, "Your access code is BLUEFOX")) << out;
  // Verified; DORINFO is never read back, so the sysop raises the level.
  EXPECT_EQ(run.exitCode, kExitVerifiedNotRaised) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << node.ReadFile("VTVR.VAL");
}

// One Synchronet user on two nodes: validated through DOOR32.SYS under the
// alias (line 7), then back through DOOR.SYS under the real name (line 10,
// "Use Real Names" on: xtrn_sec.cpp, exec_xtrn, REALNAME), both with user
// number 7. The second run is the same caller, not a duplicate of the first.
TEST_F(BbsHostsE2eTest, OneUserUnderTwoDropFileTypesIsOneCaller) {
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "VTVR.IDX" : "VTVR.VAL");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.UseQuickCallBacks();
    n.config.UseIndex = index;
    n.config.UseAccessCode = true;
    n.config.AccessCodeFromList = true;
    n.extraIni = "[LocalExchanges]\r\n234\r\n[Codes]\r\nBLUEFOX\r\n[Host]\r\nUserFile=none\r\n"
                 "ResultExitCodes=yes\r\nAskPassword=no\r\n";
    n.WriteAll();
    n.Remove("VTDOORS.DAT");
    n.WriteFile("NODE2/door32.sys", SynchronetDoor32Sys().Text());  // comm type 0: local
    const DoorRunResult first = RunDoorIn(dir.Dir(), "c2002345678\ry\r13Ada\nBLUEFOX\n", {"-D", n.Path("NODE2")}, 60);
    ASSERT_FALSE(first.timedOut);
    ASSERT_EQ(first.exitCode, kExitVerifiedNotRaised) << first.OutText();

    DropFile doorSys = SynchronetDoorSys();
    doorSys.lines[0] = "COM0:";  // local
    n.WriteFile("NODE3/door.sys", doorSys.Text());
    const DoorRunResult second =
        RunDoorIn(dir.Dir(), "c\r13ADA CALLER\nBLUEFOX\n", {"-D", n.Path("NODE3")}, 60);
    ASSERT_FALSE(second.timedOut);
    const std::string out = second.OutText();
    EXPECT_EQ(second.exitCode, kExitValidated) << out;
    EXPECT_FALSE(Contains(out, "That number is already in use.")) << out;
    EXPECT_EQ(n.ReadLines("NODE3/door.sys")[14], "20");
  }
}

// After the grant the run ends with the grant's code whatever ends it at
// the closing screen: here the keyboard, whose input ends at the closing
// display's "more" prompt (the end of a local keyboard is a time-out).
TEST_F(BbsHostsE2eTest, AfterTheGrantATimeOutAtTheClosingScreenKeepsTheGrantsCode) {
  std::string longClose;
  for (int i = 1; i <= 40; ++i) longClose += "Closing line " + std::to_string(i) + "\r\n";
  node.WriteFile("CBCLOSE.ASC", longClose);
  node.extraIni += "[PreValidated]\r\n200-234-5678\r\n";
  for (bool codes : {true, false}) {
    SCOPED_TRACE(codes);
    node.WriteAll();
    std::string ini = node.IniText();
    if (codes) ini += "[Host]\r\nResultExitCodes=yes\r\n";
    node.WriteFile("VTVR.INI", ini);
    node.Remove("VTVR.VAL");
    node.Remove("VTVR.IDX");
    const DoorRunResult run = Run("c");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, codes ? kExitPreValidated : kExitNormal) << run.OutText();
    EXPECT_TRUE(Contains(run.OutText(), "Closing line 23")) << run.OutText();
    EXPECT_EQ(DoorFileLevel(), "20");
    EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), "The keyboard timed out after the validation"))
        << node.ReadFile("VTVR.LOG");
  }
}

TEST_F(BbsHostsE2eTest, AnUnreadableDropFileNamesTheLineAndWhatWasWrong) {
  Host("");
  node.Remove("VTDOORS.DAT");
  DropFile broken = WwivDoorSys();
  broken.lines[14] = "ten";
  node.WriteFile("door.sys", broken.Text());
  const DoorRunResult run = Run("", {"-D", node.Path("door.sys")});
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 8) << out;
  EXPECT_TRUE(Contains(out, NodeFixture::kBadDoorText)) << out;
  // The path as it was typed.
  EXPECT_TRUE(Contains(out, node.Path("door.sys") + " line 15: \"ten\" is not a security level")) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), "line 15: \"ten\" is not a security level"));
}

}  // namespace
}  // namespace vtvr::test
