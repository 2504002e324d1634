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

TEST_F(BbsHostsE2eTest, ADoor32SysCallerIsValidatedAndItsFileLeftAsWritten) {
  // A DOOR32.SYS carries no password: the access code stands in for it.
  node.config.UseAccessCode = true;
  node.config.AccessCodeFromList = true;
  node.extraIni += "[Codes]\r\nBLUEFOX\r\n";
  Host("AskPassword=no\r\nResultExitCodes=yes\r\n");
  node.Remove("VTDOORS.DAT");
  const DropFile door32 = SynchronetDoor32Sys();  // comm type 0: a local session
  node.WriteFile("NODE2/door32.sys", door32.Text());
  // The caller has no phone number on file: Begin Call-Back asks for one.
  const DoorRunResult run = Run("cn2002345678\ry\r13Ada\nBLUEFOX\n", {"-D", node.Path("NODE2")});
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, kExitValidated) << out;
  EXPECT_TRUE(Contains(out, "You are validated to level 20.")) << out;
  EXPECT_EQ(node.ReadFile("NODE2/door32.sys"), door32.Text());
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << node.ReadFile("VTVR.VAL");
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
  EXPECT_TRUE(Contains(out, "DOOR.SYS line 15: \"ten\" is not a security level")) << out;  // the path in capitals
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), "line 15: \"ten\" is not a security level"));
}

}  // namespace
}  // namespace vtvr::test
