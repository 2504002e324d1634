// Whole-program runs of the ways a BBS package tells its door that the
// caller is gone, at the main menu and at each point of the call-back over
// the dial-out modem (support/dial_out_bench.h). Each case follows one
// package's rule, from its public source:
//  - Synchronet, src/sbbs3/xtrn.cpp, external(): once the caller is gone,
//    kill(pid, SIGHUP) to the process it started; SIGTERM if that process
//    still runs 5 s later, SIGKILL 5 s after that. Its door's starter may
//    leave SIGHUP ignored (a run under Synchronet left the door orphaned
//    that way).
//  - ENiGMA½, core/door.js: on ClientDisconnected, and in socket mode when
//    the door's connection ends (restoreIo), doorPty.kill(), node-pty's
//    kill, which sends SIGHUP (a run under ENiGMA½ logged it so); the
//    caller's pseudo-terminal, or the socket, closes with it.
// The door must end within 2 s of the signal, as carrier loss (exit code
// 4), with the session's lines in VTVR.LOG and its terminal restored; the
// dial-out modem hung up and dialled no more.
#include "support/caller_line_run.h"
#include "support/dial_out_bench.h"
#include "support/door_checks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

using Line = CallerLineRun::Line;

constexpr double kWithin = 2.0;  // seconds from the package's signal to the door's end

enum class Gone {
  kSighup,        // Synchronet: SIGHUP to the process it started
  kSigterm,       // Synchronet, 5 s after a SIGHUP the door outlived
  kCloseAndHup,   // ENiGMA½: the caller's terminal or socket closes, SIGHUP with it
  kCloseOnly,     // the line's end alone (a package that sends nothing)
};

struct Package {
  const char* name;
  Line line;
  Gone gone;
  bool starterIgnoresSighup;
};

// The caller goes the package's way.
void Go(CallerLineRun& run, Gone gone) {
  switch (gone) {
    case Gone::kSighup: run.Signal(SIGHUP); break;
    case Gone::kSigterm: run.Signal(SIGTERM); break;
    case Gone::kCloseAndHup:
      run.HangUp();
      run.Signal(SIGHUP);
      break;
    case Gone::kCloseOnly: run.HangUp(); break;
  }
}

