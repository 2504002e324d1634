/*
 * Tests the status slot and banner together with the opening of the console they depend on.
 * Command line, door information and the INI file go into a session context, OpenConsole turns
 * them into a port, a speed and perhaps a modem link, and the tests then read the fake port,
 * screen and trace file. Tests that run a table build a new environment for each row, so that
 * nothing carries over from the row before.
 */
#include "console/status_line.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "console/modem_link.h"
#include "session/open_console.h"
#include "shared/command_line.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

class StatusLineTest : public ::testing::Test {
 protected:
  // This reaches only the fixture's own environment; tests that build another TestEnv must make
  // its keyboard endless themselves.
  void SetUp() override { t.keyboard.SetEndless(true); }
  void CommandLineIs(std::string_view text) { ctx.cmd = std::make_unique<CommandLine>(text); }
  std::string Trace() { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }

  // The environment must be declared before the context: ctx is built from it, and members are
  // destroyed in reverse order, so t outlives ctx.
  TestEnv t;
  SessionContext ctx{t.env()};
};

TEST_F(StatusLineTest, PortAndSpeedOptionsChooseTheLine) {
  // The device number is one below the port number, so port 2 gives ttyS1. An option on the
  // command line wins over the door information: -P 4 replaces port 1, and -B 9600 turns a door
  // speed of 0 into a remote session.
  struct Case {
    const char* commandLine;
    std::int32_t doorBaud;
    std::uint8_t doorPort;
    std::int32_t baud;   // BaudRate after opening
    const char* device;  // "" = no port opened
  } cases[] = {
      {"", 0, 2, 0, ""},
      {"", 2400, 2, 2400, "/dev/ttyS1"},
      {"-P X", 2400, 3, 2400, "/dev/ttyS0"},  // not a number: COM1
      {"-P 4", 2400, 1, 2400, "/dev/ttyS3"},
      {"-B 9600", 0, 1, 9600, "/dev/ttyS0"},
      {"-B FAST", 0, 1, 2400, "/dev/ttyS0"},  // not a number: 2400
      {"-B0", 14400, 1, 0, ""},               // B0: a local log-on
  };
  for (const Case& c : cases) {
    TestEnv env;
    env.keyboard.SetEndless(true);
    SessionContext sc(env.env());
    sc.cmd = std::make_unique<CommandLine>(c.commandLine);
    sc.door.BaudRate = c.doorBaud;
    sc.door.ComPort = c.doorPort;
    ASSERT_TRUE(OpenConsole(sc));
    EXPECT_EQ(sc.door.BaudRate, c.baud) << c.commandLine;
    EXPECT_EQ(sc.state.StartSpeed, c.baud) << c.commandLine;
    EXPECT_EQ(env.port().device, c.device) << c.commandLine;
    // A modem link exists exactly when the final speed is not 0, so code using Modem() must expect
    // null in a local session.
    EXPECT_EQ(sc.console->Modem() != nullptr, c.baud != 0) << c.commandLine;
    std::string trace = env.ReadFile("VTVR.1");
    std::string expected = c.baud == 0 ? "  Local log on\r\n" : "  " + std::to_string(c.baud) + " baud log on\r\n";
    EXPECT_NE(trace.find(expected), std::string::npos) << trace;
    EXPECT_EQ(sc.console->Title(), "Vantorel Call-Back");
    EXPECT_EQ(sc.console->Version(), "1.4c");
  }
}

TEST_F(StatusLineTest, NodeSectionOfTheIniNamesTheDevice) {
  t.WriteFile("VTVR.INI", "[Node1]\r\nComDevice=/dev/ttyUSB0\r\n[Node7]\r\nComDevice=/dev/pts/9\r\n");
  // Without -NODE the section Node1 applies. Node 8 has no section in the file, so the device
  // comes from the port number again.
  struct Case {
    const char* commandLine;
    const char* device;
  } cases[] = {{"", "/dev/ttyUSB0"}, {"-NODE 7", "/dev/pts/9"}, {"-NODE 8", "/dev/ttyS0"}};
  for (const Case& c : cases) {
    TestEnv env;
    env.keyboard.SetEndless(true);
    env.WriteFile("VTVR.INI", t.ReadFile("VTVR.INI"));
    SessionContext sc(env.env());
    // The INI file has to be in the context before OpenConsole runs, since that call chooses the
    // device.
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_NE(sc.ini, nullptr);
    sc.cmd = std::make_unique<CommandLine>(c.commandLine);
    sc.door.BaudRate = 2400;
    ASSERT_TRUE(OpenConsole(sc));
    EXPECT_EQ(env.port().device, c.device) << c.commandLine;
  }
}

