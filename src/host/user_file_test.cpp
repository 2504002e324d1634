/*
 * Tests reading one numbered record and scanning the whole user file, including the errors that
 * end the program. The files are made by the record builder and read back through the session's
 * own path, HostWorkDir plus the default name.
 */
#include "host/user_file.h"

#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

struct UserFileTest : ::testing::Test {
  TestEnv t;
  SessionContext ctx{t.env()};
  UserFileTest() { ctx.config.HostWorkDir = "WORK\\"; }
};

TEST_F(UserFileTest, ReadsTheNumberedRecord) {
  t.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"A", "100-100-1000", 1}, {"B", "200-200-2000", 2}}));
  UserRecord r = ReadUserRecord(ctx, 1);
  EXPECT_EQ(r.Name, "B");
  EXPECT_EQ(r.Phone, "200-200-2000");
  EXPECT_EQ(r.SecurityLevel, 2);
}

TEST_F(UserFileTest, ScanVisitsWholeRecordsInOrderUntilToldToStop) {
  std::string bytes = test::UserFileBytes({{"A", "", 1}, {"B", "", 2}, {"C", "", 3}});
  // 100 bytes are less than the 315 of a record, so the scan must end there without a fourth
  // visit.
  t.WriteFile("WORK/VTUSERS.DAT", bytes + std::string(100, 'x'));  // a partial record at the end
  std::string seen;
  ScanUserFile(ctx, [&](const UserRecord& r) {
    seen += r.Name.str();
    return true;
  });
  EXPECT_EQ(seen, "ABC");

  seen.clear();
  ScanUserFile(ctx, [&](const UserRecord& r) {
    seen += r.Name.str();
    // The answer is given after the record has been visited, so B is still seen and C is not.
    return r.Name != "B";
  });
  EXPECT_EQ(seen, "AB");
}

TEST_F(UserFileTest, MissingFileOrReadErrorStopsTheProgram) {
  // Passes only when the call throws DoorExit with the given code; a normal return is a failure.
  auto expectStop = [&](const char* what, int code, auto&& call) {
    try {
      call();
      ADD_FAILURE() << what << ": no stop";
    } catch (const DoorExit& e) {
      EXPECT_EQ(e.code, code) << what;
    }
  };
  expectStop("read, no file", ENOENT, [&] { ReadUserRecord(ctx, 0); });
  expectStop("scan, no file", ENOENT, [&] { ScanUserFile(ctx, [](const UserRecord&) { return true; }); });

  t.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"A", "", 1}, {"B", "", 2}}));
  // Put in after the file exists, so that opening works and the error comes from the read.
  t.fs.Inject(FaultFileSystem::Op::kRead, "VTUSERS", 1, EIO, 0);
  expectStop("read error", EIO, [&] { ReadUserRecord(ctx, 0); });
  expectStop("scan error", EIO, [&] { ScanUserFile(ctx, [](const UserRecord&) { return true; }); });
}

}  // namespace
}  // namespace vtvr
