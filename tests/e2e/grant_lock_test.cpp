// Two nodes on one directory validate at once: the one whose caller sits at
// the closing display (a page of CBCLOSE waiting for a key) holds no lock
// the other's grant needs, so the other is validated without waiting.
#include "support/door_checks.h"
#include "support/caller_line_run.h"
#include "support/node_fixture.h"
#include "support/run_door.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vtvr::test {
namespace {

constexpr std::string_view kValidToLog = "Validated to level";

DoorRunOptions NodeRun(const NodeFixture& n, int node, const DoorFileFields& door, double limit) {
  n.WriteFile("NODE" + std::to_string(node) + "/VTDOORS.DAT", DoorFileText(door));
  DoorRunOptions o;
  o.binary = VTVR_BINARY;
  o.cwd = n.Dir();
  o.args = {"-DNODE" + std::to_string(node)};
  o.stdinBytes = "c\r3" + door.name + "\n" + door.password + "\n";
  o.timeLimitSeconds = limit;
  return o;
}

TEST(GrantLockTest, ASecondNodeIsValidatedWhileTheFirstCallerSitsAtTheClosingPage) {
  TestEnv t;
  NodeFixture n(t.Dir());
  n.UseQuickCallBacks();
  n.config.UseIndex = true;
  n.extraIni = std::string(kLocalExchanges);
  n.extraLogTexts = "ValidTo=" + std::string(kValidToLog) + " %L\r\n";
  n.users.push_back({"DORA SECOND", "200-236-1111", 10});
  n.WriteAll();
  // More than a page: the first caller's display stops at its more prompt,
  // and this caller types nothing more.
  std::string page;
  for (int i = 1; i <= 60; ++i) page += "Closing line " + std::to_string(i) + "\r\n";
  n.WriteFile("CBCLOSE", page);

  // The first caller, local at the sysop's terminal (a pseudo-terminal
  // the test types on), is validated and then types nothing more.
  DoorFileFields first;
  first.node = 1;
  CallerLineRun sitting(CallerLineRun::Line::kStdio, NodeRun(n, 1, first, 0));
  sitting.Send(NodeRun(n, 1, first, 0).stdinBytes.value());
  // It has granted once its trace says so; its closing page follows.
  const auto start = std::chrono::steady_clock::now();
  while (!Contains(n.ReadFile("VTVR.1"), kValidToLog) && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    (void)sitting.Expect("\x01", 0.05);  // takes in its screen meanwhile
  }
  ASSERT_TRUE(Contains(n.ReadFile("VTVR.1"), kValidToLog)) << n.ReadFile("VTVR.1");
  (void)sitting.Expect("\x01", 0.5);

  DoorFileFields second;
  second.node = 2;
  second.name = "DORA SECOND";
  second.phone = "200-236-1111";
  second.recordNo = 4;
  const auto secondStart = std::chrono::steady_clock::now();
  DoorRunOptions secondRun = NodeRun(n, 2, second, 8);
  *secondRun.stdinBytes += "   ";  // this caller reads the closing pages
  const DoorRunResult run = RunDoor(secondRun);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - secondStart).count();
  ASSERT_FALSE(run.timedOut) << "the second node waited behind the first's closing page";
  EXPECT_EQ(run.exitCode, 0) << run.OutText();
  EXPECT_TRUE(Contains(run.OutText(), kValidatedText)) << run.OutText();
  EXPECT_LT(seconds, 8.0);

  // The first caller is still at the page: the door has not ended.
  EXPECT_FALSE(Contains(n.ReadFile("VTVR.LOG"), "User: ADA CALLER")) << n.ReadFile("VTVR.LOG");
  // Both numbers are recorded once each.
  const std::string val = n.ReadFile("VTVR.VAL");
  EXPECT_TRUE(Contains(val, "200-234-5678")) << val;
  EXPECT_TRUE(Contains(val, "200-236-1111")) << val;
}

}  // namespace
}  // namespace vtvr::test
