// The sysop manages validations with vtvrcfg while a door runs on the node
// directory: a caller sits at a prompt of the door on node 1 meanwhile, and
// is validated afterwards as if nothing had happened.
#include "rules/caller_list.h"
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr::test {
namespace {

DoorRunOptions CallerRun(const NodeFixture& n, const DoorFileFields& door, double limit) {
  n.WriteFile("NODE" + std::to_string(door.node) + "/VTDOORS.DAT", DoorFileText(door));
  DoorRunOptions o;
  o.binary = VTVR_BINARY;
  o.cwd = n.Dir();
  o.args = {"-DNODE" + std::to_string(door.node)};
  o.stdinBytes = "c\r3" + door.name + "\n" + door.password + "\n";
  o.timeLimitSeconds = limit;
  return o;
}

DoorRunResult Tool(const NodeFixture& n, std::vector<std::string> args) {
  DoorRunOptions tool;
  tool.binary = std::string(VTVR_BINARY_DIR) + "/vtvrcfg";
  tool.cwd = n.Dir();
  tool.args = std::move(args);
  tool.timeLimitSeconds = 20;
  return RunDoor(tool);
}

TEST(SysopToolsTest, ListRevokeResetAndBlockWhileACallerSitsAtTheDoorsPrompt) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.config.UseIndex = true;
  n.extraIni = std::string(kLocalExchanges);
  n.users.push_back({"DORA SECOND", "200-236-1111", 10});
  n.WriteAll();

  // Dora is validated on node 2: her number is in VTVR.VAL and VTVR.IDX.
  DoorFileFields dora;
  dora.node = 2;
  dora.name = "DORA SECOND";
  dora.phone = "200-236-1111";
  dora.recordNo = 4;
  const DoorRunResult first = RunDoor(CallerRun(n, dora, 30));
  ASSERT_EQ(first.exitCode, 0) << first.OutText();
  ASSERT_TRUE(Contains(n.ReadFile("VTVR.VAL"), "200-236-1111")) << n.ReadFile("VTVR.VAL");
  // Eve ran out of attempts after a modem fault, once under an older door.
  std::string lst;
  for (const char* name : {"EVE LOCKED", "EVE LOCKED #9"}) {
    CallerListRecord r;
    r.Name = name;
    r.Phone = "200-236-3333";
    r.Attempts = 3;
    r.Date = 155958;
    const CallerListBytes b = EncodeCallerListRecord(r);
    lst.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  n.WriteFile("VTVR.LST", lst);

  // Ada's door on node 1 waits at its first prompt.
  DoorFileFields ada;
  CallerLineRun sitting(CallerLineRun::Line::kStdio, CallerRun(n, ada, 0));
  ASSERT_TRUE(sitting.Expect("200-234-5678", 15));

  const DoorRunResult list = Tool(n, {"list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_TRUE(Contains(list.out, "Node2    200-236-1111    DORA SECOND #4\n")) << list.out;
  EXPECT_TRUE(Contains(list.out, "EVE LOCKED #9")) << list.out;

  const DoorRunResult revoke = Tool(n, {"revoke", "(200) 236-1111"});
  ASSERT_EQ(revoke.exitCode, 0) << revoke.err;
  EXPECT_FALSE(Contains(n.ReadFile("VTVR.VAL"), "200-236-1111")) << n.ReadFile("VTVR.VAL");
  EXPECT_FALSE(Contains(n.ReadFile("VTVR.IDX"), "200-236-1111"));

  const DoorRunResult reset = Tool(n, {"reset", "Eve Locked"});
  ASSERT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_EQ(n.ReadFile("VTVR.LST"), "");

  ASSERT_EQ(Tool(n, {"block", "976-*"}).exitCode, 0);
  EXPECT_EQ(n.ReadFile("VTVR.BAD"), "976-*\r\n");
  const DoorRunResult json = Tool(n, {"list", "--json", "--number", "976-555-1212"});
  EXPECT_EQ(json.out, "{\"kind\":\"blocked\",\"pattern\":\"976-*\",\"source\":\"VTVR.BAD\"}\n") << json.err;

  // The door goes on: Ada is validated, her number recorded beside what is left.
  sitting.Send("c\r3" + ada.name + "\n" + ada.password + "\n");
  EXPECT_EQ(sitting.Wait(30), 0);
  const std::string val = n.ReadFile("VTVR.VAL");
  EXPECT_TRUE(Contains(val, "200-234-5678 at ")) << val;
  EXPECT_FALSE(Contains(val, "200-236-1111")) << val;
  EXPECT_TRUE(Contains(n.ReadFile("VTVR.IDX"), "200-234-5678"));

  // Every change is in VTVR.LOG with its author, beside the nodes' traces.
  const std::string log = n.ReadFile("VTVR.LOG");
  EXPECT_TRUE(Contains(log, "(vtvrcfg) on ")) << log;
  EXPECT_TRUE(Contains(log, ": revoked 200-236-1111\r\n  Removed from VTVR.VAL: 200-236-1111 at ")) << log;
  EXPECT_TRUE(Contains(log, ": reset the attempts of Eve Locked\r\n")) << log;
  EXPECT_TRUE(Contains(log, ": blocked 976-* (VTVR.BAD)")) << log;
  EXPECT_TRUE(Contains(log, "User: ADA CALLER attempting validation")) << log;

  // Dora's level lowered in the BBS, as the revoke's output says: her
  // number is validated again, and recorded once.
  n.users.back().level = 10;
  n.WriteUsers();
  const DoorRunResult again = RunDoor(CallerRun(n, dora, 30));
  EXPECT_EQ(again.exitCode, 0) << again.OutText();
  EXPECT_TRUE(Contains(again.OutText(), kValidatedText)) << again.OutText();
  const std::string valAgain = n.ReadFile("VTVR.VAL");
  EXPECT_EQ(valAgain.find("200-236-1111"), valAgain.rfind("200-236-1111")) << valAgain;
}

TEST(SysopToolsTest, ARevokeWaitsForTheIndexLockANodeHolds) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.WriteFile("VTVR.IDX", std::string("\x0c") + "200-236-1111");
  // A node holds VTVR.IXL (granting); the tool waits, then does its work.
  PosixFileSystem fs;
  std::unique_ptr<File> lock;
  ASSERT_EQ(fs.Open(n.Path("VTVR.IXL"), OpenMode::kAppend, lock), 0);
  ASSERT_EQ(lock->TryLockExclusive(), 0);
  DoorRunOptions tool;
  tool.binary = std::string(VTVR_BINARY_DIR) + "/vtvrcfg";
  tool.cwd = n.Dir();
  tool.args = {"revoke", "200-236-1111"};
  tool.timeLimitSeconds = 1.5;
  const DoorRunResult held = RunDoor(tool);
  EXPECT_TRUE(held.timedOut);
  EXPECT_TRUE(Contains(held.err, "File locked, retrying...")) << held.err;
  EXPECT_EQ(n.ReadFile("VTVR.IDX").size(), 13u);
  lock->UnlockExclusive();
  const DoorRunResult freed = Tool(n, {"revoke", "200-236-1111"});
  EXPECT_EQ(freed.exitCode, 0) << freed.err;
  EXPECT_EQ(n.ReadFile("VTVR.IDX"), "");
}

}  // namespace
}  // namespace vtvr::test
