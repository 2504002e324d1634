// The set-ups the package ships for each BBS package (sample/packages/<name>/,
// installed in share/vtvr/packages/), run the way that package starts a
// door. Each run takes the shipped files themselves: the VTVR.INI sections
// (node.ini), the VTVR.DAT settings given to vtvrcfg (settings), the door
// entry the package is given (its command line, or the launcher it starts),
// with only the site's paths replaced by the test's (the VTVR directory,
// the dial-out device, the package's folders). So a broken shipped file
// fails here.
//
// What each package does, from its public source (the facts behind
// src/console/bbs_package.cpp and docs/bbs-packages.md):
// - Synchronet 3.22 (SynchronetBBS/sbbs): I/O "Standard" is forkpty(), the
//   door the session leader on a cooked pseudo-terminal (xtrn.cpp external,
//   TTYDEF modes with "Translate Character Set"); with
//   "Use Shell: No" the command line is split on blanks and exec'd in the
//   start-up directory; GAP (extended) DOOR.SYS with LF ends, "COM1:" on
//   line 1 for a telnet caller, the alias on line 10 (xtrn_sec.cpp xtrndat,
//   exec_xtrn); at hang-up SIGHUP to the door, SIGTERM 5 s later, SIGKILL 5 s
//   after that, the pty closed only then (external); afterwards it reads
//   DOOR.SYS back: line 15 as the level if it starts with a digit and is
//   below 90, line 42 as time credit (xtrn_sec.cpp moduserdat).
// - ENiGMA½ (NuSkooler/enigma-bbs core/door.js, core/abracadabra.js,
//   core/dropfile.js): node-pty spawns `cmd` with `args` in `cwd`, no shell,
//   the door the session leader; door32.sys with CR LF, comm type 2 and
//   handle -1, level 30 for a member of "users"; at hang-up SIGHUP to the
//   door and nothing more, the pty left open.
// - Mystic 1.10 (fidosoft/mysticbbs bbs_doors.pas, bbs_common.pas ShellDOS,
//   mis_client_telnet.pas): DG writes DOOR.SYS (LF, "COM1:", the real name on
//   line 10, the handle on 36) into temp<N>/, %P is that folder; the data runs
//   through /bin/sh -c in Mystic's own folder, Mystic the pty's session
//   leader; at hang-up MIS closes the pty's master, Mystic's SIGHUP handler
//   halts it, and the kernel hangs up its foreground group, the door's.
// - WWIV (wwivbbs/wwiv bbs/exec_unix.cpp, bbs/dropfile.cpp): /bin/bash -c
//   with the chain's filename on a forkpty pseudo-terminal in the BBS folder;
//   door.sys with LF, "COM1", the real name on lines 10 and 13, "X" for the
//   password, the user number on 26; at hang-up the pty's master is closed
//   (SIGHUP to its session leader) and WWIV waits; nothing read back, the
//   user record re-read after the door.
// - Talisman (Door.cpp Door::runExternal, Door::createDropfiles): RUNDOOR
//   execs the script (no shell) on an openpty pseudo-terminal in Talisman's
//   folder, the node number its one argument; door32.sys with CR LF, comm
//   type 2 and Talisman's own telnet socket; at hang-up the master closed
//   (SIGHUP to the session leader); nothing read back.
#include "support/caller_line_run.h"
#include "support/dial_out_bench.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/fake_modem.h"
#include "support/fake_user_tool.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vtvr::test {
// A namespace of its own: the test binaries compile in batches, where
// another file's file-local helpers would meet these.
namespace bbs_setups {

namespace fs = std::filesystem;
using Line = CallerLineRun::Line;

// The re-login's name prompt for a package's drop file.
constexpr std::string_view kNamePrompt = "Your user name on this BBS:";
constexpr std::string_view kSysopFinishes = "The sysop will finish raising your access.";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The value of "item: value" (a door-entry list, hjson) or `item = "value"`
// (toml) in a shipped file; "" when the file has no such line.
std::string EntryValue(const std::string& text, std::string_view item) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, item.size(), item) != 0) continue;
    std::string rest = line.substr(start + item.size());
    const std::size_t sep = rest.find_first_not_of(' ');
    if (sep == std::string::npos || (rest[sep] != ':' && rest[sep] != '=')) continue;
    rest = rest.substr(sep + 1);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return rest;
  }
  return {};
}

