/*
 * Runs the host operations on real files in a test directory and reads the results back from disk.
 * The fixture supplies a user file and a matching caller, and the tests add the message directory
 * or door file they need. Expected values come from the fixed test clock and from records read
 * before the change.
 */
#include "host/host_operations.h"

#include "host/door_file.h"
#include "host/user_file.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/node_fixture.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

// The caller is record 1, counted from 0, behind another user. An update that went to the wrong
// record would therefore show in record 0.
struct HostOperationsTest : ::testing::Test {
  HostOperationsTest() {
    ctx.config.HostWorkDir = "WORK\\";
    ctx.config.MessageDir = "MSG\\";
    ctx.door.UserName = "ADA CALLER";
    ctx.door.PhoneNumber = "200-234-5678";
    ctx.door.UserRecordNo = 1;
    t.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"BERT OTHER", "200-111-2222", 10},
                                                          {"ADA CALLER", "200-234-5678", 10}}));
  }
  TestEnv t;
  SessionContext ctx{t.env()};
};

TEST_F(HostOperationsTest, MessageToTheSysopIsAppendedWithItsHeader) {
  t.MakeDir("MSG");
  PostSysopMessage(ctx, "Mara Quill", "ADA CALLER", "", 7, "MSG\\");
  PostSysopMessage(ctx, "Mara Quill", "ADA CALLER", "Validated", 7, "MSG\\");
  const std::string text = t.ReadFile("MSG/VTVR.MSG");
  // The first 29 characters reach just past "To: ", which proves that the message begins the file.
  EXPECT_EQ(text.substr(0, 29), "Date: 01-01-00 12:00:00\r\nTo: ");
  EXPECT_NE(text.find("To: Mara Quill\r\nFrom: ADA CALLER\r\nSubject: Call-back validation\r\nArea: 7\r\n\r\n"
                      "ADA CALLER was validated by call-back at 200-234-5678.\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Subject: Validated\r\n"), std::string::npos);
  // Searching from offset 10 passes over the "Date:" at offset 0, so a hit means that the second
  // message was appended and did not replace the first.
  EXPECT_EQ(text.find("Date:", 10) != std::string::npos, true);  // two messages
}

TEST_F(HostOperationsTest, ConferencesAreGrantedOnlyWithConferenceAccess) {
  ConferenceFlags flags;
  flags.set(0);    // conference 1
  // The highest flag lands in the last byte: 511 / 8 = 63 and 511 % 8 = 7, which is bit 0x80 of
  // ConferenceBytes[63].
  flags.set(511);  // conference 512
  const UserRecord before = ReadUserRecord(ctx, 1);

  GrantConferences(ctx, "MSG\\", "WORK\\", flags, 512, ctx.door, 20);
  EXPECT_EQ(ReadUserRecord(ctx, 1).Raw, before.Raw);  // ConferenceAccess clear

  ctx.config.ConferenceAccess = true;
  GrantConferences(ctx, "MSG\\", "WORK\\", flags, 512, ctx.door, 20);
  const UserRecord after = ReadUserRecord(ctx, 1);
  // Compared with the old byte OR the new bit, so a grant that cleared conferences the caller
  // already had would fail.
  EXPECT_EQ(after.ConferenceBytes[0], before.ConferenceBytes[0] | 0x01);
  EXPECT_EQ(after.ConferenceBytes[63], before.ConferenceBytes[63] | 0x80);
  EXPECT_EQ(after.SecurityLevel, before.SecurityLevel);
  EXPECT_EQ(ReadUserRecord(ctx, 0).Raw, UserRecord::Decode(test::UserRecordBytes({"BERT OTHER", "200-111-2222", 10}, 1)).Raw);
}

TEST_F(HostOperationsTest, DoorFileUpdateWritesTheNewLevelAtOnce) {
  t.WriteFile("VTDOORS.DAT", test::DoorFileText(test::DoorFileFields{}));
  ctx.door.DoorFilePath = "VTDOORS.DAT";
  // The write-back builds on the lines kept by the read, so the file is read before the level
  // changes.
  ASSERT_EQ(ReadDoorInfo(t.fs, ctx.door), 0);
  ctx.door.SecurityLevel = 20;
  // Starts nonzero to show that success stores 0.
  std::uint16_t work = 99;
  UpdateDoorFile(ctx, work);
  EXPECT_EQ(work, 0);
  // A second object is filled from disk, so the level checked is the one written and not the one
  // in memory.
  HostDoorInfo again;
  again.DoorFilePath = "VTDOORS.DAT";
  ASSERT_EQ(ReadDoorInfo(t.fs, again), 0);
  EXPECT_EQ(again.SecurityLevel, 20);

  // A door file that cannot be written is reported; the run goes on.
  HostDoorInfo unread;
  // A default HostDoorInfo has an empty path and no lines, so the write must fail.
  ctx.door = unread;
  UpdateDoorFile(ctx, work);
  EXPECT_NE(work, 0);
  EXPECT_NE(t.screen.Text().find("not updated"), std::string::npos);
}

}  // namespace
}  // namespace vtvr
