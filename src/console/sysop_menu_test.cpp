/*
 * Runs the sysop menu in a simulated session and checks what it leaves behind. The settings and
 * the INI text go in first, then the session is opened, the keys are typed ahead and SysopMenu
 * runs until it returns. The checks read the text the caller got, the trace log, and the console's
 * MenuResult and ExitRequest. The table tests of the menu build a fresh session for each case so
 * that no state carries over; WrapLongLines is tested directly, without a session.
 */
#include "console/sysop_menu.h"

#include "console/main_menu.h"
#include "support/menu_session.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

using test::MenuSession;

class SysopMenuTest : public ::testing::Test {
 protected:
  explicit SysopMenuTest(bool remote = true) : s(remote) {
    s.ctx.door.UserPassword = "Secret7";
    s.ctx.door.SecurityLevel = 999;
    // A fixed time, so that the log line "Sysop utilities at 14:05:09" can be compared as text.
    s.t.clock.Set(DateTime{2024, 1, 3, 14, 5, 9, 0});
    s.Ini(test::kMenuIni);
  }
  // Changes to the password, the configuration or the INI text belong before this call. It comes
  // back when the menu ends, so the keys or the test's setup must lead out of it: Q, an accepted
  // call-back or a lost carrier.
  void Run(std::string_view keys) {
    s.Open();
    s.Type(keys);
    SysopMenu(s.ctx);
  }
  MenuSession s;
};

TEST_F(SysopMenuTest, WrongPasswordReturnsSilently) {
  // The replies miss "Secret7" by case, by a lost last character, by a trailing blank, by being
  // empty and by one character too many, so the comparison has to be exact.
  for (const char* reply : {"secret7", "Secret", "Secret7 ", "", "Secret77"}) {
    // Refusals add up within a session and the third ends the door, so five replies in one session
    // would not all be asked for.
    MenuSession m(true);
    m.ctx.door.UserPassword = "Secret7";
    m.ctx.door.SecurityLevel = 999;
    m.Ini(test::kMenuIni);
    m.Open();
    m.Type(std::string(reply) + "\rQ");
    SysopMenu(m.ctx);
    std::string out = m.Output();
    // Comparing the whole output shows that nothing follows the refusal: one asterisk for each
    // typed character (eight for "Secret7 " with its blank), then the line end.
    EXPECT_EQ(out, "Sysop password: " + std::string(std::string_view(reply).size(), '*') + "\r\n") << reply;
    EXPECT_EQ(m.Trace().find("Sysop utilities"), std::string::npos) << reply;
    EXPECT_EQ(m.ctx.console->MenuResult, 0);
  }
}

TEST_F(SysopMenuTest, EachRefusedPasswordIsLoggedAndTheThirdEndsTheDoor) {
  s.Open();
  // One call takes one reply, and the count of refusals outlives the call because the context
  // stays the same. Calls 1 and 2 leave the door running; call 3 asks it to quit.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    s.Type("guess\r");
    SysopMenu(s.ctx);
    EXPECT_EQ(test::CountOf(s.Trace(), "Sysop password refused"), static_cast<std::size_t>(attempt));
    EXPECT_EQ(s.ctx.console->MenuResult, attempt < 3 ? kMenuResultNone : kMenuResultQuit);
  }
  EXPECT_EQ(s.Trace().find("guess"), std::string::npos);
  // No fourth try is asked for.
  s.Output();
  // The right password comes too late now. The Output call above discards the three earlier
  // prompts, which would otherwise make the next check fail.
  s.Type("Secret7\rQ");
  SysopMenu(s.ctx);
  EXPECT_EQ(s.Output().find("Sysop password"), std::string::npos);
  EXPECT_EQ(s.Trace().find("Sysop utilities"), std::string::npos);
}

TEST_F(SysopMenuTest, EmptyReplyMatchesOnlyAnEmptyPassword) {
  s.ctx.door.UserPassword = "";
  Run("\rQ");
  EXPECT_NE(s.Output().find("Sysop Menu"), std::string::npos);
  EXPECT_NE(s.Trace().find("Sysop utilities at 14:05:09"), std::string::npos);
}

