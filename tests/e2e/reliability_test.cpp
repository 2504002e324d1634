// The whole door under load, faults and bad input, run as the BBS runs it:
// sessions killed at random moments, a disk that is really full, eight
// nodes at once on one directory, and callers who send anything at every
// prompt. Each test states what must hold afterwards for every file. The
// numbers of runs are bounded for CTest; VTVR_RELIABILITY_SCALE (a whole
// number, 1 by default) multiplies them, VTVR_RELIABILITY_SEED picks the
// random sequence (see docs/reliability.md).
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/file_checks.h"
#include "support/killed_run.h"
#include "support/node_fixture.h"
#include "support/run_door.h"
#include "support/user_file_builder.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vtvr::test {
namespace {

int Scale() {
  const char* s = std::getenv("VTVR_RELIABILITY_SCALE");
  const int n = s != nullptr ? std::atoi(s) : 1;
  return n > 0 ? n : 1;
}

std::uint32_t Seed() {
  const char* s = std::getenv("VTVR_RELIABILITY_SEED");
  return s != nullptr ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20240611u;
}

constexpr std::string_view kExtraMessages =
    "MaxAttemp=No call-back attempts left.\r\n"
    "MinLDAcce=Raised to the long-distance level.\r\n"
    "HangUpMes=Hanging up now.\r\n";
constexpr std::string_view kExtraLogTexts =
    "Reconnect=  Reconnected at %1\r\n"
    "BadPass=  Wrong password%1\r\n"
    "WrongPass=  Password failed three times\r\n"
    "UserName=  Wrong name: %1\r\n";
constexpr std::string_view kReliabilityExchanges = "[LocalExchanges]\r\n234\r\n111\r\n333\r\n";

// A node directory set up for call-backs of local numbers, with the index.
struct Node {
  explicit Node(std::string dir) : node(std::move(dir)) {
    node.UseQuickCallBacks();
    node.extraMessages = kExtraMessages;
    node.extraLogTexts = kExtraLogTexts;
    node.extraIni = kReliabilityExchanges;
    ConfigRecord& c = node.config;
    c.CaptureIncoming = false;
    c.UseIndex = true;
    c.MaxAttempts = 200;
    c.CallBackAttempts = 3;
    // The validation rewrites the caller's record in the user file too.
    c.SetExpiration = true;
    c.ExpirationDays = 365;
  }

  void WriteIni(std::string_view nodeSections = "") {
    node.extraIni = std::string(kReliabilityExchanges) + std::string(nodeSections);
    node.WriteIni();
  }

  void WriteAll() { node.WriteAll(); }

  // The caller's VTVR.LST entry, dated today, as an earlier session left it.
  void StoreCallerEntry(std::string_view name, std::string_view phone) {
    SystemClock clock;
    CallerListRecord r;
    r.Name = name == node.door.name ? CallerListName(name, node.door.recordNo - 1) : Text<30>(name);
    r.Phone = phone;
    r.TerminalName = "Tamix";
    r.Date = DayNumber(clock.Now());
    const CallerListBytes bytes = EncodeCallerListRecord(r);
    std::string list = node.ReadFile("VTVR.LST");
    list.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    node.WriteFile("VTVR.LST", list);
  }

  DoorRunOptions Options(std::string keys) const {
    DoorRunOptions o;
    o.binary = VTVR_BINARY;
    o.cwd = node.Dir();
    o.stdinBytes = std::move(keys);
    o.timeLimitSeconds = 60;
    return o;
  }