// The quoted strings of an hjson list value: [ "-D", "{dropFilePath}" ].
std::vector<std::string> QuotedWords(std::string_view list) {
  std::vector<std::string> words;
  for (std::size_t at = list.find('"'); at != std::string_view::npos;) {
    const std::size_t end = list.find('"', at + 1);
    if (end == std::string_view::npos) break;
    words.emplace_back(list.substr(at + 1, end - at - 1));
    at = list.find('"', end + 1);
  }
  return words;
}

// True while `pid` runs: an orphan that ended may stay a zombie until
// whoever adopted it reaps it.
bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

enum class Package { kSynchronet, kEnigma, kMystic, kWwiv, kTalisman };

const char* Key(Package p) {
  switch (p) {
    case Package::kSynchronet: return "synchronet";
    case Package::kEnigma: return "enigma";
    case Package::kMystic: return "mystic";
    case Package::kWwiv: return "wwiv";
    case Package::kTalisman: return "talisman";
  }
  return "";
}

void PrintTo(Package p, std::ostream* os) { *os << Key(p); }

// One BBS with the door set up from the shipped files. The test's folders
// stand for the documented ones: <root>/vtvr for /srv/vtvr, <root>/bbs for
// the package's own folder (its drop-file folders, its user tool).
class ShippedSetUp {
 public:
  explicit ShippedSetUp(Package package) : package_(package), node_((root_ / "vtvr").string()) {
    fs::create_directories(root_ / "vtvr" / "WORK");
    fs::create_directories(root_ / "bbs");
    // The paths the shipped files name, and the test's in their place.
    paths_ = {{"/usr/bin/vtvr", VTVR_BINARY},
              {"/srv/vtvr", (root_ / "vtvr").string()},
              {"/dev/ttyACM0", modem.SlavePath()},
              {"/opt/enigma-bbs", (root_ / "bbs").string()},
              {"/home/wwiv", (root_ / "bbs").string()},
              {"/home/bbs/talisman", (root_ / "bbs").string()}};
  }

  // A shipped file with the site's paths replaced.
  std::string Shipped(std::string_view name) const {
    std::string text = ReadAll(fs::path(VTVR_SOURCE_DIR) / "sample/packages" / Key(package_) / name);
    EXPECT_FALSE(text.empty()) << "no shipped " << Key(package_) << "/" << name;
    for (const auto& [from, to] : paths_) ReplaceAll(text, from, to);
    return text;
  }
  std::string Bbs(std::string_view rel) const { return (root_ / "bbs" / rel).string(); }
  std::string BbsDir() const { return (root_ / "bbs").string(); }
  std::string Vtvr(std::string_view rel) const { return (root_ / "vtvr" / rel).string(); }

  // The node as docs/bbs-packages.md sets it up: VTVR.DAT through vtvrcfg
  // with the shipped settings (over the test's board: quick call-backs to
  // area 200, HostWorkDir WORK/), VTVR.INI with the shipped sections.
  void WriteNode() {
    node_.UseQuickCallBacks();
    node_.config.CaptureIncoming = false;
    node_.extraMessages = "AskAccess=" + std::string(kAccessPrompt) + "^M\r\n";
    node_.extraIni = "[LocalExchanges]\r\n234\r\n" + Shipped("node.ini");
    node_.WriteConfig();
    node_.WriteIni();
    DoorRunOptions vtvrcfg;
    vtvrcfg.binary = std::string(VTVR_BINARY_DIR) + "/vtvrcfg";
    vtvrcfg.cwd = node_.Dir();
    vtvrcfg.args = SplitWords(Shipped("settings"));
    vtvrcfg.args.insert(vtvrcfg.args.begin(), "set");
    const DoorRunResult set = RunDoor(vtvrcfg);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  }

