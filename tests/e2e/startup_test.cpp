// Whole-program runs of the door in a node directory: the greeting, the
// ways a run ends at start-up, and a remote session on a pseudo-terminal.
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// Runs the door binary as a whole in a temporary node directory and judges it from outside: exit
// code, screen text, log and the files it leaves. Each test has the fixture write the node's
// files, alters what it needs, runs the door and then reads the files back. Anything to be
// compared with its earlier state must therefore be read before the run. The local tests wait for
// the door to end, while the remote one runs it on a second thread and plays the modem meanwhile.
constexpr const char* kBlock = "\xE2\x96\xA0";  // U+25A0, CP437 0xFE on a UTF-8 terminal

struct StartupE2eTest : ::testing::Test {
  // Must stay declared before node: members are initialised in order of declaration, and node's
  // initialiser calls t.Dir().
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};

  // No input (nullopt) and empty input are different arguments here; the -SETUP test passes an
  // empty string.
  DoorRunResult Run(std::vector<std::string> args = {}, std::optional<std::string> input = std::nullopt) {
    return RunDoorIn(t.Dir(), std::move(input), std::move(args));
  }
};

// The write-back replaces the file by a new one, so its inode changes.
ino_t Inode(const std::string& path) {
  struct stat st {};
  // A file that cannot be read by stat gives 0, which also differs from an earlier inode. The
  // callers therefore check the file's line count as well.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The minutes left depend on how long the run took, so two neighbouring values pass.
bool MinutesLine(const std::string& line) { return line == "59" || line == "60"; }

TEST_F(StartupE2eTest, LocalSessionGreetsTimesOutAndHandsBack) {
  node.WriteAll();
  const std::vector<std::string> before = node.ReadLines("VTDOORS.DAT");
  const ino_t inodeBefore = Inode(node.Path("VTDOORS.DAT"));

  const DoorRunResult run = Run();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 1) << out;
  EXPECT_TRUE(Contains(out, std::string("VTVR ") + kBlock + " Vantorel Call-Back\n")) << out;
  const std::size_t greeting = out.find("Validating user on Harbor Light BBS");
  const std::size_t sysop = out.find("Sysop : Mara Quill");
  const std::size_t timeOut = out.find(std::string(NodeFixture::kKeyTimeText));
  // These checks must come before the order checks: npos is the largest size_t, so a missing
  // time-out text would pass as coming after the sysop line. It would also make the substr below
  // throw.
  ASSERT_NE(greeting, std::string::npos) << out;
  ASSERT_NE(sysop, std::string::npos) << out;
  ASSERT_NE(timeOut, std::string::npos) << out;
  EXPECT_LT(greeting, sysop);
  EXPECT_LT(sysop, timeOut);
  EXPECT_TRUE(Contains(out.substr(timeOut), std::string(kBlock) + " Exiting to BBS...")) << out;

  // The door information went back (a new file); the minutes left count
  // this run, every other line is as the host wrote it.
  EXPECT_NE(Inode(node.Path("VTDOORS.DAT")), inodeBefore);
  EXPECT_FALSE(node.Exists("VTDOORS.DAT.$$$"));
  std::vector<std::string> after = node.ReadLines("VTDOORS.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(MinutesLine(after[18])) << after[18];
  after[17] = before[17];
  after[18] = before[18];
  EXPECT_EQ(after, before);

  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "VTVR 1.4c Log File");
  bool arrival = false, timeOutLine = false;
  for (const std::string& line : log) {
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // date open. It runs first, and as the prefix is longer than the nine characters of " on
    // Node1", size() - 9 cannot wrap.
    if (line.rfind("User: ADA CALLER attempting validation on ", 0) == 0 &&
        line.size() > 6 && line.substr(line.size() - 9) == " on Node1") {
      arrival = true;
    }
    if (line == NodeFixture::kKeyTimeText) timeOutLine = true;
  }
  EXPECT_TRUE(arrival);
  EXPECT_TRUE(timeOutLine);
  EXPECT_EQ(log.back().rfind("Door Close at ", 0), 0u) << log.back();
  EXPECT_FALSE(node.Exists("VTVR.1"));
}

