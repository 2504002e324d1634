// The setup editor of the real door (vtvr -SETUP, keys on standard input)
// and the real vtvrcfg refuse the same values with the same reasons, and
// VTVR.DAT keeps the old value.
#include "config/setup_editor.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// The editor's keys that open a field: its group number, then its number.
std::string OpenField(std::string_view field) {
  const auto& groups = SetupGroups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].fields.size(); ++i) {
      if (field == groups[g].fields[i]) return std::to_string(g + 1) + "\r" + std::to_string(i + 1) + "\r";
    }
  }
  ADD_FAILURE() << field << " is in no group";
  return "";
}

TEST(SetupE2eTest, EditorAndConfigToolRefuseTheSameValues) {
  TestEnv t;
  NodeFixture node(t.Dir());
  node.WriteAll();
  const std::string before = node.ReadFile("VTVR.DAT");
  struct Case {
    const char* field;
    const char* value;
    const char* reason;
    const char* kept;
  };
  const Case cases[] = {
      {"HangUpOption", "7", "expected a number within 0..2", "1"},
      {"BbsName", "The Riverton Harbor Light Board", "at most 30 characters, not 31", "\"Harbor Light BBS\""},
      {"HostWorkDir", "/srv/bbs/node3", "a directory must end in / or \\", "\"WORK\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    DoorRunOptions tool;
    tool.binary = std::string(VTVR_BINARY_DIR) + "/vtvrcfg";
    tool.cwd = t.Dir();
    tool.args = {"set", std::string(c.field) + "=" + c.value};
    const DoorRunResult set = RunDoor(tool);
    EXPECT_EQ(set.exitCode, 2) << set.err;
    EXPECT_NE(set.err.find("\"" + std::string(c.field) + "\": " + c.reason + "\n"), std::string::npos) << set.err;
    EXPECT_EQ(node.ReadFile("VTVR.DAT"), before);

    const DoorRunResult edit = RunDoorIn(t.Dir(), OpenField(c.field) + c.value + "\r\r\r\rS\r", {"-SETUP"});
    ASSERT_FALSE(edit.timedOut);
    EXPECT_EQ(edit.exitCode, 0);
    const std::string out = edit.OutText();
    EXPECT_NE(out.find("Refused, " + std::string(c.reason) + "; kept " + c.kept + "."), std::string::npos) << out;
    EXPECT_NE(out.find("VTVR.DAT saved."), std::string::npos) << out;
    EXPECT_EQ(node.ReadFile("VTVR.DAT"), before);
  }
}

// vtvrcfg init in a new node directory: the settings, and the sample
// VTVR.INI exactly as it is in the source (and as installed).
TEST(SetupE2eTest, InitWritesTheSampleIni) {
  TestEnv t;
  DoorRunOptions tool;
  tool.binary = std::string(VTVR_BINARY_DIR) + "/vtvrcfg";
  tool.cwd = t.Dir();
  tool.args = {"init"};
  const DoorRunResult init = RunDoor(tool);
  EXPECT_EQ(init.exitCode, 0) << init.err;
  NodeFixture node(t.Dir());
  EXPECT_EQ(node.ReadFile("VTVR.DAT").size(), 510u);
  NodeFixture source(VTVR_SOURCE_DIR);
  const std::string sample = source.ReadFile("sample/VTVR.INI");
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(node.ReadFile("VTVR.INI"), sample);
}

}  // namespace
}  // namespace vtvr::test
