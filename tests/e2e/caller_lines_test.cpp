// Whole-program runs with the caller where a Linux BBS puts one: on the
// door's standard input and output (a cooked pseudo-terminal), on a socket
// the BBS hands down and names in DOOR32.SYS, or behind -TCP on a loopback
// port the BBS listens on. The caller goes through the menus; there is no
// call-back without a dial-out modem; telnet commands never reach a
// prompt; SIGHUP ends the door as carrier loss.
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/drop_files.h"
#include "support/node_fixture.h"

#include "support/fakes.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

using Line = CallerLineRun::Line;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

struct CallerLinesE2eTest : ::testing::Test {
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};

  CallerLinesE2eTest() {
    node.UseQuickCallBacks();
    node.extraIni = "[LocalExchanges]\r\n234\r\n";
  }
  DoorRunOptions Options(std::vector<std::string> args = {}) {
    DoorRunOptions options;
    options.cwd = t.Dir();
    options.args = std::move(args);
    return options;
  }
  std::vector<std::string> DoorFile() { return node.ReadLines("VTDOORS.DAT"); }
};

// A socket door as Synchronet sets one up: DOOR32.SYS comm type 2 naming the
// socket handed down (src/sbbs3/xtrn_sec.cpp xtrndat, XTRN_DOOR32).
void HandDownSocket(NodeFixture& n, DoorRunOptions& options) {
  DropFile door32 = SynchronetDoor32Sys();
  door32.lines[0] = "2";
  door32.lines[1] = std::to_string(CallerLineRun::kInheritedFd);
  n.WriteFile("NODE2/door32.sys", door32.Text());
  options.args = {"-D", n.Path("NODE2")};
}

void ExpectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
}

// The case of the issue: a door file that says local (COM0:, speed 0) and a
// caller on standard I/O who asks for the call-back and types what the
// local simulation would take. Nothing of the local screen reaches the
// caller, and the terminal is cooked again when the door ends.
TEST_F(CallerLinesE2eTest, AStandardIoCallerUsesTheMenusButIsNotValidatedWithoutADial) {
  node.extraIni += "[Node1]\r\nCallerLine=stdio\r\n";
  node.WriteAll();
  CallerLineRun run(Line::kStdio, Options());
  ASSERT_NE(run.SettingsBefore().c_lflag & ECHO, 0u);
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();

  // The phone number, with Enter as telnet sends it through: CR NUL.
  run.Send("p");
  ASSERT_TRUE(run.Expect("(y/N) "));
  run.Send(std::string("\r\0", 2));
  run.Send(std::string("2002345699\r\0", 12));
  ASSERT_TRUE(run.Expect("(Y/n) ")) << run.Unmatched();
  run.Send(std::string("\r\0", 2));
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Unmatched();
  EXPECT_FALSE(Contains(run.Unmatched(), "2002345699")) << "typing was echoed by the terminal";

  run.Send("c\r13ADA CALLER\rsecret\r");
  EXPECT_TRUE(run.Expect("needs a dial-out modem")) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0) << run.Received();

  const std::vector<std::string> door = DoorFile();
  ASSERT_GE(door.size(), 15u);
  EXPECT_EQ(door[14], "10");  // no level raised
  EXPECT_EQ(door[12], "200-234-5699");
  const std::string received = run.Received();
  EXPECT_FALSE(Contains(received, "Simulating")) << received;
  EXPECT_FALSE(Contains(received, "\xE2\x96\xA0")) << "the local screen (UTF-8) reached the caller";
  EXPECT_FALSE(Contains(received, "\x1b[2J")) << "the local screen was drawn on the caller's terminal";
  EXPECT_TRUE(Contains(received, "Validating user on ")) << received;
  ExpectSameSettings(run.SettingsNow(), run.SettingsBefore());
  const std::string log = node.ReadFile("VTVR.LOG");
  EXPECT_TRUE(Contains(log, "Log on over standard I/O")) << log;
  EXPECT_TRUE(Contains(log, "No call-back over standard I/O: Node1 has no DialDevice")) << log;
}