  // Writes the package's drop file for the caller on node 1 and gives the
  // door's start as the package makes it.
  DoorRunOptions Start() {
    DoorRunOptions o;
    o.timeLimitSeconds = 0;
    switch (package_) {
      case Package::kSynchronet: {
        // GAP (extended) DOOR.SYS in the node directory, the alias on line
        // 10 ("Use Real Names: No"), level 50 (a new user's).
        DropFile door = SynchronetDoorSys();
        door.lines[3] = "1";
        door.lines[9] = "Ada";
        door.lines[14] = "50";
        const std::string path = Bbs("node1/DOOR.SYS");
        WriteAll(path, door.Text());
        const std::string entry = Shipped("scfg.txt");
        EXPECT_EQ(EntryValue(entry, "Use Shell or New Context"), "No");
        EXPECT_EQ(EntryValue(entry, "I/O Method"), "Standard");
        std::string command = EntryValue(entry, "Command Line");
        ReplaceAll(command, "%f", path);
        o.args = SplitWords(command);  // no shell: split on blanks, exec'd
        o.binary = o.args.front();
        o.args.erase(o.args.begin());
        o.cwd = EntryValue(entry, "Start-up Directory");
        break;
      }
      case Package::kEnigma: {
        DropFile door = EnigmaDoor32Sys();
        door.lines[7] = "30";  // a member of the group "users"
        door.lines[10] = "1";
        const std::string path = Bbs("drop/node1/door32.sys");
        WriteAll(path, door.Text());
        const std::string entry = Shipped("menu.hjson");
        EXPECT_EQ(EntryValue(entry, "io"), "stdio");
        o.binary = EntryValue(entry, "cmd");
        o.args = QuotedWords(EntryValue(entry, "args"));
        for (std::string& a : o.args) ReplaceAll(a, "{dropFilePath}", path);
        o.cwd = EntryValue(entry, "cwd");
        break;
      }
      case Package::kMystic: {
        DropFile door = MysticDoorSys();
        door.lines[3] = "1";
        WriteAll(Bbs("temp1/DOOR.SYS"), door.Text());
        const std::string entry = Shipped("menu.txt");
        EXPECT_EQ(EntryValue(entry, "Command"), "DG");
        std::string data = EntryValue(entry, "Data");
        ReplaceAll(data, "%P", Bbs("temp1/"));
        // A stand-in for Mystic, the pty's session leader: it runs the data
        // through /bin/sh -c in its own folder, in its own (the foreground)
        // process group, and halts on SIGHUP (mystic.pas LinuxEventSignal).
        // Its exit passes the door's status on, which Mystic itself drops.
        o.binary = "/bin/sh";
        o.args = {"-c",
                  "trap 'exit 0' HUP; exec 3<&0; /bin/sh -c \"$1\" <&3 3<&- & echo $! > door.pid; wait $!",
                  "mystic", data};
        o.cwd = BbsDir();
        break;
      }
      case Package::kWwiv: {
        DropFile door = WwivDoorSys();
        door.lines[3] = "1";
        const std::string path = Bbs("e/1/temp/door.sys");
        WriteAll(path, door.Text());
        const std::string entry = Shipped("wwivconfig.txt");
        EXPECT_EQ(EntryValue(entry, "Exec Mode"), "STDIO");
        std::string filename = EntryValue(entry, "Filename");
        ReplaceAll(filename, "%R", path);
        o.binary = "/bin/bash";  // exec_unix.cpp UnixSpawn
        o.args = {"-c", filename};
        o.cwd = BbsDir();  // "Launch From: BBS Root Directory"
        break;
      }
      case Package::kTalisman: {
        DropFile door = TalismanDoor32Sys();
        door.lines[1] = "9";  // Talisman's telnet socket; not the door's
        door.lines[10] = "1";
        WriteAll(Bbs("temp/1/door32.sys"), door.Text());
        EXPECT_EQ(EntryValue(Shipped("menu.toml"), "command"), "RUNDOOR");
        o.binary = EntryValue(Shipped("menu.toml"), "data");
        // The shipped launcher, with the site's folders set in it as the
        // sysop sets them.
        WriteAll(o.binary, Shipped("vtvr-door"));
        fs::permissions(o.binary, fs::perms::owner_all, fs::perm_options::replace);
        o.args = {"1"};
        o.cwd = BbsDir();
        break;
      }
    }
    return o;
  }

