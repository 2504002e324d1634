// A validation cut short at any point (killed, or a write failing with a
// full disk or an input/output error) must never lock the caller out: the
// next run validates the caller, whose own number the cut-short run may
// already have put into VTVR.VAL or VTVR.IDX.
//
// The interrupted session runs in a child process of the test on the test
// platform, over a disk that counts every operation that changes a file:
// one clean run gives the operations, then a run per operation is killed
// (SIGKILL) or failed at exactly that operation. The host then starts the
// next call as it would after a crash that lost the door's work: a fresh
// door file and the user record with the level it had before. The next
// run is the real door.
#include "session/session_flow.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/door_checks.h"
#include "support/fakes.h"
#include "support/faulty_disk.h"
#include "support/file_checks.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

constexpr std::string_view kKeys = "c\r3ADA CALLER\nsecret\n";

struct Setting {
  const char* name;
  bool useIndex;
  bool scanLog;
  bool setExpiration;  // the validation rewrites the caller's user record too
};

void SetUpNode(NodeFixture& n, const Setting& s) {
  n.UseQuickCallBacks();
  n.extraIni = "[LocalExchanges]\r\n234\r\n";
  n.config.UseIndex = s.useIndex;
  n.config.ScanValidatedLog = s.scanLog;
  n.config.SetExpiration = s.setExpiration;
  n.WriteAll();
}

struct Interrupted {
  bool killed = false;
  int exitCode = -1;
  std::vector<FaultyDisk::Event> events;  // of a clean run only
};

// One session on the test platform over a counting disk; with `fault` armed
// it runs in a child process.
Interrupted RunSessionInChild(const std::string& dir, const FaultyDisk::Fault& fault) {
  Interrupted result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int code = 0;
    {
      // The fakes of the test platform, without a directory of their own
      // (a killed child would leave it behind).
      FakeClock clock;
      PosixFileSystem fs(dir);
      FaultyDisk disk(fs);
      MemoryScreen screen;
      FakeKeyboard keyboard;
      FakeSpeaker speaker;
      FakeSerialFactory serial;
      FakeRandom random;
      FakeEnvironment environment;
      disk.Arm(fault);
      Env env{clock, disk, screen, keyboard, speaker, serial, random, environment};
      SessionContext ctx(env);
      keyboard.PushText(kKeys);
      try {
        code = RunSession(ctx);
      } catch (const DoorExit& exit) {
        code = exit.code;
      }
      if (fault.nth == 0) {
        // The clean run hands its operations to the test through a file.
        std::FILE* f = std::fopen((dir + "/EVENTS.TXT").c_str(), "w");
        for (const FaultyDisk::Event& e : disk.Events()) {
          std::fprintf(f, "%d %s\n", static_cast<int>(e.op), e.path.c_str());
        }
        std::fclose(f);
      }
    }
    ::_exit(code & 0xFF);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::vector<FaultyDisk::Event> ReadEvents(const NodeFixture& n) {
  std::vector<FaultyDisk::Event> events;
  for (const std::string& line : n.ReadLines("EVENTS.TXT")) {
    const std::size_t blank = line.find(' ');
    events.push_back({static_cast<FaultyDisk::Op>(std::stoi(line.substr(0, blank))), line.substr(blank + 1)});
  }
  n.Remove("EVENTS.TXT");
  return events;
}

TEST(InterruptedValidationTest, TheNextRunValidatesTheCallerWhereverTheLastOneWasCut) {
  const Setting settings[] = {
      {"index", true, false, false},
      {"validated log and user record", false, true, true},
  };
  struct Mode {
    const char* name;
    FaultyDisk::Fault fault;
  };
  int cases = 0, killed = 0, early = 0;
  for (const Setting& s : settings) {
    std::vector<FaultyDisk::Event> events;
    {
      TestEnv t;
      NodeFixture n(t.Dir());
      SetUpNode(n, s);
      const Interrupted clean = RunSessionInChild(t.Dir(), {});
      ASSERT_EQ(clean.exitCode, 0) << s.name;
      ASSERT_EQ(DoorFileLevel(n), "20") << s.name;
      events = ReadEvents(n);
    }
    ASSERT_FALSE(events.empty());
    for (int k = 1; k <= static_cast<int>(events.size()); ++k) {
      // The steps before this one have all been made: once the validated
      // log is being written, the new level is in the door file already.
      bool afterGrant = false;
      for (int i = 0; i + 1 < k; ++i) {
        afterGrant = afterGrant || (events[static_cast<std::size_t>(i)].op == FaultyDisk::Op::kOpenWrite &&
                                    events[static_cast<std::size_t>(i)].path == "VTVR.VAL");
      }
      const Mode modes[] = {
          {"killed", {k, 0, false, 0, false, true}},
          {"disk full", {k, ENOSPC, false, 7, true, false}},
          {"input/output error", {k, EIO, false, 0, false, false}},
      };
      for (const Mode& m : modes) {
        const std::string label = std::string(s.name) + ", " + m.name + " at operation " + std::to_string(k) + " (" +
                                  OpName(events[static_cast<std::size_t>(k - 1)].op) + " " +
                                  events[static_cast<std::size_t>(k - 1)].path + ")";
        TestEnv t;
        NodeFixture n(t.Dir());
        SetUpNode(n, s);
        const DirSnapshot before = Snapshot(t.Dir());
        const Interrupted cut = RunSessionInChild(t.Dir(), m.fault);
        ++cases;
        if (cut.killed) ++killed;
        if (m.fault.kill) {
          EXPECT_TRUE(cut.killed) << label;
        }
        EXPECT_EQ(Joined(CheckNodeFiles(t.Dir(), before, {1})), "") << label;
        if (afterGrant) {
          ++early;
          EXPECT_EQ(DoorFileLevel(n), "20") << label << ": the level was not in the door file yet";
        }

        // The host's next call of the caller, as if the door's work were lost.
        n.door = DoorFileFields{};
        n.WriteDoorFile();
        n.WriteUsers();
        const DoorRunResult next = RunDoorIn(t.Dir(), std::string(kKeys), {}, 60);
        ASSERT_FALSE(next.timedOut) << label;
        const std::string out = next.OutText();
        EXPECT_EQ(next.exitCode, 0) << label << "\n" << out;
        EXPECT_FALSE(Contains(out, "That number is already in use.")) << label << "\n" << out;
        EXPECT_TRUE(Contains(out, "You are validated to level 20.")) << label << "\n" << out;
        EXPECT_EQ(DoorFileLevel(n), "20") << label;
      }
    }
  }
  std::printf("[ figures  ] %d interrupted validations (%d killed), %d of them after the grant began; "
              "each followed by a run that validated the caller\n",
              cases, killed, early);
}

}  // namespace
}  // namespace vtvr::test
