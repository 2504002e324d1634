/*
 * Checks which VTVR.DAT files LoadConfig accepts and that SaveConfigFile replaces the file whole
 * or not at all. Test files are made by encoding a ConfigRecord and cutting or padding the bytes.
 * LoadConfig can end the program by throwing DoorExit, so Run turns that into an exit code, and
 * tests then look at ctx.config and the screen. One test runs a whole session to see that the
 * stored trace switch does not stop the log.
 */
#include "config/load_config.h"

#include "platform/cp437.h"
#include "session/session_flow.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vtvr {
namespace {

// The program writes CP437 while the fake screen's lines are compared as UTF-8. Byte FE becomes
// the square spelled \xE2\x96\xA0 in the advice texts below.
const std::string kNewVersionLine = Cp437ToUtf8("\xFE New version detected, run CONVERT.EXE to update VTVR.DAT");

std::string BlockBytes(const ConfigRecord& r) {
  const auto b = EncodeConfig(r);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Refuses every open of a write-protected file except for reading.
class WriteProtectedFs : public FileSystem {
 public:
  explicit WriteProtectedFs(FileSystem& inner) : inner_(inner) {}
  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) override {
    // Refuses before the inner file system is asked, so a LoadConfig that opened the file for
    // writing would end in a run-time error and Run would not return -1.
    if (mode != OpenMode::kRead) return EACCES;
    return inner_.Open(path, mode, out);
  }
  bool Exists(std::string_view path) override { return inner_.Exists(path); }
  bool IsDirectory(std::string_view path) override { return inner_.IsDirectory(path); }
  int FileSize(std::string_view path, std::int64_t& size) override { return inner_.FileSize(path, size); }
  int Remove(std::string_view path) override { return inner_.Remove(path); }
  int Rename(std::string_view from, std::string_view to) override { return inner_.Rename(from, to); }
  int List(std::string_view dir, std::vector<DirEntry>& out) override { return inner_.List(dir, out); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }

 private:
  FileSystem& inner_;
};

class LoadConfigTest : public ::testing::Test {
 protected:
  // The name and date differ from the built-in "Sysop Name" and 0, so a test can tell a loaded
  // record from the defaults.
  LoadConfigTest() {
    custom.SysopName = "Jo Q";
    custom.SetupDate = 146000;
    custom.TraceLog = false;
  }
  // Runs LoadConfig; the exit code it ended the program with, or -1.
  int Run(SessionContext& ctx) {
    try {
      LoadConfig(ctx);
    } catch (const DoorExit& e) {
      return e.code;
    }
    return -1;
  }
  TestEnv t;
  ConfigRecord custom;
};

TEST_F(LoadConfigTest, AcceptsOrRefusesByLengthAndVersion) {
  struct Case {
    const char* what;
    std::size_t length;
    std::uint16_t version;
    const char* versionText;
    bool accepted;
    const char* advice = "";  // the line after the refusal
  };
  // Length is judged before version: 509 bytes are reported as a short file although the layout is
  // 141. The version has just a lower bound, so 0xFFFF passes and 140 does not.
  const Case cases[] = {
      {"exact block, current version", 510, 141, "3.40", true},
      {"version text is not tested", 510, 141, "zz", true},
      {"newer version", 510, 0xFFFF, "3.40", true},
      {"longer file, rest ignored", 600, 141, "3.40", true},
      {"one byte short", 509, 141, "3.40", false,
       "\xE2\x96\xA0 VTVR.DAT has 509 bytes, not 510: make a new one with vtvrcfg init --force"},
      {"empty file", 0, 141, "3.40", false,
       "\xE2\x96\xA0 VTVR.DAT has 0 bytes, not 510: make a new one with vtvrcfg init --force"},
      {"version 140", 510, 140, "3.40", false,
       "\xE2\x96\xA0 VTVR.DAT is layout 140, before 141: make a new one with vtvrcfg init --force"},
      {"version 0", 510, 0, "3.40", false,
       "\xE2\x96\xA0 VTVR.DAT is layout 0, before 141: make a new one with vtvrcfg init --force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigRecord r = custom;
    r.VersionNumber = c.version;
    r.VersionText = c.versionText;
    std::string bytes = BlockBytes(r);
    // Cuts or pads the 510 encoded bytes: 509 loses the last one, 600 gains 90 filler bytes that
    // must not disturb the load.
    bytes.resize(c.length, '\x55');
    t.WriteFile("VTVR.DAT", bytes);
    t.screen.ClearLines();

    // A new context for each row starts from the built-in settings, so nothing loaded by the row
    // before can satisfy the checks.
    SessionContext ctx(t.env());
    const int exit = Run(ctx);
    if (c.accepted) {
      EXPECT_EQ(exit, -1);
      EXPECT_TRUE(t.screen.Lines().empty());
      EXPECT_EQ(ctx.config.SysopName, "Jo Q");
      EXPECT_EQ(ctx.config.SetupDate, 146000);
      EXPECT_FALSE(ctx.config.TraceLog);  // the start-up forces it on, not the loader
      EXPECT_EQ(ctx.config.VersionText, c.versionText);
    } else {
      EXPECT_EQ(exit, 1);
      EXPECT_EQ(t.screen.Lines(), (std::vector<std::string>{kNewVersionLine, c.advice}));
    }
  }
}

// A VTVR.DAT saved with the trace switched off still gets the run traced.
TEST_F(LoadConfigTest, StoredTraceLogOffStillTracesTheRun) {
  test::NodeFixture node(t.Dir());
  node.config.TraceLog = false;
  node.WriteAll();
  t.keyboard.PushText("QY");
  SessionContext ctx(t.env());
  // RunSession may return its exit code or throw it as DoorExit; both ways end up in `exit`.
  int exit = -1;
  try {
    exit = RunSession(ctx);
  } catch (const DoorExit& e) {
    exit = e.code;
  }
  EXPECT_EQ(exit, 0) << t.screen.Text();
  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  // An ASSERT, since front and back below must not be called on an empty log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "VTVR 1.4c Log File");
  // With start position 0, rfind can match at the beginning only, so this tests the prefix and
  // leaves the time after it open.
  EXPECT_EQ(log.back().rfind("Door Close at ", 0), 0u);
}

TEST_F(LoadConfigTest, MissingFileKeepsDefaults) {
  SessionContext ctx(t.env());
  EXPECT_EQ(Run(ctx), -1);
  EXPECT_EQ(ctx.config.SetupDate, 0);
  EXPECT_EQ(ctx.config.SysopName, "Sysop Name");
  EXPECT_TRUE(t.screen.Lines().empty());
}

TEST_F(LoadConfigTest, ReadErrorIsARunTimeError) {
  t.WriteFile("VTVR.DAT", BlockBytes(custom));
  t.fs.Inject(FaultFileSystem::Op::kRead, "VTVR.DAT", 1, EIO);
  SessionContext ctx(t.env());
  // The run-time error path ends the program with the error number itself as exit code.
  EXPECT_EQ(Run(ctx), EIO);
  ASSERT_FALSE(t.screen.Lines().empty());
  EXPECT_NE(t.screen.Text().find("VTVR.DAT"), std::string::npos);
}

TEST_F(LoadConfigTest, WriteProtectedFileIsStillRead) {
  t.WriteFile("VTVR.DAT", BlockBytes(custom));
  WriteProtectedFs fs(t.fs);
  // The same parts as the usual test environment, with just the file system swapped for the
  // wrapper.
  Env env{t.clock, fs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  SessionContext ctx(env);
  EXPECT_EQ(Run(ctx), -1);
  EXPECT_EQ(ctx.config.SysopName, "Jo Q");
}

TEST_F(LoadConfigTest, SaveReplacesTheFileWhole) {
  // Longer than a record on purpose: writing over it in place would leave 190 old bytes behind the
  // new 510.
  t.WriteFile("VTVR.DAT", std::string(700, 'x'));
  ASSERT_EQ(::chmod(t.Path("VTVR.DAT").c_str(), 0640), 0);  // the sysop's choice stays
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", custom), 0);
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), BlockBytes(custom));
  EXPECT_FALSE(t.FileExists("VTVR.DAT.new"));
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("VTVR.DAT").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  SessionContext ctx(t.env());
  EXPECT_EQ(Run(ctx), -1);
  EXPECT_EQ(ctx.config.SysopName, "Jo Q");
}

TEST_F(LoadConfigTest, FailedSaveLeavesTheOldFile) {
  // The old file holds the default record, which differs from `custom`, so a partly or fully
  // replaced file would show.
  const std::string old = BlockBytes(ConfigRecord{});
  struct Fault {
    FaultFileSystem::Op op;
    int error;
  };
  // One fault for each step of SaveConfigFile, in its order: creating the temporary file, writing,
  // syncing, renaming. From the write on, a temporary file exists and has to be removed again.
  const Fault faults[] = {
      {FaultFileSystem::Op::kOpen, EACCES},
      {FaultFileSystem::Op::kWrite, ENOSPC},
      {FaultFileSystem::Op::kSync, EIO},
      {FaultFileSystem::Op::kRename, EXDEV},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.error);
    t.WriteFile("VTVR.DAT", old);
    // Drops the fault of the row before, so that just one step fails in each round.
    t.fs.ClearFaults();
    t.fs.Inject(f.op, "VTVR.DAT", 1, f.error);
    EXPECT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", custom), f.error);
    EXPECT_EQ(t.ReadFile("VTVR.DAT"), old);
    EXPECT_FALSE(t.FileExists("VTVR.DAT.new"));
  }
}

}  // namespace
}  // namespace vtvr