// The same menus over a socket: handed down by the BBS, or connected to
// with -TCP on a node set to speak telnet there. The caller's telnet client
// talks telnet in between.
TEST_F(CallerLinesE2eTest, ASocketCallerUsesTheMenusAndTelnetStaysOutOfThem) {
  for (Line line : {Line::kInheritedSocket, Line::kLoopback}) {
    const bool inherited = line == Line::kInheritedSocket;
    SCOPED_TRACE(inherited ? "DOOR32.SYS socket" : "-TCP");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.UseQuickCallBacks();
    n.config.SkipTerminal = false;  // the terminal program is asked for by name
    n.extraIni = std::string(inherited ? "" : "[Node1]\r\nTcpTelnet=yes\r\n") + "[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    n.WriteFile("CBOPEN.ASC", "Welcome \xff to the call-back\r\n");  // 0xFF: CP437's blank
    DoorRunOptions options;
    options.cwd = dir.Dir();
    if (inherited) HandDownSocket(n, options);
    CallerLineRun run(line, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    EXPECT_TRUE(Contains(run.Received(), "Welcome \xff\xff to the call-back"));

    run.Send("t");
    ASSERT_TRUE(run.Expect("Selection "));
    run.Send("o");
    ASSERT_TRUE(run.Expect("What terminal program are you using? "));
    // A terminal type answer and option requests in the middle of typing.
    run.Send("Tel" + Bytes({255, 250, 24, 0}) + "XTERM" + Bytes({255, 240}) + "ne" + Bytes({255, 253, 31}) + "t" +
             Bytes({255, 251, 24, 255, 253, 31}) + "\r");
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Unmatched();
    EXPECT_TRUE(Contains(run.Received(), "Telnet\r\n")) << run.Received();
    EXPECT_FALSE(Contains(run.Received(), "XTERM"));
    // Each request refused once: WONT NAWS, DONT TERMINAL-TYPE.
    EXPECT_TRUE(Contains(run.Received(), Bytes({255, 252, 31})));
    EXPECT_TRUE(Contains(run.Received(), Bytes({255, 254, 24})));

    run.Send("q");
    ASSERT_TRUE(run.Expect("(y/N) "));
    run.Send("y");
    EXPECT_EQ(run.Wait(), 0) << run.LocalScreen();
    EXPECT_TRUE(Contains(run.LocalScreen(), "Telnet")) << "the sysop's screen shows the session";
    const std::string log = n.ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, inherited ? "Log on over telnet socket 5" : "Log on over 127.0.0.1 port ")) << log;
  }
}

// The largest resident size the process has had, in KiB (VmHWM).
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A caller who sends tens of megabytes at the main menu: the door keeps a
// few kilobytes of it, so its memory stays where it was, and it answers
// the next key at once.
TEST_F(CallerLinesE2eTest, AFloodOfInputKeepsMemoryFlatAndTheDoorResponsive) {
  constexpr std::size_t kFlood = 48u << 20;
  for (Line line : {Line::kInheritedSocket, Line::kStdio}) {
    const bool socket = line == Line::kInheritedSocket;
    SCOPED_TRACE(socket ? "DOOR32.SYS socket" : "standard I/O");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.extraIni = std::string(socket ? "" : "[Node1]\r\nCallerLine=stdio\r\n") + "[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    DoorRunOptions options;
    options.cwd = dir.Dir();
    // Under AddressSanitizer freed memory is held back (its quarantine) and
    // would count as resident: the run reuses it at once instead.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
    if (socket) {
      DropFile door32 = SynchronetDoor32Sys();
      door32.lines[0] = "2";
      door32.lines[1] = std::to_string(CallerLineRun::kInheritedFd);
      n.WriteFile("NODE2/door32.sys", door32.Text());
      options.args = {"-D", n.Path("NODE2")};
    }
    CallerLineRun run(line, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    const long before = PeakResidentKib(run.Pid());
    ASSERT_GT(before, 0);

    // "x" is no menu key.
    const std::size_t sent = run.Flood(std::string(1024, 'x'), kFlood, 60);
    EXPECT_EQ(sent, kFlood);
    // What is still on its way to the door goes as a flood; then a key.
    (void)run.Expect("\x01", 1);
    const auto start = std::chrono::steady_clock::now();
    run.Send("q");
    EXPECT_TRUE(run.Expect("(y/N) ", 10)) << run.Unmatched().substr(0, 200);
    const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(answered, 5.0);
    const long after = PeakResidentKib(run.Pid());
    EXPECT_LT(after - before, 8 * 1024) << "peak resident size went from " << before << " to " << after << " KiB";
    std::printf("[ figures  ] %s: %zu MiB sent, peak RSS %ld -> %ld KiB, next key answered after %.2f s\n",
                socket ? "socket" : "stdio", sent >> 20, before, after, answered);
    run.Send("y");
    EXPECT_EQ(run.Wait(), 0);
  }
}

// Behind -TCP by default the BBS keeps the telnet (or SSH) layer to itself,
// as ENiGMA½'s socket mode does: its port carries the caller's bytes as
// they are. So does Synchronet's DOOR32.SYS socket: it strips telnet from
// the caller's input (src/sbbs3/main.cpp input_thread) and escapes the
// door's output itself (passthru_thread), which BbsPackage=synchronet says.
// A 0xFF goes out once, a caller's 0xFF is a byte like any other (it does
// not eat the next one as a telnet command), and nothing telnet is ever
// answered.
TEST_F(CallerLinesE2eTest, OnARawSocketTheBytesGoAsTheyAre) {
  for (Line line : {Line::kLoopback, Line::kInheritedSocket}) {
    const bool inherited = line == Line::kInheritedSocket;
    SCOPED_TRACE(inherited ? "Synchronet's DOOR32.SYS socket" : "-TCP");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.UseQuickCallBacks();
    n.config.SkipTerminal = false;
    n.extraIni = std::string(inherited ? "[Node2]\r\nBbsPackage=synchronet\r\n" : "") +
                 "[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    n.WriteFile("CBOPEN.ASC", "Welcome \xff to the call-back\r\n");
    DoorRunOptions options;
    options.cwd = dir.Dir();
    if (inherited) HandDownSocket(n, options);
    CallerLineRun run(line, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    EXPECT_TRUE(Contains(run.Received(), "Welcome \xff to the call-back")) << run.Received();
    run.Send("t");
    ASSERT_TRUE(run.Expect("Selection "));
    run.Send("o");
    ASSERT_TRUE(run.Expect("What terminal program are you using? "));
    run.Send("Tel" + Bytes({255}) + "net" + Bytes({255, 253, 31}) + "\r");
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Unmatched();
    EXPECT_TRUE(Contains(run.Received(), "net")) << run.Received();
    EXPECT_FALSE(Contains(run.Received(), "Telet")) << run.Received();
    EXPECT_FALSE(Contains(run.Received(), Bytes({255, 252, 31}))) << "a telnet answer on a raw line";
    run.Send("q");
    ASSERT_TRUE(run.Expect("(y/N) "));
    run.Send("y");
    EXPECT_EQ(run.Wait(), 0) << run.LocalScreen();
    if (inherited) {
      EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), "Log on over socket 5")) << n.ReadFile("VTVR.LOG");
    }
  }
}