// Each start-up failure keeps its own text and adds one line that says what
// was tried and why it failed, and one with the thing to do, on the local
// screen and in the trace (wrapped between words there).
TEST_F(StartupE2eTest, StartUpFailuresEndWithTheirCodesAndSayWhatWasTried) {
  struct Case {
    const char* what;
    std::function<void(NodeFixture&)> prepare;
    std::vector<std::string> args;
    int code;
    // Looked for with a newline after it, so it must end its screen line; detail is looked for
    // without one and may be just the beginning of the door's line.
    std::string text;
    std::string detail;  // "" = none
  };
  const std::string dir = t.Dir();
  // Shared by two cases: with an empty INI the door still looks for the user file in the same
  // place.
  const std::string noUser = std::string(kBlock) + " Tried " + dir +
                             "/WORK/VTUSERS.DAT (the host user file): No such file or directory; "
                             "a BBS without one needs UserFile=none in [Host] of VTVR.INI";
  // Paths on the command line are relative: the test directory's name may
  // hold a "-" and an option letter, which the option search would find.
  const auto remote = [dir](NodeFixture& n) {
    // These values come back in the expected detail as "COM1" and "at 2400 bps".
    n.door.comPort = 1;
    n.door.baud = 2400;
    n.extraIni = "[Node1]\r\nComDevice=" + dir + "/ttyNONE\r\n";
    // prepare runs after WriteAll, so changed fields reach the disk only if the files are written
    // again.
    n.WriteDoorFile();
    n.WriteIni();
  };
  // For "-D's value runs on" the arguments make "-DEBUG -D C:\HOST\"; the first -D takes all that
  // follows it, which gives "EBUG -D C:\HOST\". The "empty/" case expects the directory to be
  // found as EMPTY, whatever the case of its letters.
  const std::vector<Case> cases = {
      {"no INI", [](NodeFixture& n) { n.Remove("VTVR.INI"); }, {}, 13, "VTVR.INI file missing.",
       std::string(kBlock) + " Tried " + dir + "/VTVR.INI: No such file or directory"},
      {"INI named by -I missing", [](NodeFixture&) {}, {"-I", "NOPE.INI"}, 13, "VTVR.INI file missing.",
       std::string(kBlock) + " Tried " + dir + "/NOPE.INI (named by -I): No such file or directory"},
      {"no user file", [](NodeFixture& n) { n.Remove("WORK/VTUSERS.DAT"); }, {}, 9,
       std::string(NodeFixture::kNoUserText) + "WORK\\VTUSERS.DAT", noUser},
      {"no user file, empty INI",
       [](NodeFixture& n) {
         n.Remove("WORK/VTUSERS.DAT");
         // An empty INI, unlike a missing one, gets the run past code 13 and on to the user file's
         // code 9.
         n.WriteFile("VTVR.INI", "");
       },
       {}, 9, "WORK\\VTUSERS.DAT", noUser},
      {"no door file", [](NodeFixture& n) { n.Remove("VTDOORS.DAT"); }, {}, 7, std::string(NodeFixture::kNoDoorText),
       std::string(kBlock) + " No -D given: looked for VTDOORS.DAT, VTMAIN.DAT, DOOR.SYS, DOOR32.SYS, DORINFO1.DEF in " +
           dir},
      {"-D names a directory without one", [](NodeFixture& n) { n.WriteFile("EMPTY/README", "x"); },
       {"-D", "empty/"}, 7, std::string(NodeFixture::kNoDoorText),
       std::string(kBlock) + " -D gives \"empty/\": none of VTDOORS.DAT, VTMAIN.DAT, DOOR.SYS, DOOR32.SYS, "
                                 "DORINFO1.DEF is in " + dir + "/EMPTY/"},
      {"-D names a missing file", [](NodeFixture&) {}, {"-D", "node3/DOOR.SYS"}, 7,
       std::string(NodeFixture::kNoDoorText),
       std::string(kBlock) + " -D gives \"node3/DOOR.SYS\": " + dir + "/node3/DOOR.SYS: No such file or directory"},
      {"-D's value runs on", [](NodeFixture&) {}, {"-DEBUG", "-D", "C:\\HOST\\"}, 7,
       std::string(NodeFixture::kNoDoorText),
       std::string(kBlock) + " -D gives \"EBUG -D C:\\HOST\\\" (its value runs to the end of the line: put -D last)"},
      {"garbled door file", [](NodeFixture& n) { n.WriteFile("VTDOORS.DAT", "this is\r\nnot a door file\r\n"); }, {},
       8, std::string(NodeFixture::kBadDoorText), ""},
      {"serial port missing", remote, {}, 5, std::string(NodeFixture::kBadCommText),
       std::string(kBlock) + " Cannot open COM1 on " + dir + "/ttyNONE at 2400 bps: No such file or directory"},
      {"old VTVR.DAT", [](NodeFixture& n) { n.WriteOldConfig(); }, {}, 1,
       std::string(kBlock) + " New version detected, run CONVERT.EXE to update VTVR.DAT",
       std::string(kBlock) + " VTVR.DAT is layout 140, before 141: make a new one with vtvrcfg init --force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture drops the fields an earlier case set, such as the port and extraIni of remote.
    node = NodeFixture(t.Dir());
    node.WriteAll();
    // The cases share one directory, and a log left by the one before could be taken for this
    // one's.
    node.Remove("VTVR.LOG");
    c.prepare(node);
    const DoorRunResult run = Run(c.args);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, c.code) << out;
    EXPECT_TRUE(Contains(out, c.text + "\n")) << out;
    EXPECT_FALSE(Contains(out, "Validating user on")) << out;
    if (c.detail.empty()) continue;
    const std::size_t text = out.find(c.text + "\n");
    const std::size_t detail = out.find(c.detail);
    EXPECT_NE(detail, std::string::npos) << out;
    EXPECT_LT(text, detail) << out;
    if (c.code == 1) continue;  // refused before there is a trace
    // In the trace without the block, over lines of at most 80 characters
    // that break only between words or after a path's "/".
    const std::string traced = c.detail.substr(std::string(kBlock).size() + 1);
    const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
    // Looks for the log line that, after its two blanks, equals the beginning of traced. For a
    // line shorter than two characters size() - 2 wraps, substr then gives all of traced, and the
    // line does not match.
    std::size_t first = 0;
    while (first < log.size() && log[first] != "  " + traced.substr(0, log[first].size() - 2)) ++first;
    ASSERT_LT(first, log.size()) << traced;
    // Counts the characters of traced matched so far. With "one two" logged as "  one" and "
    // two", it goes from 0 to 3, to 4 past the blank, and ends at 7.
    std::size_t at = 0;
    for (std::size_t i = first; i < log.size() && at < traced.size(); ++i) {
      ASSERT_LE(log[i].size(), 80u);
      ASSERT_EQ(log[i].rfind("  ", 0), 0u) << log[i];
      const std::string part = log[i].substr(2);
      // The detail a case names may be the beginning of the door's.
      const std::size_t n = std::min(part.size(), traced.size() - at);
      ASSERT_EQ(traced.compare(at, n, part, 0, n), 0) << log[i];
      at += n;
      if (at < traced.size()) {
        EXPECT_TRUE(traced[at] == ' ' || traced[at - 1] == '/') << "broken inside a word: " << log[i];
        // A break between words drops the blank from the log, so it is skipped here; a break after
        // "/" drops nothing.
        if (traced[at] == ' ') ++at;
      }
    }
    // The loop also ends when the log runs out, so a detail that was cut short shows only here.
    EXPECT_EQ(at, traced.size());
    // Built anew for each case because the text for code 13 depends on whether -I was given. Codes
    // 1 and 8 never get this far.
    const std::map<int, std::string> hints = {
        {13, c.args.empty() ? "vtvrcfg init writes the sample VTVR.INI here (a VTVR.DAT there is kept)"
                            : "create the file -I names, or leave out -I to use VTVR.INI here"},
        {9, "vtvrcfg set HostWorkDir=/path/to/bbs/data/ (the user file's directory)"},
        {7, "have the BBS write the door file here, or name its place with -D"},
        {5, "set ComDevice in [Node1] of VTVR.INI to the modem's device (/dev/ttyS0)"},
    };
    if (const auto hint = hints.find(c.code); hint != hints.end()) {
      const std::size_t todo = out.find(std::string(kBlock) + " To do: " + hint->second + "\n");
      EXPECT_NE(todo, std::string::npos) << out;
      EXPECT_LT(detail, todo);
      // The hint must stand on one log line. The longest ones here have 71 characters, which with
      // the 9 of "  To do: " fill the 80 exactly; a longer wording would be wrapped and not found.
      EXPECT_NE(std::find(log.begin(), log.end(), "  To do: " + hint->second), log.end());
    }
  }
}