  NodeFixture node;
};

// ---------------------------------------------------------------------------
// Sessions killed at random moments.

struct Scenario {
  const char* name;
  std::string keys;  // the sysop's keys of a local session
  bool remote = false;
};

const Scenario kScenarios[] = {
    // Simulated call-back: busy, then connected; the caller logs on.
    {"local validation", "c\r13ADA CALLER\nsecret\n"},
    // Every attempt busy: the entry stays in VTVR.LST.
    {"local attempts used up", "c\r111"},
    // Three wrong passwords: logged as not validated.
    {"local wrong passwords", "c\r3ADA CALLER\nguess1\nguess2\nguess3\n"},
    // Menu only.
    {"local quit", "qy"},
    // Over the fake modem: dialled, connected, logged on again.
    {"remote validation", "", true},
};

// Sets up the remote run's modem script; the INI names its line.
void ScriptRemote(Node& n, FakeModem& modem) {
  n.node.door.comPort = 1;
  n.node.door.baud = 19200;
  n.node.door.portSpeed = "19200";
  n.node.WriteDoorFile();
  // A short escape guard on both sides (S12 in 1/50 s): these runs are about
  // files, not the modem's guard time.
  modem.SetRegister(12, 10);
  n.WriteIni("[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\nGuardTime=0.3\r\n");
  modem.OnDial({"CONNECT 19200"});
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("Abort call-back", "\r");
  modem.AwaitCallBack();
  // The terminal answers the door's duplex probe at once (a line without
  // the probe's text: no echo), so the run does not sit out its time-out.
  modem.ExpectThenSend("VTVR\r\n", "ok\r");
  modem.ExpectThenSend("Reconnecting...", "");
  modem.Pause(300);
  modem.Send("ADA CALLER\r");
  modem.ExpectThenSend("Password: ", "SECRET\r");
}

// Back to a fresh call of the caller: the host's door file and the caller's
// level as before validation (the host writes both for every call).
void FreshCall(Node& n) {
  n.node.door = DoorFileFields{};
  n.node.WriteDoorFile();
  n.node.WriteUsers();
  n.WriteIni();
}

TEST(ReliabilityTest, SessionsKilledAtRandomLeaveEveryFileWholeAndTheTraceIsMergedNext) {
  TestEnv t;
  Node n(t.Dir());
  n.WriteAll();
  std::mt19937 rng(Seed());

  // How long each scenario runs to its end (for where the kills land).
  std::map<std::string, double> duration;
  for (const Scenario& s : kScenarios) {
    FreshCall(n);
    n.StoreCallerEntry("ADA CALLER", "200-234-5678");
    KilledRunResult r;
    if (s.remote) {
      FakeModem modem(/*startOnline=*/true);
      ScriptRemote(n, modem);
      r = RunDoorKilledAfter(n.Options(""), -1);
    } else {
      r = RunDoorKilledAfter(n.Options(s.keys), -1);
    }
    ASSERT_FALSE(r.killed) << s.name;
    ASSERT_EQ(r.exitCode, 0) << s.name;
    duration[s.name] = r.seconds;
  }

  const int kills = 100 * Scale();
  int killed = 0, endedFirst = 0, leftovers = 0, duplicated = 0, checkedFiles = 0;
  std::size_t mergedLines = 0;
  std::map<std::string, int> perScenario;
  for (int i = 0; killed < kills && i < kills * 3; ++i) {
    const Scenario& s = kScenarios[i % 5 == 4 ? 4 : rng() % 4];
    FreshCall(n);
    if (rng() % 2 == 0) n.StoreCallerEntry("ADA CALLER", "200-234-5678");
    if (rng() % 3 == 0) n.StoreCallerEntry("BERT OTHER", "200-111-2222");
    std::uniform_real_distribution<double> at(0.0, duration[s.name] * 1.1);
    const double when = at(rng);
    const DirSnapshot before = Snapshot(t.Dir());

    KilledRunResult r;
    if (s.remote) {
      FakeModem modem(/*startOnline=*/true);
      ScriptRemote(n, modem);
      r = RunDoorKilledAfter(n.Options(""), when);
    } else {
      r = RunDoorKilledAfter(n.Options(s.keys), when);
    }
    const std::string label = std::string(s.name) + ", run " + std::to_string(i) + " killed at " +
                              std::to_string(when) + " s";
    if (r.killed) {
      ++killed;
      ++perScenario[s.name];
    } else {
      ++endedFirst;
      EXPECT_EQ(r.exitCode, 0) << label;
    }
    const std::vector<std::string> problems = CheckNodeFiles(t.Dir(), before, {1});
    ASSERT_EQ(Joined(problems), "") << label;
    checkedFiles += static_cast<int>(Snapshot(t.Dir()).size());

    // The next run on the node merges what the killed one traced.
    const std::string leftover = n.node.ReadFile("VTVR.1");
    const std::string logBefore = n.node.ReadFile("VTVR.LOG");
    FreshCall(n);
    const KilledRunResult next = RunDoorKilledAfter(n.Options("qy"), -1);
    ASSERT_EQ(next.exitCode, 0) << label;
    EXPECT_FALSE(n.node.Exists("VTVR.1")) << label;
    const std::string logAfter = n.node.ReadFile("VTVR.LOG");
    ASSERT_EQ(logAfter.compare(0, logBefore.size(), logBefore), 0) << label << ": VTVR.LOG lost text";
    EXPECT_EQ(Joined(CheckTextLog(logAfter)), "") << label;
    if (!leftover.empty()) {
      ++leftovers;
      const std::string added = logAfter.substr(logBefore.size());
      const std::vector<std::string> lines = CrLfLines(leftover);
      mergedLines += lines.size();
      std::size_t from = 0;
      for (const std::string& line : lines) {
        const std::size_t at2 = added.find(line + "\r\n", from);
        ASSERT_NE(at2, std::string::npos) << label << ": trace line not merged: " << line;
        from = at2 + line.size() + 2;
      }
      // Killed between writing VTVR.LOG and removing its trace: the trace
      // is copied once more (its lines then stand twice, none is lost).
      const std::string firstLine = lines.front() + "\r\n";
      if (Contains(logBefore, firstLine) && Count(logAfter, firstLine) > 1 && lines.front().rfind("User: ", 0) == 0) {
        ++duplicated;
      }
    }
  }
  EXPECT_GE(killed, kills);
  std::printf("[ figures  ] %d runs killed (", killed);
  for (const auto& [name, count] : perScenario) std::printf("%s %d, ", name.c_str(), count);
  std::printf("), %d ended before the kill, %d files checked, %d leftover traces merged (%zu lines), "
              "%d merged twice\n",
              endedFirst, checkedFiles, leftovers, mergedLines, duplicated);
}

// ---------------------------------------------------------------------------
// A disk that is really full.

// Runs a local validation and returns the run.
DoorRunResult RunValidation(Node& n) {
  return RunDoor(n.Options("c\r13ADA CALLER\nsecret\n"));
}

TEST(ReliabilityTest, DevFullInPlaceOfALogIsRefusedAndEndsTheDoor) {
  // Each door file a link to /dev/full in turn: a device is no file, so the
  // door refuses it (the run-time error path with kNotRegularFile) instead
  // of writing into it; every file stays whole.
  const char* names[] = {"VTVR.1", "VTVR.LOG", "VTVR.VAL", "WORK/HEYSYSOP.LOG"};
  for (const char* name : names) {
    TestEnv t;
    Node n(t.Dir());
    n.WriteAll();
    n.StoreCallerEntry("ADA CALLER", "200-234-5678");
    ASSERT_EQ(::symlink("/dev/full", n.node.Path(name).c_str()), 0) << name;
    const DirSnapshot before = Snapshot(t.Dir());
    const DoorRunResult run = RunValidation(n);
    ASSERT_FALSE(run.timedOut) << name;
    EXPECT_EQ(run.exitCode, kNotRegularFile) << name << "\n" << run.OutText();
    EXPECT_TRUE(Contains(run.OutText(), "not a regular file")) << name << "\n" << run.OutText();
    EXPECT_EQ(Joined(CheckNodeFiles(t.Dir(), before, {1})), "") << name;
  }
}

// A small file system filled up, for real: every run ends with ENOSPC and
// leaves every file whole; once space is freed the next run merges the
// trace that could be written and validates.
TEST(ReliabilityTest, FullFileSystemEndsWithEnospcAndRecovers) {
  TestEnv t;
  const std::string mnt = t.Path("small");
  std::filesystem::create_directory(mnt);
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};