// GuardTime of the node section sets the escape's guard time; a value that
// is no time of 0.1 to 10 seconds is named and the default kept.
TEST_F(StatusLineTest, NodeSectionSetsTheGuardTime) {
  // A null value writes a section without the key, which must give the default silently. Blanks
  // around a number are accepted; a decimal comma, 0.05 (too short) and 11 (too long) each leave
  // 1.2 in force.
  struct Case {
    const char* value;
    double seconds;
    bool named;
  } cases[] = {{nullptr, 1.2, false}, {"2.5", 2.5, false}, {" 0.3 ", 0.3, false},
               {"1,5", 1.2, true},    {"0.05", 1.2, true}, {"11", 1.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "none" : c.value);
    TestEnv env;
    env.keyboard.SetEndless(true);
    env.WriteFile("VTVR.INI", c.value == nullptr ? "[Node1]\r\n" : std::string("[Node1]\r\nGuardTime=") + c.value + "\r\n");
    SessionContext sc(env.env());
    sc.ini = IniFile::Load(env.env().fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_NE(sc.ini, nullptr);
    sc.door.BaudRate = 2400;
    ASSERT_TRUE(OpenConsole(sc));
    ASSERT_NE(sc.console->Modem(), nullptr);
    EXPECT_DOUBLE_EQ(sc.console->Modem()->GuardTime(), c.seconds);
    // The message about a refused value goes to the local screen and contains the key; for
    // accepted or absent values the key must not appear there.
    EXPECT_EQ(env.screen.Text().find("GuardTime=") != std::string::npos, c.named) << env.screen.Text();
  }
}

TEST_F(StatusLineTest, PortThatCannotBeOpenedIsFatalErrorFive) {
  ctx.door.BaudRate = 2400;
  // The port's error number differs from the expected exit code, so passing 13 straight through
  // would fail the test.
  t.port().openError = 13;
  try {
    OpenConsole(ctx);
    // Reached only if OpenConsole returns normally, which would otherwise let the test pass
    // without checking anything.
    FAIL() << "no fatal error";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.code, 5);
  }
}

TEST_F(StatusLineTest, CarrierLossAbortsModemWaitsOfARemoteSession) {
  ctx.door.BaudRate = 2400;
  ASSERT_TRUE(OpenConsole(ctx));
  ModemLink* modem = ctx.console->Modem();
  ASSERT_NE(modem, nullptr);
  // The carrier is dropped only after the console is open, so that the loss meets a running remote
  // session and not the opening.
  t.port().carrier = false;
  // Only the remainder by 10000 is compared; a higher part of the result does not matter here.
  EXPECT_EQ(modem->ReadResponse(182) % 10000, kModemAborted);
}

TEST_F(StatusLineTest, StatusSlotShowsTextAndFrameAgain) {
  ctx.door.BaudRate = 0;
  ASSERT_TRUE(OpenConsole(ctx));
  const std::string frame(80, '\xCD');
  ASSERT_EQ(t.screen.Row(4), frame);
  // Column 5 lies inside the slot, so its colour before the first write can be compared with the
  // one after it.
  std::uint8_t attr = t.screen.AttrAt(5, 4);

  ShowStatus(ctx, "[ Answering incoming call ]");
  // The text is exactly 27 characters long and fills the slot. Screen columns count from 1 and
  // string offsets from 0, so column 3 is offset 2.
  EXPECT_EQ(t.screen.Row(4).substr(2, 27), "[ Answering incoming call ]");
  EXPECT_EQ(t.screen.AttrAt(5, 4), attr);  // colours kept
  ShowStatus(ctx, "[ Pause ]");           // a shorter text leaves nothing behind
  // Two frame characters before the slot, nine of text and two of restored frame make the 13
  // compared.
  EXPECT_EQ(t.screen.Row(4).substr(0, 13), "\xCD\xCD[ Pause ]\xCD\xCD");
  ShowStatus(ctx, "[ a text far longer than the slot is ]");
  // Offset 29 is column 30, the first one after the slot; the 51 characters from there to column
  // 80 must still be frame.
  EXPECT_EQ(t.screen.Row(4).substr(29), std::string(51, '\xCD'));
  ClearStatus(ctx);
  EXPECT_EQ(t.screen.Row(4), frame);
}

TEST_F(StatusLineTest, BannerAndAboutScreen) {
  ctx.door.BaudRate = 2400;
  ASSERT_TRUE(OpenConsole(ctx));
  // Drops what the opening of the console sent, so the banner can be compared exactly.
  t.port().TakeOutput();
  ShowBanner(ctx);
  EXPECT_EQ(t.port().TakeOutput(),
            "\r\nVTVR - Vantorel Call-Back Utility  Version 1.4c  Release: 10-25-93\r\n");
  // The key must be waiting before the call, because ShowAbout ends with a pause that reads one.
  t.port().Feed("x");
  ShowAbout(ctx);
  std::string out = t.port().TakeOutput();
  EXPECT_NE(out.find("Release: 10-25-93\r\nVTVR is a VANTOREL utility which will call a user via modem to\r\n"
                     "verify his/her phone number.\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("Press any key"), std::string::npos);
  EXPECT_TRUE(t.port().input.empty());  // the pause took the key
}

}  // namespace
}  // namespace vtvr
