/*
 * Checks how the [Host] section of VTVR.INI becomes ctx.host and how CheckHostSettings then
 * corrects it. The tests feed INI text through Ini(), which loads it and runs ReadHostSettings on
 * the same session. One test can so go through several files in turn and see the older values
 * replaced.
 */
#include "host/host_settings.h"

#include "config/ini_file.h"
#include "host/user_file.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

struct HostSettingsTest : ::testing::Test {
  TestEnv t;
  SessionContext ctx{t.env()};

  // ASSERT_TRUE returns only from this helper: when the load fails, ReadHostSettings is not run
  // without an INI, but the calling test goes on.
  void Ini(const std::string& text) {
    t.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(t.fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_TRUE(ctx.ini);
    ReadHostSettings(ctx);
  }
};

TEST_F(HostSettingsTest, KeysOfTheHostSection) {
  ctx.config.HostWorkDir = "WORK\\";
  Ini("[Node1]\r\nUserFile=elsewhere\r\n");  // another section's key counts for nothing
  EXPECT_FALSE(ctx.host.NoUserFile);
  EXPECT_EQ(UserFilePath(ctx), "WORK\\VTUSERS.DAT");
  EXPECT_TRUE(ctx.host.ValidatedCommand.empty());
  EXPECT_FALSE(ctx.host.ResultExitCodes);
  EXPECT_TRUE(ctx.host.AskPassword);

  Ini("[Host]\r\nUserFile = /bbs/data/users.dat \r\nValidatedCommand=/usr/bin/tool %N\r\n"
      "ResultExitCodes=yes\r\nAskPassword=no\r\n");
  EXPECT_TRUE(UserFileInUse(ctx));
  EXPECT_EQ(UserFilePath(ctx), "/bbs/data/users.dat");
  EXPECT_EQ(ctx.host.ValidatedCommand, "/usr/bin/tool %N");
  EXPECT_TRUE(ctx.host.ResultExitCodes);
  EXPECT_FALSE(ctx.host.AskPassword);

  // The word counts in capitals too and is not taken for a path.
  Ini("[Host]\r\nUserFile=NONE\r\n");
  EXPECT_FALSE(UserFileInUse(ctx));
}

TEST_F(HostSettingsTest, AskPasswordNoStandsOnlyWithTheAccessCode) {
  ctx.config.TraceLog = true;
  Ini("[Host]\r\nAskPassword=no\r\n");
  ctx.config.UseAccessCode = true;
  CheckHostSettings(ctx);
  EXPECT_FALSE(ctx.host.AskPassword);
  EXPECT_TRUE(t.screen.Text().empty());

  // The INI is not read again here, so it is CheckHostSettings itself that turns AskPassword back
  // on.
  ctx.config.UseAccessCode = false;
  CheckHostSettings(ctx);
  EXPECT_TRUE(ctx.host.AskPassword);
  EXPECT_NE(t.screen.Text().find("AskPassword=no needs UseAccessCode: the password is asked"), std::string::npos)
      << t.screen.Text();
  EXPECT_NE(t.ReadFile("VTVR.1").find("AskPassword=no needs UseAccessCode"), std::string::npos);
}

}  // namespace
}  // namespace vtvr
