/*
 * Drives MainMenu with typed keys and checks the output, the session and the console's MenuResult.
 * RunMainMenu loads the ini texts, opens the session and queues the keys before the menu starts,
 * so a test sets its config, door data and entry before calling it. Keys that run out without a
 * way out end the menu by the keyboard time-out, seen in ExitRequest. Counting the title tells how
 * often the menu was drawn: once at the start and again after a choice that returns to it.
 */
#include "console/main_menu.h"

#include "support/menu_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vtvr {
namespace {

using test::CountOf;
using test::MenuSession;

// Angle brackets mark the message texts that come from the ini file, so a search cannot hit the
// menu's own wording; %P takes the phone number.
constexpr std::string_view kIni =
    "[Messages]\r\n"
    "NoTerm=<no terminal>\r\n"
    "MaxAttemp=<too many attempts>\r\n"
    "ReallyQ=<really quit?>\r\n"
    "ModemNumb=<is %P right?>\r\n"
    "[LogFile]\r\n"
    "SysopUtil=Sysop utilities at %1\r\n";

// The menu lines of the local screen whose text ends with `tail`.
std::size_t LinesEndingWith(MenuSession& s, std::string_view tail) {
  std::vector<std::string> lines = s.t.screen.Lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    // The length test comes first: for a line shorter than tail the subtraction would wrap and
    // compare would throw.
    return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

void RunMainMenu(MenuSession& s, std::string_view keys) {
  s.Ini(kIni);
  s.Open();
  s.Type(keys);
  MainMenu(s.ctx);
}

// One key, so two displays: items the toggle does not touch are found twice, while the Ansi line
// is found once as Off and once as On.
TEST(MainMenu, ItemsWithTheValueColumnAndTheAnsiToggle) {
  MenuSession s;
  s.Entry().TerminalName = "Unknown";
  RunMainMenu(s, "a");
  EXPECT_EQ(CountOf(s.Output(), "VTVR Main Menu\n"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<P> Phone Number:     800-555-1212"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<A> Ansi Toggle:      Off"), 1u);
  EXPECT_EQ(LinesEndingWith(s, "<A> Ansi Toggle:      On"), 1u);
  EXPECT_EQ(LinesEndingWith(s, "<T> Terminal Program: Unknown"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<V> View Settings     "), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<C> Begin Call-Back   Not Ready"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<H> Help"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<@> About VTVR"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<Q> Quit to BBS"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<G> Goodbye (Hang up)"), 2u);
  EXPECT_EQ(s.Output().find("Sysop Menu"), std::string::npos);  // below SysopSecurity
  EXPECT_NE(s.Output().find("Main Menu - A"), std::string::npos);
  EXPECT_TRUE(s.ctx.door.Ansi);
  EXPECT_EQ(s.ctx.console->MenuResult, 0);
  EXPECT_EQ(s.ctx.console->ExitRequest, DoorConsole::kExitKeyboardTimeOut);
}

TEST(MainMenu, AnsiOnColoursTheMenuForTheCaller) {
  MenuSession s(true);
  RunMainMenu(s, "a");  // remote: ends by the keyboard time-out
  std::string out = s.Output();
  std::size_t second = out.find("Main Menu - A");  // the toggle
  ASSERT_NE(second, std::string::npos);
  // The text before the toggle has no escape sequence and the text after it has some, which shows
  // that ToggleAnsi also reached the door record the console uses for colours.
  EXPECT_EQ(out.substr(0, second).find("\x1b["), std::string::npos);
  EXPECT_NE(out.substr(second).find("\x1b["), std::string::npos);
}

TEST(MainMenu, SettingsShapeTheItems) {
  MenuSession s;
  s.ctx.config.SkipTerminal = true;
  s.ctx.config.ShowQuitItem = false;
  s.ctx.config.AllowGoodbye = false;
  s.ctx.door.SecurityLevel = 999;
  s.Entry().TerminalName = "Unknown";
  RunMainMenu(s, "qg");  // Q still ends a run, with no choice
  std::string out = s.Output();
  EXPECT_EQ(out.find("Terminal Program"), std::string::npos);
  EXPECT_EQ(out.find("Quit to BBS"), std::string::npos);
  EXPECT_EQ(out.find("Goodbye"), std::string::npos);
  EXPECT_EQ(out.find("<really quit?>"), std::string::npos);
  // Ready in spite of the name "Unknown", because SkipTerminal makes TerminalChosen true. Two
  // displays: one at the start, one after Q; G names no item and draws nothing.
  EXPECT_EQ(LinesEndingWith(s, "<C> Begin Call-Back   Ready"), 2u);
  EXPECT_EQ(LinesEndingWith(s, "<S> Sysop Menu"), 2u);
  EXPECT_EQ(s.ctx.console->MenuResult, 0);
}

// Attempts 9 and 10 stand on either side of the limit of 10, and "Local" counts as a chosen
// terminal. In the row with "coMy Term", the keys after c answer the terminal selection, which
// stores My Term as the name.
TEST(MainMenu, BeginCallBack) {
  struct Case {
    const char* terminal;
    int attempts;
    bool skipTerminal;
    const char* keys;
    int menuResult;
    const char* message;  // shown, "" for none
    bool selection;       // the terminal selection ran
  } cases[] = {
      {"Tamix", 10, false, "c", 0, "<too many attempts>", false},
      {"Tamix", 9, false, "c", kMenuResultCallBack, "", false},
      {"Local", 0, false, "c", kMenuResultCallBack, "", false},
      {"Unknown", 10, false, "coMy Term\r", kMenuResultCallBack, "<no terminal>", true},
      {"Unknown", 10, true, "c", 0, "<too many attempts>", false},
      {"Unknown", 0, true, "c", kMenuResultCallBack, "", false},
  };
  for (const Case& c : cases) {
    MenuSession s;
    s.ctx.config.MaxAttempts = 10;
    s.ctx.config.SkipTerminal = c.skipTerminal;
    s.Entry().TerminalName = c.terminal;
    s.Entry().Attempts = static_cast<std::uint8_t>(c.attempts);
    RunMainMenu(s, c.keys);
    std::string out = s.Output();
    std::string label = std::string(c.terminal) + " " + std::to_string(c.attempts) + " " + c.keys;
    EXPECT_EQ(s.ctx.console->MenuResult, c.menuResult) << label;
    for (const char* m : {"<too many attempts>", "<no terminal>"}) {
      // Both messages are checked in each row, so the one not expected must be absent; an empty
      // message matches neither and demands that both are.
      EXPECT_EQ(out.find(m) != std::string::npos, std::string_view(c.message) == m) << label;
    }
    EXPECT_EQ(out.find("Terminal Program Selection") != std::string::npos, c.selection) << label;
    // A call-back request ends the menu at once; otherwise the caller stays
    // until the input ends.
    EXPECT_EQ(s.ctx.console->ExitRequest,
              c.menuResult == kMenuResultCallBack ? DoorConsole::kExitNone : DoorConsole::kExitKeyboardTimeOut)
        << label;
    if (c.selection) {
      EXPECT_EQ(s.Entry().TerminalName, "My Term");
    }
  }
}

// The digits 2002345678 are stored as 200-234-5678 and y confirms them, so the call-back goes
// ahead in the same run without a second c.
TEST(MainMenu, WithoutAPhoneNumberTheCallBackAsksForOneFirst) {
  struct Case {
    const char* keys;
    int menuResult;
    const char* phone;
  } cases[] = {
      // Nothing to confirm: the caller enters the number, then confirms it.
      {"c2002345678\ry", kMenuResultCallBack, "200-234-5678"},
      // Three empty entries: still none, so no call-back.
      {"c\r\r\r", 0, ""},
  };
  for (const Case& c : cases) {
    MenuSession s;
    s.ctx.door.PhoneNumber = "";
    s.Entry().TerminalName = "Local";
    RunMainMenu(s, c.keys);
    EXPECT_EQ(s.ctx.console->MenuResult, c.menuResult) << c.keys;
    EXPECT_EQ(s.ctx.door.PhoneNumber, c.phone) << c.keys;
    EXPECT_EQ(s.Output().find("<is  right?>"), std::string::npos) << s.Output();  // never an empty number
  }
}

// In "qnqy" the first quit is refused with n and the menu returns, the second is accepted, hence
// two questions. Level 10 equals MaxSecurity and is still asked; 11 is the first that is not.
TEST(MainMenu, QuitToBbsAsksReallyQ) {
  struct Case {
    std::int32_t level;
    const char* keys;
    int menuResult;
    std::size_t asked;
  } cases[] = {
      {10, "qnqy", kMenuResultQuit, 2},
      {10, "q\r", 0, 1},  // Enter takes the preset no
      {11, "q", kMenuResultQuit, 0},  // above MaxSecurity: leaves without a question
  };
  for (const Case& c : cases) {
    MenuSession s;
    s.ctx.config.MaxSecurity = 10;
    s.ctx.door.SecurityLevel = c.level;
    RunMainMenu(s, c.keys);
    std::string out = s.Output();
    EXPECT_EQ(s.ctx.console->MenuResult, c.menuResult) << c.keys;
    EXPECT_EQ(CountOf(out, "<really quit?> (y/N) "), c.asked) << c.keys;
  }
}

// The first g is answered n and brings the menu back, the second is answered y and hangs up: two
// questions, two menus.
TEST(MainMenu, GoodbyeHangsUpOnYes) {
  MenuSession s(true);
  s.ctx.config.HangUpOption = 1;
  s.ctx.config.DtrDelay = 1;
  RunMainMenu(s, "gngy");
  std::string out = s.Output();
  EXPECT_EQ(CountOf(out, "Hang up now?(y/N) "), 2u);
  EXPECT_EQ(CountOf(out, "VTVR Main Menu"), 2u);  // no menu after the hang-up
  EXPECT_EQ(s.ctx.console->MenuResult, 0);
  EXPECT_EQ(s.ctx.console->ExitRequest, 0);
  const std::vector<bool>& dtr = s.t.port().dtrHistory;
  // A false in the history means the hang-up dropped DTR at least once.
  EXPECT_NE(std::find(dtr.begin(), dtr.end(), false), dtr.end());
}

TEST(MainMenu, HelpShowsCbHelpOrItsMissingText) {
  for (bool present : {true, false}) {
    MenuSession s;
    if (present) s.t.WriteFile("CBHELP.ASC", "How call-back works\r\n");
    RunMainMenu(s, "h");
    std::string out = s.Output();
    EXPECT_EQ(out.find("How call-back works") != std::string::npos, present);
    EXPECT_EQ(out.find("No help available - contact sysop.") != std::string::npos, !present);
    EXPECT_EQ(s.ctx.state.LastOutcome, present ? 0 : 1);
    EXPECT_EQ(CountOf(out, "VTVR Main Menu"), 2u);
  }
}

// The keys go: p, n to refuse the old number, the new number with Enter, y to confirm, then v and
// @. The menu is drawn at the start and after each of these three choices, four times in all, and
// the last three show the new number.
TEST(MainMenu, PhoneSettingsAndAboutReturnToTheMenu) {
  MenuSession s;
  s.t.clock.Set(DateTime{2024, 1, 3, 10, 0, 0, 0});
  RunMainMenu(s, "pn8005550000\ryv@x");
  std::string out = s.Output();
  EXPECT_NE(out.find("<is 800-555-1212 right?>"), std::string::npos);
  EXPECT_EQ(s.ctx.door.PhoneNumber, "800-555-0000");
  EXPECT_EQ(LinesEndingWith(s, "<P> Phone Number:     800-555-0000"), 3u);
  EXPECT_NE(out.find("Current settings:"), std::string::npos);
  EXPECT_NE(out.find("VTVR - Vantorel Call-Back Utility  Version 1.4c"), std::string::npos);
  EXPECT_EQ(CountOf(out, "VTVR Main Menu"), 4u);
}

// The call-back is requested inside the sysop menu (password, c, y), and the main loop ends
// because it tests MenuResult after that menu returns; the main menu's own c is not used.
TEST(MainMenu, SysopCallBackOnlineEndsTheMainMenu) {
  MenuSession s;
  s.ctx.door.SecurityLevel = 999;
  s.ctx.door.UserPassword = "pw";
  s.ctx.config.SysopCallBackOnline = true;
  RunMainMenu(s, "spw\rcy");
  EXPECT_EQ(s.ctx.console->MenuResult, kMenuResultCallBack);
  EXPECT_TRUE(s.ctx.state.SysopCallBack);
  EXPECT_EQ(s.ctx.console->ExitRequest, 0);
}

// The file replaces the display only: c still selects Begin Call-Back.
TEST(MainMenu, DisplayFileReplacesTheBuiltMenu) {
  MenuSession s;
  s.t.WriteFile("MAINMENU.ASC", "Our own main menu\r\n");
  RunMainMenu(s, "c");
  std::string out = s.Output();
  EXPECT_NE(out.find("Our own main menu"), std::string::npos);
  EXPECT_EQ(out.find("VTVR Main Menu"), std::string::npos);
  EXPECT_EQ(s.ctx.console->MenuResult, kMenuResultCallBack);
}

}  // namespace
}  // namespace vtvr