TEST_F(SysopMenuTest, PasswordIsNeverShownOrLogged) {
  Run("Secret7\rQ");
  std::string caller = s.Output();
  EXPECT_NE(caller.find("Sysop password: *******\r\n"), std::string::npos);
  // Proves that the menu was reached, so the searches for the password below do not succeed merely
  // because nothing was shown.
  EXPECT_NE(caller.find("Validated users"), std::string::npos);
  EXPECT_EQ(caller.find("Secret7"), std::string::npos);
  EXPECT_EQ(s.t.screen.Text().find("Secret7"), std::string::npos);
  EXPECT_EQ(s.Trace().find("Secret7"), std::string::npos);
  EXPECT_NE(s.Trace().find("Sysop utilities at 14:05:09"), std::string::npos);
}

TEST_F(SysopMenuTest, FilesOrTheirMissingTexts) {
  struct Case {
    char key;
    const char* file;
    const char* missing;
  } cases[] = {
      {'V', "VTVR.VAL", "There are no verified users."},
      {'F', "VTVR.NVL", "There were no failed Attempts."},
      {'L', "VTVR.LOG", "There is no log file."},
      {'R', "VTVR.INI", "VTVR.INI file missing."},
  };
  for (const Case& c : cases) {
    for (bool present : {true, false}) {
      MenuSession m(true);
      m.ctx.door.UserPassword = "pw";
      m.ctx.door.SecurityLevel = 999;
      if (present && std::string_view(c.file) != "VTVR.INI") m.t.WriteFile(c.file, std::string("contents of ") + c.file + "\r\n");
      // The marker sits in an INI comment, so the text stays a valid INI file. When the file is to
      // be missing, Ini is not called at all.
      if (present && std::string_view(c.file) == "VTVR.INI") m.Ini("[Messages]\r\n; contents of VTVR.INI\r\n");
      m.Open();
      m.Type(std::string("pw\r") + c.key + "q");
      SysopMenu(m.ctx);
      std::string out = m.Output();
      EXPECT_EQ(out.find(std::string("contents of ") + c.file) != std::string::npos, present) << c.file;
      EXPECT_EQ(out.find(c.missing) != std::string::npos, !present) << c.file;
      EXPECT_EQ(test::CountOf(out, "Sysop Menu\r\n"), 2u) << c.file;  // shown again after the file
    }
  }
}