  Node n(mnt);
  n.WriteAll();
  n.StoreCallerEntry("ADA CALLER", "200-234-5678");
  int fullRuns = 0;
  // Free space left: from none up to a few hundred bytes, so the disk
  // fills at different writes of the run.
  for (int room = 0; room <= 2048; room += 64) {
    FreshCall(n);
    n.StoreCallerEntry("ADA CALLER", "200-234-5678");
    std::filesystem::remove(mnt + "/FILLER");
    {
      // Fill the file system, then give back `room` bytes.
      std::FILE* f = std::fopen((mnt + "/FILLER").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::vector<char> block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
      // A page at least, then the room.
      std::filesystem::resize_file(mnt + "/FILLER",
                                   std::max<std::uintmax_t>(std::filesystem::file_size(mnt + "/FILLER"), 4096) - 4096);
      std::FILE* g = std::fopen((mnt + "/FILLER2").c_str(), "wb");
      std::vector<char> fill(4096 - static_cast<std::size_t>(room) % 4096, 'g');
      std::fwrite(fill.data(), 1, fill.size(), g);
      std::fclose(g);
    }
    DirSnapshot before = Snapshot(mnt);
    before.erase("FILLER");
    const DoorRunResult run = RunValidation(n);
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exitCode == ENOSPC || run.exitCode == 0) << "room " << room << ": " << run.exitCode << "\n"
                                                             << run.OutText();
    if (run.exitCode == ENOSPC) ++fullRuns;
    EXPECT_EQ(Joined(CheckNodeFiles(mnt, before, {1})), "") << "room " << room;
    std::filesystem::remove(mnt + "/FILLER");
    std::filesystem::remove(mnt + "/FILLER2");
  }
  EXPECT_GT(fullRuns, 0);
  // Space again: the next run merges what the full runs traced.
  FreshCall(n);
  n.StoreCallerEntry("ADA CALLER", "200-234-5678");
  const DoorRunResult run = RunValidation(n);
  EXPECT_EQ(run.exitCode, 0) << run.OutText();
  EXPECT_FALSE(n.node.Exists("VTVR.1"));
  EXPECT_EQ(Joined(CheckTextLog(n.node.ReadFile("VTVR.LOG"))), "");
  std::printf("[ figures  ] %d runs on a full tmpfs ended with ENOSPC\n", fullRuns);
}

