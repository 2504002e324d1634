// The real binary's command line as a BBS on Linux hands it over: -D with
// Linux paths whose directories begin with option letters, and the option
// texts whose results the "-" substring rule fixes.
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

constexpr const char* kBlock = "\xE2\x96\xA0";  // U+25A0, CP437 0xFE on a UTF-8 terminal

bool LogHas(const std::vector<std::string>& log, const std::string& line) {
  for (const std::string& l : log) {
    if (l == line) return true;
  }
  return false;
}

// A directory under /tmp whose own path holds no "-": a "-B" or "-P" in the
// test's directory name would be found by the substring rule and spoil the
// path under test.
class DashlessDir {
 public:
  DashlessDir() {
    std::string tmpl = "/tmp/vtvrpXXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~DashlessDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct CommandLineE2eTest : ::testing::Test {
  TestEnv t;
  NodeFixture node{t.Dir()};

  DoorRunResult Run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    DoorRunOptions options;
    options.cwd = t.Dir();
    options.args = std::move(args);
    options.env = std::move(env);
    options.stdinBytes = std::string();
    return RunDoor(options);
  }
};

// The door file lies in a directory whose path holds /B, /P, /NODE, /I, /X
// and /DEBUG at the start of its parts. Named as that directory or as the
// file itself, it is read, and nothing of the path is taken for an option:
// the local session stays local (no forced speed, no port), the node label
// stays Node1, the INI is VTVR.INI, no detection, no debug lines; the door
// file comes back with only the minutes changed.
TEST_F(CommandLineE2eTest, LinuxPathsAfterDAreNeverOptions) {
  DashlessDir base;
  ASSERT_FALSE(base.Path().empty());
  // Short enough for the 67 characters the door keeps of the door file path.
  const std::string dir = base.Path() + "/bbs/p/node3/in/x/debug";
  std::filesystem::create_directories(dir);
  for (const std::string& d : {dir + "/", dir + "/VTDOORS.DAT"}) {
    SCOPED_TRACE(d);
    node.WriteAll();
    node.Remove("VTDOORS.DAT");
    node.Remove("VTVR.LOG");
    NodeFixture far(dir);
    far.door = node.door;
    far.door.baud = 38400;  // COM0: a local session whatever line 2 says
    far.WriteDoorFile();
    const std::vector<std::string> before = far.ReadLines("VTDOORS.DAT");

    const DoorRunResult run = Run({"-D", d});
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, 1) << out;  // the keyboard time-out of a local session at the end of input
    EXPECT_TRUE(Contains(out, "Validating user on Harbor Light BBS")) << out;
    EXPECT_FALSE(Contains(out, "DEBUG")) << out;
    EXPECT_FALSE(Contains(out, "Auto-detecting")) << out;

    const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
    EXPECT_TRUE(LogHas(log, "  Local log on"));
    bool arrival = false;
    for (const std::string& line : log) {
      arrival = arrival || (line.rfind("User: ADA CALLER attempting validation on ", 0) == 0 &&
                            line.size() > 9 && line.substr(line.size() - 9) == " on Node1");
    }
    EXPECT_TRUE(arrival);

    std::vector<std::string> after = far.ReadLines("VTDOORS.DAT");
    ASSERT_EQ(after.size(), before.size());
    after[17] = before[17];  // seconds and minutes left
    after[18] = before[18];
    EXPECT_EQ(after, before);
  }
}

// The same path for a remote caller at 38400 bps: the door runs the line at
// the door file's speed, not at a 2400 read from "/BBS", and hands the
// speed back unchanged.
TEST_F(CommandLineE2eTest, LinuxPathAfterDKeepsTheCallersSpeed) {
  DashlessDir base;
  ASSERT_FALSE(base.Path().empty());
  const std::string dir = base.Path() + "/bbs/p/node3/in/x/debug";
  std::filesystem::create_directories(dir);
  FakeModem modem(/*startOnline=*/true);
  node.extraIni = "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n";
  node.WriteAll();
  node.Remove("VTDOORS.DAT");
  NodeFixture far(dir);
  far.door = node.door;
  far.door.comPort = 1;
  far.door.baud = 38400;
  far.door.portSpeed = "38400";
  far.WriteDoorFile();
  const std::vector<std::string> before = far.ReadLines("VTDOORS.DAT");

  auto pending = std::async(std::launch::async, [&] { return Run({"-D", dir + "/"}); });
  EXPECT_TRUE(modem.WaitForLine("Sysop : Mara Quill", 20000));
  modem.DropCarrierNow();
  const DoorRunResult run = pending.get();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 4) << run.OutText();
  EXPECT_TRUE(LogHas(node.ReadLines("VTVR.LOG"), "  38400 baud log on"));
  std::vector<std::string> after = far.ReadLines("VTDOORS.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[1], "38400");
  after[17] = before[17];
  after[18] = before[18];
  EXPECT_EQ(after, before);
}

// Option texts without a Linux path give what the substring rule says: a
// value runs to the end of the text, "-" is searched before "/", a value
// from VTVR keeps the joining blank.
TEST_F(CommandLineE2eTest, OptionTextsKeepTheirResults) {
  struct Case {
    const char* what;
    std::optional<std::string> env;
    std::vector<std::string> args;
    int code;
    std::string shown;  // a line (or part of one) the run shows
  };
  const std::string device = t.Dir() + "/ttyNONE";
  const std::string cannot = std::string(kBlock) + " Cannot open ";
  const std::vector<Case> cases = {
      {"-B from VTVR", "-B9600", {}, 5, cannot + "COM1 on " + device + " at 9600 bps: "},
      {"/B9600", std::nullopt, {"/B9600"}, 5, cannot + "COM1 on " + device + " at 9600 bps: "},
      {"-B before -X", std::nullopt, {"-B19200", "-X"}, 5, cannot + "COM1 on " + device + " at 2400 bps: "},
      {"-P2 last", std::nullopt, {"-B9600", "-P2"}, 5, cannot + "COM2 on "},
      {"-P2 before -B", std::nullopt, {"-P2", "-B9600"}, 5, cannot + "COM1 on " + device + " at 9600 bps: "},
      {"-P2 from VTVR", "-P2", {"-B9600"}, 5, cannot + "COM1 on "},
      {"-D inside -DEBUG", std::nullopt, {"-DEBUG", "-D", "C:\\HOST\\"}, 7,
       std::string(kBlock) + " -D gives \"EBUG -D C:\\HOST\\\""},
      {"-NODE last", std::nullopt, {"-NODE", "7"}, 1, "Node7"},
      // -DEBUG holds the key -D: the door file is looked for in "EBUG".
      {"/X with -DEBUG", std::nullopt, {"/X", "-DEBUG"}, 7, std::string(kBlock) + " Auto-detecting software"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    node = NodeFixture(t.Dir());
    node.door.comPort = 1;  // a local session on COM1 (speed 0) until -B says otherwise
    node.extraIni = "[Node1]\r\nComDevice=" + device + "\r\n[Node7]\r\nComDevice=" + device + "\r\n";
    node.WriteAll();
    std::map<std::string, std::optional<std::string>> env;
    if (c.env) env["VTVR"] = *c.env;
    const DoorRunResult run = Run(c.args, env);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, c.code) << out;
    EXPECT_TRUE(Contains(out, c.shown)) << out;
  }
}

}  // namespace
}  // namespace vtvr::test