TEST(WrapLongLinesTest, BreaksAtBlanksOrCutsAndIndentsTheRest) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
    std::string wrapped;
  };
  // Continuation lines are indented by two blanks, which count towards the width. At width 10 that
  // leaves 8 characters: "two three" needs 9 and is broken again, and the 25 letters are cut into
  // 10, 8 and 7. A bare LF comes out as CR LF, and a last line without an end gets one.
  const Case cases[] = {
      {"short lines stay", "a=1\r\nb=2\n\r\n", 10, "a=1\r\nb=2\r\n\r\n"},
      {"exactly the width", "0123456789", 10, "0123456789\r\n"},
      {"at the last blank", "Key=one two three four", 10, "Key=one\r\n  two\r\n  three\r\n  four\r\n"},
      {"no blank: cut", "ABCDEFGHIJKLMNOPQRSTUVWXY", 10, "ABCDEFGHIJ\r\n  KLMNOPQR\r\n  STUVWXY\r\n"},
      {"end-of-file mark", "a=1\r\n\x1A garbage", 10, "a=1\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapLongLines(c.text, c.width), c.wrapped) << c.what;
}

// "Review VTVR.INI" never sends the caller a line wider than the screen.
TEST_F(SysopMenuTest, ReviewWrapsLongIniLines) {
  // 123 characters: 60 up to the blank, the blank itself, and 62 after it. The break has to fall
  // on that blank, and "^M" must appear as the two characters in the file, not as a line end.
  const std::string longText = "HangUpMes=" + std::string(50, 'x') + " " + std::string(60, 'y') + "^M";
  s.ctx.door.UserPassword = "pw";
  s.Ini("[Messages]\r\n" + longText + "\r\n");
  Run("pw\rRq");
  const std::string out = s.Output();
  EXPECT_NE(out.find("HangUpMes=" + std::string(50, 'x') + "\r\n  " + std::string(60, 'y') + "^M\r\n"),
            std::string::npos)
      << out;
}

TEST_F(SysopMenuTest, CallBackOnlineNeedsTheSetting) {
  s.ctx.config.SysopCallBackOnline = false;
  // With a terminal already chosen, the setting alone can be what keeps C from working.
  s.Entry().TerminalName = "Tamix";
  Run("Secret7\rCyQ");
  std::string out = s.Output();
  EXPECT_EQ(out.find("Call Back Online"), std::string::npos);
  EXPECT_EQ(out.find("toll-call"), std::string::npos);
  EXPECT_EQ(s.ctx.console->MenuResult, 0);
  EXPECT_FALSE(s.ctx.state.SysopCallBack);
}

TEST_F(SysopMenuTest, CallBackOnlineAsksThenStartsTheCallBack) {
  struct Case {
    const char* terminal;
    const char* keys;
    int menuResult;
    bool noTermShown;
    std::size_t menus;
  } cases[] = {
      {"Tamix", "Secret7\rcy", kMenuResultCallBack, false, 1},
      {"Tamix", "Secret7\rcnQ", 0, false, 2},      // answered no: still in the menu
      {"Unknown", "Secret7\rcyQ", 0, true, 2},     // no terminal yet: stays open
  };
  // The accepted call-back needs no Q, since it leaves the menu at once and the title appears
  // once. In the other two cases the menu is drawn a second time and Q ends it.
  for (const Case& c : cases) {
    MenuSession m(true);
    m.ctx.door.UserPassword = "Secret7";
    m.ctx.door.SecurityLevel = 999;
    m.ctx.config.SysopCallBackOnline = true;
    m.Ini(test::kMenuIni);
    m.Entry().TerminalName = c.terminal;
    m.Open();
    m.Type(c.keys);
    SysopMenu(m.ctx);
    std::string out = m.Output();
    EXPECT_NE(out.find("<C> Call Back Online"), std::string::npos);
    EXPECT_NE(out.find("Accept possible toll-call?"), std::string::npos);
    EXPECT_EQ(m.ctx.console->MenuResult, c.menuResult) << c.keys;
    EXPECT_EQ(m.ctx.state.SysopCallBack, c.menuResult == kMenuResultCallBack) << c.keys;
    EXPECT_EQ(out.find("<no terminal>") != std::string::npos, c.noTermShown) << c.keys;
    EXPECT_EQ(test::CountOf(out, "Sysop Menu\r\n"), c.menus) << c.keys;
    // The call-back is requested through MenuResult and SysopCallBack; ExitRequest stays clear.
    EXPECT_EQ(m.ctx.console->ExitRequest, 0) << c.keys;
  }
}

TEST_F(SysopMenuTest, CarrierLossEndsTheMenuAfterTheCurrentAction) {
  s.t.WriteFile("VTVR.VAL", "one\r\n");
  // Drops the carrier while the file is being sent, in the middle of the V action. No Q is typed,
  // so the menu has to notice the loss itself and return without drawing its title again.
  s.t.port().onWrite = [](FakeSerialPort& port, std::string_view text) {
    if (text.find("one") != std::string_view::npos) port.carrier = false;
  };
  Run("Secret7\rV");
  std::string out = s.Output();
  EXPECT_NE(out.find("one"), std::string::npos);
  EXPECT_EQ(s.ctx.console->ExitRequest, DoorConsole::kExitCarrierLost);
  EXPECT_EQ(test::CountOf(out, "Sysop Menu\r\n"), 1u);
}

class LocalSysopMenuTest : public SysopMenuTest {
 protected:
  // Passes false for remote, which makes this a session at the local keyboard.
  LocalSysopMenuTest() : SysopMenuTest(false) {}
};

TEST_F(LocalSysopMenuTest, SetupRunsTheEditorAndComesBack) {
  // S opens the editor, Q with Enter leaves it, and the last Q leaves the menu.
  Run("Secret7\rSQ\rQ");
  std::string out = s.Output();
  EXPECT_NE(out.find("VTVR Setup - VTVR.DAT"), std::string::npos);
  // Local output ends its lines with a bare LF, where the remote tests look for CR LF.
  EXPECT_EQ(test::CountOf(out, "Sysop Menu\n"), 2u) << out;
  EXPECT_EQ(s.ctx.console->ExitRequest, 0);
}

}  // namespace
}  // namespace vtvr