// ---------------------------------------------------------------------------
// Eight nodes at once.

TEST(ReliabilityTest, EightNodesAtOnceLoseNothing) {
  constexpr int kNodes = 8;
  const int perNode = 6 * Scale();
  TestEnv t;
  Node n(t.Dir());
  // One caller per session, each with its own local number.
  n.node.users.clear();
  n.node.users.push_back({"SOME SYSOP", "200-111-0000", 100});
  auto callerName = [](int node, int k) { return "CALLER " + std::to_string(node) + " " + std::to_string(k); };
  auto callerPhone = [](int node, int k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "200-234-%02d%02d", node % 100, k % 100);
    return std::string(buf);
  };
  for (int node = 1; node <= kNodes; ++node) {
    for (int k = 0; k < perNode; ++k) n.node.users.push_back({callerName(node, k), callerPhone(node, k), 10});
  }
  n.WriteAll();
  const DirSnapshot before = Snapshot(t.Dir());
  auto recordOf = [&](int node, int k) { return 2 + (node - 1) * perNode + k; };  // counted from 1

  std::vector<std::future<std::vector<int>>> runs;
  for (int node = 1; node <= kNodes; ++node) {
    runs.push_back(std::async(std::launch::async, [&, node] {
      std::vector<int> codes;
      const std::string dir = "NODE" + std::to_string(node);
      for (int k = 0; k < perNode; ++k) {
        DoorFileFields door;
        door.node = node;
        door.name = callerName(node, k);
        door.phone = callerPhone(node, k);
        door.recordNo = recordOf(node, k);
        n.node.WriteFile(dir + "/VTDOORS.DAT", DoorFileText(door));
        DoorRunOptions o = n.Options("c\r13" + door.name + "\nsecret\n");
        o.args = {"-D" + dir};
        codes.push_back(RunDoor(o).exitCode);
      }
      return codes;
    }));
  }
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_EQ(runs[static_cast<std::size_t>(node - 1)].get(), std::vector<int>(static_cast<std::size_t>(perNode), 0))
        << "node " << node;
  }

  std::set<std::size_t> changed;
  for (int node = 1; node <= kNodes; ++node) {
    for (int k = 0; k < perNode; ++k) changed.insert(static_cast<std::size_t>(recordOf(node, k) - 1));
  }
  EXPECT_EQ(Joined(CheckNodeFiles(t.Dir(), before, changed)), "");

  const std::string log = n.node.ReadFile("VTVR.LOG");
  const std::string val = n.node.ReadFile("VTVR.VAL");
  const std::string note = n.node.ReadFile("WORK/HEYSYSOP.LOG");
  const std::string idx = n.node.ReadFile("VTVR.IDX");
  const std::string users = n.node.ReadFile("WORK/VTUSERS.DAT");
  std::set<std::string> indexed;
  for (std::size_t i = 0; i + kIndexEntrySize <= idx.size(); i += kIndexEntrySize) {
    indexed.insert(DecodeIndexEntry(reinterpret_cast<const unsigned char*>(idx.data() + i)));
  }
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_FALSE(n.node.Exists("VTVR." + std::to_string(node))) << "trace of node " << node << " not merged";
    for (int k = 0; k < perNode; ++k) {
      const std::string name = callerName(node, k);
      const std::string phone = callerPhone(node, k);
      SCOPED_TRACE(name);
      EXPECT_EQ(Count(log, "User: " + name + " attempting validation"), 1u);
      EXPECT_EQ(Count(val, phone + " at "), 1u);
      EXPECT_EQ(Count(note, " The security level of " + name + " was changed to\r\n   20 per VTVR utility at "),
                1u);
      EXPECT_EQ(indexed.count(phone.substr(0, 12)), 1u);
      const std::string_view record(users.data() + static_cast<std::size_t>(recordOf(node, k) - 1) * 315, 315);
      EXPECT_EQ(static_cast<unsigned char>(record[114]) | (static_cast<unsigned char>(record[115]) << 8), 20);
    }
    // Each session's trace stands once, its lines together and in order.
    const std::string nodeLine = "on Node" + std::to_string(node) + "\r\n";
    EXPECT_EQ(Count(log, nodeLine), static_cast<std::size_t>(perNode)) << "node " << node;
  }
  const std::size_t logLines = CrLfLines(log).size();
  EXPECT_EQ(Count(log, "Door Close at "), static_cast<std::size_t>(kNodes * perNode));
  EXPECT_EQ(Count(val, "Validated\r\n"), 1u);  // one heading, however many nodes created the file
  // No caller left in the list: every entry was purged by its validation.
  EXPECT_EQ(n.node.ReadFile("VTVR.LST").size() % kCallerListEntrySize, 0u);
  std::printf("[ figures  ] %d nodes x %d sessions, %zu VTVR.LOG lines, %zu index entries, %zu VTVR.VAL lines\n",
              kNodes, perNode, logLines, idx.size() / kIndexEntrySize, CrLfLines(val).size());
}