// Go; seconds until the door ended, and its exit code.
double GoAndWait(CallerLineRun& run, Gone gone, int& code) {
  const auto start = std::chrono::steady_clock::now();
  Go(run, gone);
  code = run.Wait(15);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What every such end leaves: the session's lines merged into VTVR.LOG (its
// start, the signal, the carrier loss, nothing that did not happen), the
// trace file gone, the caller's terminal as the package left it.
void ExpectEndedAsCarrierLoss(CallerLineRun& run, NodeFixture& node, const Package& p) {
  const std::string log = node.ReadFile("VTVR.LOG");
  EXPECT_TRUE(Contains(log, "Log on over")) << log;
  EXPECT_TRUE(Contains(log, NodeFixture::kCarrierText)) << log;
  if (p.gone == Gone::kSigterm) {
    EXPECT_TRUE(Contains(log, "  SIGTERM: the door was asked to end")) << log;
  } else if (p.gone == Gone::kSighup) {
    EXPECT_TRUE(Contains(log, "  SIGHUP: the BBS says the caller hung up")) << log;
  }
  EXPECT_FALSE(Contains(log, "User quit")) << log;
  EXPECT_TRUE(Contains(log, "Door Close at")) << log;
  EXPECT_FALSE(node.Exists("VTVR.1")) << "the trace was not merged";
  if (p.line == Line::kStdio && p.gone != Gone::kCloseAndHup) {
    const termios before = run.SettingsBefore();
    const termios now = run.SettingsNow();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
  }
}

DoorRunOptions Starter(DialOutBench& b, const Package& p) {
  DoorRunOptions options = b.SetUp(p.line);
  if (p.starterIgnoresSighup) options.ignoredSignals = {SIGHUP};
  return options;
}

TEST(HangupSignalsE2eTest, EachPackagesHangUpAtTheMainMenuEndsTheDoorWithinTwoSeconds) {
  const Package packages[] = {
      {"Synchronet stdio, SIGHUP ignored by the starter", Line::kStdio, Gone::kSighup, true},
      {"Synchronet stdio, SIGTERM", Line::kStdio, Gone::kSigterm, true},
      {"Synchronet socket door, SIGHUP", Line::kInheritedSocket, Gone::kSighup, false},
      {"ENiGMA stdio, the terminal closes", Line::kStdio, Gone::kCloseAndHup, false},
      {"ENiGMA socket, the connection closes", Line::kLoopback, Gone::kCloseAndHup, false},
      {"-TCP connection closes, no signal", Line::kLoopback, Gone::kCloseOnly, false},
  };
  for (const Package& p : packages) {
    SCOPED_TRACE(p.name);
    DialOutBench b;
    CallerLineRun run(p.line, Starter(b, p));
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    ::usleep(200 * 1000);  // the door waits for a key
    int code = -1;
    const double took = GoAndWait(run, p.gone, code);
    EXPECT_EQ(code, 4) << run.LocalScreen();
    EXPECT_LT(took, kWithin);
    ExpectEndedAsCarrierLoss(run, b.node, p);
    EXPECT_TRUE(b.modem.Dials().empty());
  }
}

// The caller leaves between two attempts (the first ended NO CARRIER, the
// door waits RedialWait before the next), while the modem dials, or just
// after the modem's CONNECT (before the log-on there).
TEST(HangupSignalsE2eTest, ACallerGoneDuringTheCallBackEndsItWithinTwoSecondsAndNothingMoreIsDialled) {
  enum class When { kBetweenAttempts, kDuringTheDial, kAfterTheConnect };
  struct Case {
    Package package;
    When when;
  } cases[] = {
      {{"Synchronet stdio, SIGHUP ignored by the starter", Line::kStdio, Gone::kSighup, true}, When::kBetweenAttempts},
      {{"Synchronet stdio, SIGHUP", Line::kStdio, Gone::kSighup, false}, When::kDuringTheDial},
      {{"Synchronet stdio, SIGTERM", Line::kStdio, Gone::kSigterm, true}, When::kDuringTheDial},
      {{"Synchronet stdio, SIGHUP", Line::kStdio, Gone::kSighup, true}, When::kAfterTheConnect},
      {{"Synchronet socket door, SIGHUP", Line::kInheritedSocket, Gone::kSighup, false}, When::kBetweenAttempts},
      {{"ENiGMA socket, the connection closes", Line::kLoopback, Gone::kCloseAndHup, false}, When::kBetweenAttempts},
      {{"ENiGMA socket, the connection closes", Line::kLoopback, Gone::kCloseAndHup, false}, When::kAfterTheConnect},
      {{"ENiGMA stdio, the terminal closes", Line::kStdio, Gone::kCloseAndHup, false}, When::kDuringTheDial},
      {{"-TCP connection closes, no signal", Line::kLoopback, Gone::kCloseOnly, false}, When::kDuringTheDial},
  };
  for (const Case& c : cases) {
    const Package& p = c.package;
    const char* when = c.when == When::kBetweenAttempts ? ", between attempts"
                       : c.when == When::kDuringTheDial ? ", during the dial"
                                                        : ", after the connect";
    SCOPED_TRACE(std::string(p.name) + when);
    DialOutBench b;
    b.node.config.CallBackAttempts = 3;
    b.node.config.RedialWait = 5;
    switch (c.when) {
      case When::kBetweenAttempts:
        b.modem.OnDial({"NO CARRIER"});
        b.modem.OnDial({"CONNECT 2400"});  // never to be dialled
        break;
      case When::kDuringTheDial: b.modem.OnDialUnanswered(5, 2000); break;  // ringing, nobody answers yet
      case When::kAfterTheConnect: b.modem.OnDial({"CONNECT 2400"}); break;
    }
    CallerLineRun run(p.line, Starter(b, p));
    ASSERT_EQ(DialOutBench::AskForTheCallBack(run, p.line).size(), 8u) << run.Received();
    run.Send("\r");
    ASSERT_TRUE(b.modem.WaitForLine(std::string(kCallerDial), 20000)) << run.LocalScreen();
    if (c.when == When::kAfterTheConnect) {
      ASSERT_TRUE(b.modem.WaitUntil([&] { return b.modem.Online(); }, 5000));
    } else {
      ::usleep(1000 * 1000);  // the verdict came (between attempts), or the modem still dials
      ASSERT_TRUE(c.when == When::kBetweenAttempts || b.modem.OffHook());
    }
    int code = -1;
    const double took = GoAndWait(run, p.gone, code);
    EXPECT_EQ(code, 4) << run.LocalScreen();
    EXPECT_LT(took, kWithin);
    ExpectEndedAsCarrierLoss(run, b.node, p);

    EXPECT_EQ(b.modem.Dials().size(), 1u) << "a caller who left was dialled again";
    EXPECT_FALSE(b.modem.OffHook()) << "the dial-out modem was left off-hook";
    if (c.when == When::kAfterTheConnect) {
      EXPECT_GE(b.modem.HangUps(), 1);
    }
    EXPECT_EQ(b.Level(), "10");
    const std::string log = b.node.ReadFile("VTVR.LOG");
    const char* attempt = c.when == When::kBetweenAttempts ? "Attempt 1 - NO CARRIER"
                          : c.when == When::kDuringTheDial ? "Attempt 1 - Aborted"
                                                           : "Attempt 1 - CONNECT 2400";
    EXPECT_TRUE(Contains(log, attempt)) << log;
    EXPECT_FALSE(Contains(log, "Attempt 2")) << log;
    EXPECT_TRUE(Contains(log, "The caller's line ended during the call-back")) << log;
    EXPECT_FALSE(Contains(log, "All call-back attempts failed")) << log;
    EXPECT_FALSE(Contains(log, "not dialled")) << log;
  }
}

// A dial-out modem that takes nothing while it dials: the emulator's TCP
// connect holds it (tcpser under the door in a run under Synchronet,
// docs/runs/synchronet.md: no command was taken while its connect waited),
// so neither the CR that ends a dial nor an escape is answered. The caller
// leaves 1 s into the dial, and the package goes its whole way: Synchronet
// follows its SIGHUP with SIGTERM 5 s later and SIGKILL 5 s after that
// (xtrn.cpp, external()); ENiGMA½ sends SIGHUP alone (core/door.js); for a
// socket door Synchronet sends nothing, the socket closes. The door must be
// gone within 2 s, before any SIGTERM, its session in VTVR.LOG, nothing
// dialled again, the device free; the CR that ends the dial is on its way
// to the modem, and the trace says the hang-up was not confirmed.
TEST(HangupSignalsE2eTest, AModemThatTakesNothingWhileItDialsHoldsTheDoorNoLongerThanTwoSeconds) {
  struct Case {
    Package package;
    bool packageKillsLater;  // Synchronet's SIGTERM and SIGKILL follow
    double within;
  } cases[] = {
      {{"Synchronet stdio, SIGHUP", Line::kStdio, Gone::kSighup, false}, true, kWithin},
      {{"Synchronet stdio, SIGHUP ignored by the starter", Line::kStdio, Gone::kSighup, true}, true, kWithin},
      {{"Synchronet socket door, the socket closes", Line::kInheritedSocket, Gone::kCloseOnly, false}, false, kWithin},
      {{"ENiGMA stdio, the terminal closes", Line::kStdio, Gone::kCloseAndHup, false}, false, kWithin},
      {{"ENiGMA socket, the connection closes", Line::kLoopback, Gone::kCloseAndHup, false}, false, kWithin},
      // Asked to end (a sysop's kill, a shutdown): at once.
      {{"SIGTERM alone", Line::kStdio, Gone::kSigterm, false}, false, 0.5},
  };
  for (const Case& c : cases) {
    const Package& p = c.package;
    SCOPED_TRACE(p.name);
    DialOutBench b;
    b.node.config.CallBackAttempts = 3;
    b.modem.OnDialStalled(30000);
    CallerLineRun run(p.line, Starter(b, p));
    ASSERT_EQ(DialOutBench::AskForTheCallBack(run, p.line).size(), 8u) << run.Received();
    run.Send("\r");
    ASSERT_TRUE(b.modem.WaitForLine(std::string(kCallerDial), 20000)) << run.LocalScreen();
    ::usleep(1000 * 1000);
    ASSERT_TRUE(b.modem.Stalled());

    const auto start = std::chrono::steady_clock::now();
    Go(run, p.gone);
    bool termSent = false;
    if (c.packageKillsLater && !run.Ended(5)) {
      run.Signal(SIGTERM);
      termSent = true;
      if (!run.Ended(5)) run.Signal(SIGKILL);
    }
    ASSERT_TRUE(run.Ended(15));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(termSent) << "the door outlived the SIGHUP by 5 s";
    EXPECT_EQ(run.Wait(1), 4) << run.LocalScreen();
    EXPECT_LT(took, c.within);
    ExpectEndedAsCarrierLoss(run, b.node, p);

    EXPECT_EQ(b.modem.Dials().size(), 1u) << "a caller who left was dialled again";
    EXPECT_NE(b.modem.Unread().find('\r'), std::string::npos) << "no CR to end the dial";
    const std::string log = b.node.ReadFile("VTVR.LOG");
    EXPECT_TRUE(Contains(log, "Attempt 1 - Aborted")) << log;
    EXPECT_TRUE(Contains(log, "Hang-up not confirmed: no answer to the CR that ends the dial")) << log;
    EXPECT_FALSE(Contains(log, "Attempt 2")) << log;
    // Nothing of the door holds the dial-out device's lock.
    const int fd = ::open(b.modem.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}

// The wrapper docs/bbs-packages.md tells the sysop to copy, run as
// Synchronet runs it: the signal goes to the process the package started,
// the wrapper, and the exit code must come back from it.
TEST(HangupSignalsE2eTest, TheDocumentedWrapperPassesTheHangUpAndTheExitCodeOn) {
  std::ifstream doc(std::string(VTVR_SOURCE_DIR) + "/docs/bbs-packages.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::string all = text.str();
  const std::size_t begin = all.find("    #!/bin/sh\n    # run-door");
  ASSERT_NE(begin, std::string::npos) << "no run-door wrapper in docs/bbs-packages.md";
  std::string script;
  std::istringstream lines(all.substr(begin));
  for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) script += line.substr(4) + "\n";

  for (const Gone gone : {Gone::kSighup, Gone::kSigterm}) {
    SCOPED_TRACE(gone == Gone::kSighup ? "SIGHUP, ignored by the starter" : "SIGTERM");
    DialOutBench b;
    DoorRunOptions options = b.SetUp(Line::kStdio);
    std::string wrapper = script;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/vtvr", b.t.Dir()},
                                   std::pair<std::string, std::string>{"/usr/bin/vtvr", VTVR_BINARY}}) {
      for (std::size_t at = wrapper.find(from); at != std::string::npos; at = wrapper.find(from, at + to.size())) {
        wrapper.replace(at, from.size(), to);
      }
    }
    b.node.WriteFile("run-door", wrapper);
    ASSERT_EQ(::chmod(b.node.Path("run-door").c_str(), 0755), 0);
    options.binary = b.node.Path("run-door");
    options.args = {b.node.Path("VTDOORS.DAT")};
    options.ignoredSignals = {SIGHUP};

    CallerLineRun run(Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received() << wrapper;
    int code = -1;
    const double took = GoAndWait(run, gone, code);
    EXPECT_EQ(code, 4) << wrapper;
    EXPECT_LT(took, kWithin);
    EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.LOG"), NodeFixture::kCarrierText));
  }
}

}  // namespace
}  // namespace vtvr::test