TEST_F(StartupE2eTest, SetupOptionRunsTheEditorAndLeavesTheSettingsAlone) {
  node.WriteAll();
  node.Remove("VTVR.INI");  // the editor path must not need it
  const std::string before = node.ReadFile("VTVR.DAT");
  const DoorRunResult run = Run({"-SETUP"}, std::string());
  ASSERT_FALSE(run.timedOut);
  // Without -SETUP the same directory ends with code 13, as the "no INI" case shows.
  EXPECT_EQ(run.exitCode, 0) << run.OutText();
  EXPECT_EQ(node.ReadFile("VTVR.DAT"), before);
  EXPECT_FALSE(Contains(run.OutText(), "VTVR.INI file missing."));
  EXPECT_FALSE(node.Exists("VTVR.LOG"));
}

TEST_F(StartupE2eTest, RemoteSessionGreetsOnTheLineAndEndsOnCarrierLoss) {
  FakeModem modem(/*startOnline=*/true);
  // 0x82 is é in CP437. The modem line must carry that byte unchanged, while the local screen
  // shows it as UTF-8, C3 A9.
  node.config.BbsName = "Caf\x82 Harbor BBS";
  node.door.comPort = 1;
  node.door.baud = 2400;
  node.door.portSpeed = "2400";
  node.extraIni = "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n";
  node.WriteAll();
  const ino_t inodeBefore = Inode(node.Path("VTDOORS.DAT"));

  // The door ends only after the carrier drops, so it runs on its own thread. The checks up to
  // DropCarrierNow use EXPECT, since an early return would leave the future's destructor waiting
  // for a door that still has its carrier.
  auto pending = std::async(std::launch::async, [this] { return Run(); });
  const bool greeted = modem.WaitForLine("Validating user on Caf\x82 Harbor BBS", 20000);
  EXPECT_TRUE(greeted);
  EXPECT_TRUE(modem.WaitForLine("Sysop : Mara Quill", 5000));
  modem.DropCarrierNow();
  const DoorRunResult run = pending.get();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 4) << out;
  EXPECT_TRUE(Contains(out, "Validating user on Caf\xC3\xA9 Harbor BBS")) << out;
  EXPECT_TRUE(Contains(out, std::string(NodeFixture::kCarrierText) + "\n")) << out;
  // The carrier message belongs on the local screen only, so no line the modem received may hold
  // it.
  for (const std::string& line : modem.Transcript()) {
    EXPECT_FALSE(Contains(line, std::string(NodeFixture::kCarrierText))) << line;
  }
  EXPECT_NE(Inode(node.Path("VTDOORS.DAT")), inodeBefore);
  const std::vector<std::string> after = node.ReadLines("VTDOORS.DAT");
  ASSERT_EQ(after.size(), 52u);
  EXPECT_TRUE(MinutesLine(after[18])) << after[18];
  EXPECT_EQ(node.ReadLines("VTVR.LOG").back().rfind("Door Close at ", 0), 0u);
}

}  // namespace
}  // namespace vtvr::test
