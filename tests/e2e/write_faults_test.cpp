// Every writer of the door's and the host's files under a failing disk: a
// full disk that stores part of a write, a write, sync, truncate or rename
// that fails with an input/output error. Each must end through the run-time
// input/output path with the error number (or, for the writers that report
// an error number themselves, return it) and leave its file whole: as it
// was before, or with the complete new record.
#include "config/load_config.h"
#include "host/door_file.h"
#include "host/sysop_note.h"
#include "host/user_file.h"
#include "logs/log_files.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"
#include "support/faulty_disk.h"
#include "support/file_checks.h"
#include "support/node_fixture.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// A node directory whose files all exist with some content, the caller's
// context set up for every writer.
struct Node {
  TestEnv t;
  FaultyDisk disk{t.realFs};
  Env env{t.clock, disk, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  SessionContext ctx{env};
  NodeFixture node{t.Dir()};

  Node() {
    node.WriteAll();
    ctx.config = node.config;
    ctx.config.TraceLog = true;
    ctx.door.UserName = "ADA CALLER";
    ctx.door.PhoneNumber = "200-234-5678";
    ctx.door.Node = 1;
    ctx.door.HostVersion = 0x30;
    ctx.door.UserRecordNo = 1;
    ctx.door.DoorFilePath = "VTDOORS.DAT";
    ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
    ReadDoorInfo(t.realFs, ctx.door);
    ctx.door.UserName = "ADA CALLER";
    // Earlier runs left whole entries and lines in every file.
    t.WriteFile("VTVR.LOG", "VTVR 1.4c Log File\r\nNode 2\r\n  an earlier run\r\n");
    t.WriteFile("VTVR.1", "Node 1\r\n  left from a run that was cut short\r\n");
    t.WriteFile("VTVR.VAL", "header\r\nValidated\r\n200-111-2222 at 10:00:00 on 01-01-00 : BERT OTHER\r\n");
    t.WriteFile("VTVR.LD", "01-01 x\r\n");
    t.WriteFile("WORK/HEYSYSOP.LOG", "NODE 2...\r\n an older note\r\n\r\n");
    t.WriteFile("VTVR.IDX", std::string(reinterpret_cast<const char*>(EncodeIndexEntry("200-111-2222").data()), 13));
    CallerListRecord other;
    other.Name = "BERT OTHER";
    other.Phone = "200-111-2222";
    other.Date = DayNumber(t.clock.Now());
    const auto entry = EncodeCallerListRecord(other);
    t.WriteFile("VTVR.LST", std::string(reinterpret_cast<const char*>(entry.data()), entry.size()));
  }

  // The writer's outcome: the exit code it ended with, or `returned`.
  int Run(const std::function<int()>& writer) {
    try {
      return writer();
    } catch (const DoorExit& exit) {
      return exit.code;
    }
  }
};

struct Writer {
  const char* name;
  const char* file;  // the file it changes (relative to the node directory)
  std::function<int(Node&)> run;
  bool withoutIndex = false;  // the node has no VTVR.IDX yet (an index build)
};

// Puts the node in the state the writer starts from, before any snapshot.
// The file as it is now: its bytes, or nothing when it does not exist.
std::optional<std::string> Now(Node& n, const std::string& name) {
  if (!n.t.FileExists(name)) return std::nullopt;
  return n.t.ReadFile(name);
}
std::optional<std::string> Was(const DirSnapshot& before, const std::string& name) {
  const auto it = before.find(name);
  if (it == before.end()) return std::nullopt;
  return it->second;
}

void Prepare(Node& n, const Writer& w) {
  if (w.withoutIndex) std::filesystem::remove(n.t.Path("VTVR.IDX"));
}

std::vector<Writer> Writers() {
  return {
      {"trace line", "VTVR.1", [](Node& n) { TraceLine(n.ctx, "  Attempt 1 - BUSY"); return 0; }},
      {"merge of the trace", "VTVR.LOG", [](Node& n) { MergeTraceLog(n.ctx); return 0; }},
      {"validated number", "VTVR.VAL", [](Node& n) { LogPhoneNumber(n.ctx, true); return 0; }},
      {"not validated number", "VTVR.NVL", [](Node& n) { LogPhoneNumber(n.ctx, false); return 0; }},
      {"long-distance entry", "VTVR.LD",
       [](Node& n) { AppendText(n.ctx, kLongDistanceLogName, LongDistanceEntryOpening(n.ctx)); return 0; }},
      {"sysop note", "WORK/HEYSYSOP.LOG", [](Node& n) { WriteSysopNote(n.ctx); return 0; }},
      {"user record", "WORK/VTUSERS.DAT",
       [](Node& n) {
         RewriteUserRecord(n.ctx, 1, [](UserRecord& r) { r.SecurityLevel = 20; });
         return 0;
       }},
      {"caller list append", "VTVR.LST",
       [](Node& n) { SaveCallerListEntry(n.ctx, *n.ctx.state.callBackEntry); return 0; }},
      {"caller list purge", "VTVR.LST",
       [](Node& n) {
         // BERT's entry is old enough to go.
         n.t.clock.Advance(40.0 * 86400);
         PurgeCallerList(n.ctx, *n.ctx.state.callBackEntry);
         return 0;
       }},
      {"index add", "VTVR.IDX", [](Node& n) { AddNumberToIndex(n.ctx); return 0; }},
      {"index build", "VTVR.IDX", [](Node& n) { BuildIndex(n.ctx); return 0; }, true},
      {"VTVR.DAT save", "VTVR.DAT",
       [](Node& n) {
         ConfigRecord c = n.node.config;
         c.BbsName = "Another Name";
         return SaveConfigFile(n.disk, "VTVR.DAT", c);
       }},
      {"door file write-back", "VTDOORS.DAT",
       [](Node& n) {
         n.ctx.door.SecurityLevel = 20;
         return WriteDoorInfo(n.disk, n.ctx.door);
       }},
  };
}

// Whole: every record and line check of the node passes, and the writer's
// file is either as before or as the unfailed writer leaves it.
void ExpectWhole(Node& n, const Writer& w, const DirSnapshot& before, const std::string& good,
                 const std::string& label) {
  EXPECT_EQ(Joined(CheckNodeFiles(n.t.Dir(), before, {1})), "") << label;
  const std::string now = n.t.FileExists(w.file) ? n.t.ReadFile(w.file) : std::string();
  const auto was = before.find(w.file);
  const std::string old = was == before.end() ? std::string() : was->second;
  EXPECT_TRUE(now == old || now == good) << label << "\nnow:  " << now.size() << " bytes\nold:  " << old.size()
                                         << "\ngood: " << good.size();
  // No temporary file stays behind.
  for (const auto& [name, bytes] : Snapshot(n.t.Dir())) {
    // VTVR.IXL is the index's lasting lock file, not a temporary one.
    if (before.count(name) == 0 && name != w.file && name != "VTVR.IXL") ADD_FAILURE() << label << ": left " << name;
  }
}

TEST(WriteFaultsTest, EveryWriterFailsCleanlyAtEachOfItsOperations) {
  int cases = 0;
  for (const Writer& w : Writers()) {
    // The unfailed run: its outcome and the operations it makes.
    std::string good;
    int operations = 0;
    {
      Node n;
      Prepare(n, w);
      ASSERT_EQ(n.Run([&] { return w.run(n); }), 0) << w.name << "\n" << n.t.screen.Text();
      good = n.t.ReadFile(w.file);
      operations = static_cast<int>(n.disk.Events().size());
    }
    ASSERT_GT(operations, 0) << w.name;
    struct Kind {
      const char* label;
      int error;
      std::size_t torn;
      bool staysFull;
    };
    const Kind kinds[] = {
        {"disk full mid-write", ENOSPC, 7, true},
        {"input/output error", EIO, 0, false},
    };
    for (int k = 1; k <= operations; ++k) {
      for (const Kind& kind : kinds) {
        Node n;
        Prepare(n, w);
        const DirSnapshot before = Snapshot(n.t.Dir());
        n.disk.Arm({k, kind.error, false, kind.torn, kind.staysFull});
        const int code = n.Run([&] { return w.run(n); });
        const std::string label = std::string(w.name) + ", " + kind.label + " at operation " +
                                  std::to_string(k) + " (" + OpName(n.disk.StruckAt().op) + " " +
                                  n.disk.StruckAt().path + ")";
        ASSERT_TRUE(n.disk.Struck()) << label;
        ++cases;
        // Removing the merged trace may fail after VTVR.LOG is complete;
        // every other failure ends with its number.
        EXPECT_EQ(code, kind.error) << label << "\n" << n.t.screen.Text();
        ExpectWhole(n, w, before, good, label);
        if (code != 0) {
          const std::string screen = n.t.screen.Text();
          if (std::string(w.name) != "VTVR.DAT save" && std::string(w.name) != "door file write-back") {
            EXPECT_NE(screen.find("rror"), std::string::npos) << label << "\n" << screen;
          }
        }
      }
    }
  }
  std::printf("[ figures  ] %d writer fault cases\n", cases);
}

// Reads that fail end the same way and change nothing.
TEST(WriteFaultsTest, FailingReadsEndWithTheirNumberAndChangeNothing) {
  int cases = 0;
  for (const Writer& w : Writers()) {
    int reads = 0;
    {
      Node n;
      Prepare(n, w);
      n.disk.Arm({0, 0, true, 0, false});
      n.Run([&] { return w.run(n); });
      reads = static_cast<int>(n.disk.Events().size());
    }
    for (int k = 1; k <= reads; ++k) {
      Node n;
      Prepare(n, w);
      const DirSnapshot before = Snapshot(n.t.Dir());
      n.disk.Arm({k, EIO, true, 0, false});
      const int code = n.Run([&] { return w.run(n); });
      const std::string label = std::string(w.name) + ", read " + std::to_string(k) + " of " + n.disk.StruckAt().path;
      ++cases;
      EXPECT_EQ(code, EIO) << label << "\n" << n.t.screen.Text();
      ExpectWhole(n, w, before, "\x01impossible", label);
      if (w.file != std::string("VTVR.1")) {
        EXPECT_EQ(Now(n, w.file), Was(before, w.file)) << label;
      }
    }
  }
  std::printf("[ figures  ] %d read fault cases\n", cases);
}

// The platform's own fault injection on the operations a disk reports late:
// the sync before a rename and the rename itself.
TEST(WriteFaultsTest, SyncAndRenameFailuresKeepTheOldFile) {
  struct Case {
    FaultFileSystem::Op op;
    const char* path;
    int error;
  } cases[] = {
      {FaultFileSystem::Op::kSync, "VTVR.DAT", EIO},
      {FaultFileSystem::Op::kRename, "VTVR.DAT", EXDEV},
      {FaultFileSystem::Op::kSync, "VTDOORS", ENOSPC},
      {FaultFileSystem::Op::kRename, "VTDOORS", EACCES},
      {FaultFileSystem::Op::kSync, "VTIX", EIO},
      {FaultFileSystem::Op::kRename, "VTIX", EIO},
      {FaultFileSystem::Op::kSync, "VTVR.LST", EIO},
      {FaultFileSystem::Op::kTruncate, "VTVR.LST", EIO},
  };
  for (const Case& c : cases) {
    Node n;
    if (std::string(c.path) == "VTIX") std::filesystem::remove(n.t.Path("VTVR.IDX"));
    const DirSnapshot before = Snapshot(n.t.Dir());
    n.t.fs.Inject(c.op, c.path, 1, c.error);
    Env env{n.t.clock, n.t.fs, n.t.screen, n.t.keyboard, n.t.speaker, n.t.serial, n.t.random, n.t.environment};
    SessionContext ctx{env};
    ctx.config = n.ctx.config;
    ctx.door = n.ctx.door;
    ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
    ctx.door.SecurityLevel = 20;
    ConfigRecord changed = n.node.config;
    changed.BbsName = "Another Name";
    int code = 0;
    try {
      const std::string p = c.path;
      if (p == "VTVR.DAT") code = SaveConfigFile(n.t.fs, "VTVR.DAT", changed);
      if (p == "VTDOORS") code = WriteDoorInfo(n.t.fs, ctx.door);
      if (p == "VTIX") BuildIndex(ctx);
      if (p == "VTVR.LST") {
        n.t.clock.Advance(40.0 * 86400);
        ctx.state.callBackEntry->ListPosition = 0;
        // Two entries, the first to be purged: the purge moves and syncs.
        SaveCallerListEntry(ctx, *ctx.state.callBackEntry);
        n.t.fs.ClearFaults();
        n.t.fs.Inject(c.op, c.path, 1, c.error);
        PurgeCallerList(ctx, *ctx.state.callBackEntry);
      }
    } catch (const DoorExit& exit) {
      code = exit.code;
    }
    const std::string label = std::string(c.path) + " " + std::to_string(static_cast<int>(c.op));
    EXPECT_EQ(code, c.error) << label;
    EXPECT_EQ(n.t.fs.Injected(), 1) << label;
    EXPECT_EQ(Joined(CheckNodeFiles(n.t.Dir(), before, {1})), "") << label;
    if (std::string(c.path) != "VTVR.LST") {
      const std::string file = std::string(c.path) == "VTIX" ? "VTVR.IDX"
                               : std::string(c.path) == "VTDOORS" ? "VTDOORS.DAT"
                                                                  : "VTVR.DAT";
      EXPECT_EQ(Now(n, file), Was(before, file)) << label;
      for (const auto& [name, bytes] : Snapshot(n.t.Dir())) {
        if (before.count(name) == 0 && name != "VTVR.IXL") ADD_FAILURE() << label << ": left " << name;
      }
    }
  }
}

}  // namespace
}  // namespace vtvr::test
