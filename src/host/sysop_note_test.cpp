/*
 * Checks the exact bytes WriteSysopNote leaves in HEYSYSOP.LOG and the exit code when the file
 * cannot be opened or written. The fixture fixes the clock, caller, node and level, so one
 * constant text serves as the expected note.
 */
#include "host/sysop_note.h"

#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vtvr {
namespace {

struct SysopNoteTest : ::testing::Test {
  TestEnv t;
  SessionContext ctx{t.env()};
  SysopNoteTest() {
    ctx.config.HostWorkDir = "WORK\\";
    ctx.config.ValidatedSecurity = 20;
    ctx.door.UserName = "JOHN SMITH";
    ctx.door.Node = 2;
    t.MakeDir("WORK");
    t.clock.Set(DateTime{1993, 12, 24, 21, 5, 33, 0});
  }
};

const char kNote[] =
    " The security level of JOHN SMITH was changed to\r\n"
    "   20 per VTVR utility at 21:05:33 on 12-24-93\r\n"
    "\r\n";

TEST_F(SysopNoteTest, NodeLineOnlyForVersionThreeAndLater) {
  struct Case {
    std::uint8_t version;
    std::string expected;
  };
  // 0x30 is the first version with the node line and 0x2F the last without it.
  const Case cases[] = {
      {0x30, std::string("NODE 2...\r\n") + kNote},
      {0x41, std::string("NODE 2...\r\n") + kNote},
      {0x2F, kNote},
  };
  for (const Case& c : cases) {
    ctx.door.HostVersion = c.version;
    // Emptied for each case, because the note is appended and the earlier ones would stay in
    // front.
    t.WriteFile("WORK/HEYSYSOP.LOG", "");
    WriteSysopNote(ctx);
    EXPECT_EQ(t.ReadFile("WORK/HEYSYSOP.LOG"), c.expected) << int(c.version);
  }
}

TEST_F(SysopNoteTest, CreatedWhenMissingAndAppendedBehindTheText) {
  ctx.door.HostVersion = 0x24;
  WriteSysopNote(ctx);
  EXPECT_EQ(t.ReadFile("WORK/HEYSYSOP.LOG"), kNote);

  // The old text ends with the DOS end-of-file mark 0x1A. The new note must take its place, or
  // readers that stop at the mark would miss it.
  t.WriteFile("WORK/HEYSYSOP.LOG", "earlier note\r\n\x1A");
  WriteSysopNote(ctx);
  EXPECT_EQ(t.ReadFile("WORK/HEYSYSOP.LOG"), std::string("earlier note\r\n") + kNote);
}

TEST_F(SysopNoteTest, OpenOrWriteErrorEndsTheProgramWithItsNumber) {
  const struct {
    FaultFileSystem::Op op;
    int error;
  } cases[] = {{FaultFileSystem::Op::kOpen, EACCES}, {FaultFileSystem::Op::kWrite, ENOSPC}};
  for (const auto& c : cases) {
    // Clears the open fault of the first case, so that the second gets as far as its write.
    t.fs.ClearFaults();
    t.fs.Inject(c.op, "HEYSYSOP", 1, c.error, 0);
    try {
      WriteSysopNote(ctx);
      ADD_FAILURE() << c.error << ": no stop";
    } catch (const DoorExit& e) {
      EXPECT_EQ(e.code, c.error);
    }
  }
}

}  // namespace
}  // namespace vtvr