  // The caller hangs up, and the package does what it does then; the
  // seconds from its first signal until the door was gone, -1 when the door
  // outlived all of it (10 s where the package waits on).
  double HangUp(CallerLineRun& run) {
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    switch (package_) {
      case Package::kSynchronet:
        run.Signal(SIGHUP);
        if (run.Ended(5)) return since();
        run.Signal(SIGTERM);
        if (run.Ended(5)) return since();
        run.Signal(SIGKILL);
        run.HangUp();  // the pty closes only now
        return -1;
      case Package::kEnigma:
        run.Signal(SIGHUP);  // and the pty stays open
        return run.Ended(10) ? since() : -1;
      case Package::kMystic: {
        run.HangUp();  // the leader halts; the kernel hangs up the door's group
        const pid_t door = std::stoi(ReadAll(Bbs("door.pid")));
        while (Running(door) && since() < 10) ::usleep(20 * 1000);
        return Running(door) ? -1 : since();
      }
      case Package::kWwiv:
      case Package::kTalisman:
        run.HangUp();  // the master closed: SIGHUP to the session leader
        return run.Ended(10) ? since() : -1;
    }
    return -1;
  }

  // The caller on the own line begins the call-back, typing the modem's
  // number where the drop file has none (door32.sys); the access code shown.
  std::string AskForTheCallBack(CallerLineRun& run) const {
    return DialOutBench::AskForTheCallBack(run, package_ == Package::kEnigma || package_ == Package::kTalisman);
  }

  // Talisman makes the terminal raw (Door.cpp ttySetRaw); Synchronet with
  // "Translate Character Set: Yes" (xtrn.cpp external, TTYDEF modes),
  // ENiGMA½ (node-pty), Mystic (SetRawMode(False) before the shell) and
  // WWIV (TTYDEF modes) leave it cooked.
  bool RawTerminal() const { return package_ == Package::kTalisman; }

  // Drop files with the caller's own password: Synchronet's and Mystic's.
  bool AsksPassword() const { return package_ == Package::kSynchronet || package_ == Package::kMystic; }

  NodeFixture& Node() { return node_; }

  TestEnv t;  // for its temporary directory
  FakeModem modem;  // the DialDevice, on-hook in command mode

 private:
  Package package_;
  fs::path root_{t.Dir()};
  NodeFixture node_;
  std::vector<std::pair<std::string, std::string>> paths_;
};

class BbsSetUpTest : public ::testing::TestWithParam<Package> {};

TEST_P(BbsSetUpTest, TheShippedSetUpValidatesAnOrdinaryCallerAndTheLevelReachesTheBbs) {
  const Package package = GetParam();
  ShippedSetUp s(package);
  s.WriteNode();
  // The package's user tool at the path node.ini's ValidatedCommand names:
  // ENiGMA½'s oputil.js (core/oputil/oputil_user.js, "user group"), WWIV's
  // wwivutil (wwivutil/users/users.cpp, "users asv"; its root options such
  // as --bbsdir stand before the command, core/command_line.cpp
  // CommandLineCommand::Parse).
  std::unique_ptr<FakeUserTool> tool;
  if (package == Package::kEnigma) tool = std::make_unique<FakeUserTool>(s.Bbs("oputil.js"));
  if (package == Package::kWwiv) tool = std::make_unique<FakeUserTool>(s.Bbs("wwivutil"));
  const DoorRunOptions start = s.Start();
  s.modem.OnDial({"CONNECT 14400"});
  s.modem.AwaitCallBack();
  s.modem.ExpectThenSend("VTVR\r\n", "hello\r");

  CallerLineRun run(Line::kStdio, start, s.RawTerminal());
  const std::string code = s.AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received() << run.LocalScreen();
  // The name the caller logs on to the BBS with: the alias.
  s.modem.ExpectThenSend(std::string(kNamePrompt), "Ada\r", 30000);
  if (s.AsksPassword()) s.modem.ExpectThenSend("Password: ", "SECRET\r");
  s.modem.ExpectThenSend(std::string(kAccessPrompt), code + "\r");
  run.Send("\r");
  EXPECT_TRUE(run.Expect(kVerified, 90)) << run.Unmatched() << run.LocalScreen();
  const int exit = run.Wait(30);

  EXPECT_EQ(s.modem.Dials(), (std::vector<std::string>{"ATDP234-5678"}));
  EXPECT_TRUE(s.modem.WaitUntil([&] { return !s.modem.CallUp(); }, 3000)) << "the modem was left off-hook";
  NodeFixture& node = s.Node();
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678")) << node.ReadFile("VTVR.LOG");
  const std::vector<std::string> calls = s.modem.CallTexts();
  ASSERT_EQ(calls.size(), 1u);

  switch (package) {
    case Package::kSynchronet: {
      // What moduserdat takes from the DOOR.SYS left in the node directory.
      const std::string back = ReadAll(s.Bbs("node1/DOOR.SYS"));
      std::vector<std::string> lines;
      std::istringstream in(back);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      ASSERT_GE(lines.size(), 42u) << back;
      // moduserdat takes a line that starts with a digit, by atoi; the
      // level only below 90.
      auto taken = [](const std::string& l) { return !l.empty() && std::isdigit(l[0]) ? std::atoi(l.c_str()) : -1; };
      EXPECT_EQ(taken(lines[14]), 60);  // the level
      EXPECT_EQ(taken(lines[41]), 10);  // time credit in minutes (ValidatedAddByte)
      EXPECT_EQ(exit, 200);
      EXPECT_TRUE(Contains(calls[0], "You are validated to level 60.")) << calls[0];
      break;
    }
    case Package::kEnigma:
      ASSERT_TRUE(tool);
      EXPECT_EQ(tool->Calls(), (std::vector<std::vector<std::string>>{
                                   {"--config", s.Bbs("config/"), "user", "group", "--", "Ada", "+validated"}}));
      EXPECT_EQ(exit, 200);
      break;
    case Package::kWwiv:
      ASSERT_TRUE(tool);
      // The user number of door.sys line 26.
      EXPECT_EQ(tool->Calls(), (std::vector<std::vector<std::string>>{
                                   {"--bbsdir=" + s.BbsDir(), "users", "asv", "--user=7", "--asv=2"}}));
      EXPECT_EQ(exit, 200);
      break;
    case Package::kMystic:
    case Package::kTalisman:
      // Neither reads anything back and neither has a user tool: the
      // caller and the sysop are told the sysop finishes.
      EXPECT_EQ(exit, 205);
      EXPECT_TRUE(Contains(calls[0], kSysopFinishes)) << calls[0];
      EXPECT_TRUE(Contains(node.ReadFile("WORK/HEYSYSOP.LOG"), "was NOT changed to")) << node.ReadFile("VTVR.LOG");
      break;
  }
}