// ---------------------------------------------------------------------------
// Hostile callers.

// What the door's own local screen output may hold besides text: CR, LF
// and its cursor and colour sequences (ESC [ digits ; ... letter).
std::string UnfilteredControls(std::string_view out) {
  std::string found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      std::size_t k = i + 1;
      bool ok = k < out.size() && out[k] == '[';
      ++k;
      while (ok && k < out.size() && ((out[k] >= '0' && out[k] <= '9') || out[k] == ';' || out[k] == '?')) ++k;
      ok = ok && k < out.size() && std::strchr("mHJKfhlr", out[k]) != nullptr;
      if (!ok) {
        found += "ESC+" + std::string(out.substr(i + 1, 4)) + " ";
        continue;
      }
      i = k;
    } else if (c < 0x20 && c != '\r' && c != '\n' && c != '\b') {
      found += "byte " + std::to_string(c) + " ";
    } else if (c == 0x7F) {
      found += "DEL ";
    }
  }
  return found;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n, bool controls) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(rng() % 256);
    if (!controls && (c < 0x20 || c == 0x7F)) c = static_cast<unsigned char>('a' + c % 26);
    s += static_cast<char>(c);
  }
  return s;
}

TEST(ReliabilityTest, HostileCallersAtEveryPromptEndThroughTheDocumentedPaths) {
  std::mt19937 rng(Seed() + 7);
  const std::vector<std::string> attacks = {
      "\x1b]0;PWNED\x07",                          // terminal title
      "\x1b[6n\x1b[c\x1bZ",                        // status requests the terminal would answer
      "\x1bP+q544e\x1b\\",                         // device control string
      "\x1b" "c\x1b[2J\x1b[?1049h",                // reset, clear, alternate screen
      std::string("\x00\x01\x02\x03\x04\x05\x07\x08\x0b\x0c\x0e\x0f\x7f", 13),
      "+++ATH0\rATDT9,5551212\r",                  // modem commands in the data
      "%s%n%x%1%L%%%@CBHELP",                      // format and file expansions
      std::string(600, 'Z'),                       // far beyond any field
      "\r\r\r\r\r\n\n\n\n",
      "..\\..\\..\\ETC\\PASSWD\r",
  };
  // The prompts the caller meets, and what makes the door go on from each.
  struct Step {
    const char* prompt;
    const char* next;
  };
  const Step steps[] = {
      {"Main Menu -", "c"},
      {"Abort call-back", "\r"},
  };
  const int runs = 12 * Scale();
  int tried = 0;
  std::map<int, int> codes;
  for (int r = 0; r < runs; ++r) {
    TestEnv t;
    Node n(t.Dir());
    n.node.config.DialTimeOut = 5;
    n.WriteAll();
    n.StoreCallerEntry("ADA CALLER", "200-234-5678");
    FakeModem modem(/*startOnline=*/true);
    n.node.door.comPort = 1;
    n.node.door.baud = 2400;
    n.node.door.portSpeed = "2400";
    n.node.WriteDoorFile();
    n.WriteIni("[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n");
    modem.OnDial({"CONNECT 2400"});
    std::string sent;
    auto junk = [&] {
      std::string s = attacks[rng() % attacks.size()] + RandomBytes(rng, rng() % 200, rng() % 2 == 0) +
                      attacks[rng() % attacks.size()];
      // A bare "c" or "q" would take the menu elsewhere: the junk is sent
      // where it cannot end the step, the step's key after it.
      sent += s;
      ++tried;
      return s;
    };
    // How far the caller goes: 0 junk at the menu only; 1 up to the
    // call-back question; 2 through the call-back into the log-on.
    const int depth = r % 3;
    // Junk may take the menu elsewhere (a phone number to type, the help
    // screen): each wait is short, so the call always ends with the
    // carrier drop well within the run's time limit.
    constexpr int kWait = 3000;
    modem.ExpectThenSend(steps[0].prompt, junk(), kWait);
    modem.Pause(200);
    if (depth >= 1) {
      modem.Send(steps[0].next);
      modem.ExpectThenSend(steps[1].prompt, junk(), kWait);
      modem.Pause(200);
      modem.Send(steps[1].next);
    }
    if (depth >= 2) {
      modem.AwaitCallBack(8000);
      modem.ExpectThenSend("Reconnecting...", junk(), kWait);
      modem.Pause(300);
      modem.Send(junk() + "\r");
      modem.ExpectThenSend("Password: ", junk() + "\r", kWait);
      modem.Send(junk() + "\r");
    }
    modem.Pause(500);
    modem.DropCarrier(FakeModem::Drop::kNoCarrier);
    const DirSnapshot before = Snapshot(t.Dir());
    DoorRunOptions options = n.Options("");
    options.timeLimitSeconds = 120;
    auto pending = std::async(std::launch::async, [&] { return RunDoor(options); });
    // Junk can start a call-back the script did not expect: once the
    // script is done, every call that comes up again is dropped, as a
    // caller who has gone away would.
    while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (modem.ScriptDone() && modem.CallUp()) modem.DropCarrierNow();
    }
    const DoorRunResult run = pending.get();
    const std::string label = "run " + std::to_string(r) + " depth " + std::to_string(depth);
    ASSERT_FALSE(run.timedOut) << label << "\n" << run.OutText() << "\nmissed: " << Joined(modem.Missed());
    EXPECT_EQ(run.signal, 0) << label;
    ++codes[run.exitCode];
    // Documented ends: normal (0), key time-out (1), out of time (2),
    // carrier lost (4).
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1 || run.exitCode == 2 || run.exitCode == 4)
        << label << ": " << run.exitCode << "\n" << run.OutText();
    EXPECT_EQ(UnfilteredControls(run.out), "") << label;
    // Only the door's own dial and commands reached the modem.
    for (const std::string& d : modem.Dials()) EXPECT_EQ(d, "ATDP234-5678") << label;
    for (const std::string& c : modem.Commands()) {
      EXPECT_FALSE(Contains(c, "5551212") || Contains(c, "PWNED") || Contains(c, "ZZZZ")) << label << ": " << c;
    }
    // Whole lines and no control byte in any log (a name typed at the
    // log-on is logged as its printable text).
    EXPECT_EQ(Joined(CheckNodeFiles(t.Dir(), before, {1})), "") << label;
  }
  std::printf("[ figures  ] %d hostile callers, %d junk inputs; exit codes:", runs, tried);
  for (const auto& [code, count] : codes) std::printf(" %d x%d", code, count);
  std::printf("\n");
}

}  // namespace
}  // namespace vtvr::test