// Synchronet writes "COM1:" on DOOR.SYS line 1 for a telnet caller whom it
// runs on standard I/O (src/sbbs3/xtrn_sec.cpp xtrndat writes the node's
// configured COM port whatever the caller's line). With the node set up as
// documented (no CallerLine, no ComDevice), or with BbsPackage, the door
// takes standard I/O: no serial device is opened, and nothing of the local
// screen reaches the caller.
TEST_F(CallerLinesE2eTest, APackagesComPortNeverTakesACallerOnStandardIoToASerialDevice) {
  for (const char* nodeKeys : {"", "BbsPackage=synchronet\r\n"}) {
    SCOPED_TRACE(*nodeKeys ? nodeKeys : "no node keys");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string("[Node2]\r\n") + nodeKeys + "[Host]\r\nUserFile=none\r\n";
    n.WriteAll();
    n.WriteFile("NODE2/door.sys", SynchronetDoorSys().Text());
    DoorRunOptions options;
    options.cwd = dir.Dir();
    options.args = {"-D", n.Path("NODE2")};
    CallerLineRun run(Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("q");
    ASSERT_TRUE(run.Expect("(y/N) "));
    run.Send("y");
    EXPECT_EQ(run.Wait(), 0) << run.Received();
    const std::string received = run.Received();
    EXPECT_FALSE(Contains(received, "Caller: ADA CALLER")) << "the local status line reached the caller";
    EXPECT_FALSE(Contains(received, "\xE2\x95\x90")) << "the local screen's frame (UTF-8) reached the caller";
    EXPECT_FALSE(Contains(received, "\x1b[2J")) << "the local screen was drawn on the caller's terminal";
    const std::string log = n.ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, "Log on over standard I/O")) << log;
    EXPECT_FALSE(Contains(log, "/dev/ttyS")) << log;
    // Why the drop file's port was passed over, whole: the reason is longer
    // than a trace line and goes on the next ones.
    std::string joined = log;
    for (std::size_t at; (at = joined.find("\r\n  ")) != std::string::npos;) joined.replace(at, 4, " ");
    EXPECT_TRUE(Contains(joined, *nodeKeys ? "BbsPackage=synchronet: the caller is on standard I/O"
                                           : "and standard input is a pseudo-terminal: the drop file's serial port is "
                                             "not opened, the caller is on standard I/O"))
        << log;
  }
}

// The BBS hangs up: SIGHUP mid-menu, on each kind of line. The door ends as
// on carrier loss, with its door file written back.
TEST_F(CallerLinesE2eTest, SighupMidMenuIsCarrierLoss) {
  for (Line line : {Line::kStdio, Line::kLoopback}) {
    const bool stdio = line == Line::kStdio;
    SCOPED_TRACE(stdio ? "stdio" : "socket");
    TestEnv dir;
    NodeFixture n(dir.Dir());
    n.config.Beep = true;  // the fatal error's bell, which must not ring on the caller's terminal
    n.extraIni = stdio ? "[Node1]\r\nCallerLine=stdio\r\n" : "";
    n.WriteAll();
    DoorRunOptions options;
    options.cwd = dir.Dir();
    CallerLineRun run(line, options);
    struct stat before {};
    ::stat(n.Path("VTDOORS.DAT").c_str(), &before);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Signal(SIGHUP);
    EXPECT_EQ(run.Wait(), 4) << run.Received() << run.LocalScreen();
    struct stat after {};
    ASSERT_EQ(::stat(n.Path("VTDOORS.DAT").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the door file was not written back";
    EXPECT_TRUE(Contains(n.ReadFile("VTVR.LOG"), NodeFixture::kCarrierText));
    if (stdio) {
      EXPECT_FALSE(Contains(run.Received(), "\a"));
      ExpectSameSettings(run.SettingsNow(), run.SettingsBefore());
    }
  }
}

}  // namespace
}  // namespace vtvr::test