// A hang-up at the main menu and one while the call-back rings, each the
// way the package hangs up: the door is gone within 2 s, exits as on
// carrier loss where the package collects the code, keeps the session in
// VTVR.LOG, and leaves the dial-out modem on-hook.
TEST_P(BbsSetUpTest, TheCallerHangingUpEndsTheDoorWithinTwoSeconds) {
  const Package package = GetParam();
  for (const bool duringCallBack : {false, true}) {
    SCOPED_TRACE(duringCallBack ? "during the call-back" : "at the main menu");
    ShippedSetUp s(package);
    s.WriteNode();
    const DoorRunOptions start = s.Start();
    s.modem.OnDialUnanswered(10, 2000);
    CallerLineRun run(Line::kStdio, start, s.RawTerminal());
    if (duringCallBack) {
      ASSERT_EQ(s.AskForTheCallBack(run).size(), 8u) << run.Received();
      run.Send("\r");
      ASSERT_TRUE(s.modem.WaitForLine("ATDP", 30000)) << run.LocalScreen();
      ::usleep(1500 * 1000);  // ringing at the other end
    } else {
      ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    }
    const double gone = s.HangUp(run);
    EXPECT_TRUE(gone >= 0 && gone <= 2.0) << "the door was gone " << gone << " s after the hang-up (-1: never)";
    RecordProperty(duringCallBack ? "gone_during_call_back_s" : "gone_at_main_menu_s", std::to_string(gone));
    const int exit = run.Wait(15);
    if (package != Package::kMystic) {
      EXPECT_EQ(exit, 4);
    }

    const std::string log = s.Node().ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, NodeFixture::kCarrierText)) << log;
    EXPECT_LE(s.modem.Dials().size(), duringCallBack ? 1u : 0u);
    EXPECT_TRUE(s.modem.WaitUntil([&] { return !s.modem.CallUp(); }, 2000)) << "the modem was left off-hook";
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, BbsSetUpTest,
                         ::testing::Values(Package::kSynchronet, Package::kEnigma, Package::kMystic,
                                           Package::kWwiv, Package::kTalisman),
                         [](const ::testing::TestParamInfo<Package>& p) { return std::string(Key(p.param)); });

}  // namespace bbs_setups
}  // namespace vtvr::test
