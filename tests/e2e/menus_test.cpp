// Whole-program runs through the menus: the caller's ways out of the main
// menu, the ANSI toggle, the terminal program sources, the sysop menu, and a
// remote caller who asks for the call-back before choosing a terminal.
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "rules/caller_list.h"
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "platform/files.h"
#include "platform/posix_file_system.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// The tests search the output for these exact texts, so a change here must be made in the
// expectations as well.
constexpr std::string_view kMenuMessages =
    "NoTerm=<Choose your terminal program first.>\r\n"
    "MaxAttemp=<No call-back attempts left.>\r\n"
    "ReallyQ=<Leave without validation?>\r\n";
constexpr std::string_view kMenuLogTexts =
    "SysopUtil=  Sysop utilities at %1\r\n"
    "TerminalS=  Terminal: %1\r\n";

// A failed read is reported with EXPECT because ASSERT can't be used in a function that returns a
// value. The test then goes on with whatever was read.
std::string Fixture(std::string_view name) {
  PosixFileSystem fs(VTVR_SOURCE_DIR "/tests/fixtures/menus");
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(fs, name, bytes), 0) << name;
  return bytes;
}

struct MenusE2eTest : ::testing::Test {
  // This must be declared before the node, whose initializer already asks it for the directory.
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};

  // The node's VTVR.INI carries the menus' texts in its sections.
  MenusE2eTest() {
    node.extraMessages = kMenuMessages;
    node.extraLogTexts = kMenuLogTexts;
  }

  // Local tests pass the caller's keys as input. Tests with a remote caller pass nullopt, and the
  // keys arrive over the fake modem instead.
  DoorRunResult Run(std::optional<std::string> input, std::vector<std::string> args = {}) {
    return RunDoorIn(t.Dir(), std::move(input), std::move(args));
  }

  // A VTVR.LST entry of the door file's caller, dated today; with
  // `oldForm` as an earlier door wrote it, under the name alone.
  void StoreCallerEntry(std::string_view terminal, std::uint8_t attempts, bool oldForm = false) {
    SystemClock clock;
    CallerListRecord r;
    r.Name = oldForm ? Text<30>(node.door.name) : CallerListName(node.door.name, node.door.recordNo - 1);
    r.Phone = node.door.phone;
    r.TerminalName = terminal;
    r.HelpFile = "TAMIX.HLP";
    r.Date = DayNumber(clock.Now());
    r.Attempts = attempts;
    const CallerListBytes bytes = EncodeCallerListRecord(r);
    node.WriteFile("VTVR.LST", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};

TEST_F(MenusE2eTest, QuitAfterReallyQAndTheAnsiToggle) {
  node.WriteAll();
  // "a" toggles ANSI, "q" then "n" returns to the menu, and "q" then "y" leaves. The menu is
  // therefore drawn three times: once before the toggle with ANSI off, and twice after it with
  // ANSI on.
  const DoorRunResult run = Run("aqnqy");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_EQ(Count(out, "Ansi Toggle:      Off"), 1u) << out;
  EXPECT_EQ(Count(out, "Ansi Toggle:      On"), 2u) << out;
  EXPECT_EQ(Count(out, "<Leave without validation?> (y/N) "), 2u) << out;
  EXPECT_EQ(Count(out, "VTVR Main Menu"), 3u) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), NodeFixture::kUserQuitLog));
}

// The sysop's ^M makes two lines of VTVR.LOG, as it makes two on screen.
TEST_F(MenusE2eTest, CaretMInALogTextMakesTwoLogLines) {
  node.extraLogTexts = std::string(kMenuLogTexts) + "UserQ=A^MB^mC\r\n";
  node.extraMessages = "ReallyQ=<Leave^Mnow?>\r\n" + std::string(kMenuMessages);
  node.WriteAll();
  const DoorRunResult run = Run("qy");
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(Contains(run.OutText(), "<Leave\nnow?>")) << run.OutText();
  const std::vector<std::string> log = node.ReadLines("VTVR.LOG");
  const auto a = std::find(log.begin(), log.end(), "A");
  ASSERT_NE(a, log.end()) << node.ReadFile("VTVR.LOG");
  ASSERT_NE(a + 1, log.end());
  EXPECT_EQ(*(a + 1), "B^mC");
}

TEST_F(MenusE2eTest, GoodbyeHangsUpTheRemoteCaller) {
  FakeModem modem(/*startOnline=*/true);
  node.door.comPort = 1;
  node.door.baud = 2400;
  node.door.portSpeed = "2400";
  // The INI points the node's serial port at the fake modem, so the path must be known before
  // WriteAll writes the file.
  node.extraIni = "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n";
  node.WriteAll();
  // The steps are queued before the door starts. The first "g" is answered with "n", which brings
  // the menu back, and the second with "y", which gives the two menus counted below.
  modem.ExpectThenSend("Main Menu -", "g");
  modem.ExpectThenSend("Hang up now?(y/N) ", "n");
  modem.ExpectThenSend("Main Menu -", "g");
  modem.ExpectThenSend("Hang up now?(y/N) ", "y");
  const DoorRunResult run = Run(std::nullopt);  // the fake modem's own thread plays the caller
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  // An empty list shows that the awaited prompts really appeared.
  EXPECT_TRUE(modem.Missed().empty());
  EXPECT_GE(modem.HangUps(), 1);
  EXPECT_EQ(Count(out, "VTVR Main Menu"), 2u) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), NodeFixture::kUserQuitLog));
}

TEST_F(MenusE2eTest, NoAttemptsLeftKeepsTheCallerInTheMenu) {
  node.config.MaxAttempts = 3;
  node.WriteAll();
  // Three stored attempts meet the maximum of 3, so "c" is refused although a terminal is known
  // and the call-back is shown as ready. The menu is then drawn a second time, and "q" and "y"
  // leave it.
  StoreCallerEntry("Tamix", 3);
  const DoorRunResult run = Run("cqy");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(Contains(out, "Terminal Program: Tamix")) << out;
  EXPECT_TRUE(Contains(out, "Begin Call-Back   Ready")) << out;
  EXPECT_EQ(Count(out, "<No call-back attempts left.>"), 1u) << out;
  EXPECT_FALSE(Contains(out, "Checking your qualifications:")) << out;
  EXPECT_EQ(Count(out, "VTVR Main Menu"), 2u) << out;
}

// A VTVR.LST of an earlier door holds the caller's entry under the name
// alone: it is the caller's, as before (the attempts refuse the call-back,
// the stored "Unknown" terminal stops the sysop's call-back).
TEST_F(MenusE2eTest, AnEntryOfAnEarlierDoorCountsForItsCaller) {
  node.config.MaxAttempts = 3;
  node.WriteAll();
  StoreCallerEntry("Tamix", 3, /*oldForm=*/true);
  DoorRunResult run = Run("cqy");
  ASSERT_FALSE(run.timedOut);
  std::string out = run.OutText();
  EXPECT_EQ(Count(out, "<No call-back attempts left.>"), 1u) << out;
  EXPECT_FALSE(Contains(out, "Checking your qualifications:")) << out;
  // Taken by the caller: the entry now carries the record.
  const std::string list = node.ReadFile("VTVR.LST");
  ASSERT_EQ(list.size(), kCallerListEntrySize);
  CallerListBytes bytes{};
  std::copy(list.begin(), list.end(), bytes.begin());
  EXPECT_EQ(DecodeCallerListRecord(bytes).Name, CallerListName(node.door.name, node.door.recordNo - 1));

  node.door.level = 999;
  node.door.password = "OPEN SESAME";
  node.config.SysopCallBackOnline = true;
  node.WriteAll();
  StoreCallerEntry("Unknown", 0, /*oldForm=*/true);
  run = Run("sOPEN SESAME\ncyqqy");
  ASSERT_FALSE(run.timedOut);
  out = run.OutText();
  EXPECT_EQ(Count(out, "<Choose your terminal program first.>"), 1u) << out;
  EXPECT_FALSE(Contains(out, "Checking your qualifications:")) << out;
}

// A remote caller starts with an unknown terminal: "Begin Call-Back" asks
// for the terminal program, then the call-back runs without the attempts
// check.
TEST_F(MenusE2eTest, NoTerminalThenTheSelectionAndTheCallBack) {
  FakeModem modem(/*startOnline=*/true);
  node.door.comPort = 1;
  node.door.baud = 2400;
  node.door.portSpeed = "2400";
  node.config.MaxAttempts = 3;
  // One attempt and no waits keep the run short, since the only dial is set up to fail.
  node.config.CallBackAttempts = 1;
  node.config.RedialWait = 0;
  node.config.ReconnectWait = 0;
  node.config.LocalAreaCode = "200";
  node.extraIni = "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n[LocalExchanges]\r\n234\r\n";
  node.WriteAll();
  // The stored count equals MaxAttempts, the same state that refuses the call-back in the test
  // above. The dial expected below thus shows that the check was passed over on this path.
  StoreCallerEntry("Unknown", 3);
  node.WriteFile("GENERIC.DAT", Fixture("GENERIC.DAT"));
  modem.OnDial({"NO CARRIER"});
  // A step with an empty reply sends nothing and only waits for its text. These steps pin down the
  // order in which the screens appear.
  modem.ExpectThenSend("Begin Call-Back   ", "");
  modem.ExpectThenSend("Not Ready", "");
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("<Choose your terminal program first.>", "");
  modem.ExpectThenSend("Terminal Program Selection", "");
  // "o" picks the other terminal, which makes the door ask for a name. The name typed there must
  // turn up in the log and in the saved record.
  modem.ExpectThenSend("Selection", "o");
  modem.ExpectThenSend("What terminal program are you using? ", "Zterm Pro\r");
  modem.ExpectThenSend("Checking your qualifications:", "");
  modem.ExpectThenSend("Generic terminal instructions", "");
  // Enter at this prompt doesn't abort, as one dial is still expected after it.
  modem.ExpectThenSend("Abort call-back", "\r");
  const DoorRunResult run = Run(std::nullopt);  // the fake modem's own thread plays the caller
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_TRUE(modem.Missed().empty()) << out;
  ASSERT_EQ(modem.Dials().size(), 1u) << out;
  EXPECT_TRUE(Contains(modem.Dials()[0], "234-5678")) << modem.Dials()[0];
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.LOG"), "Terminal: Zterm Pro")) << node.ReadFile("VTVR.LOG");
  // The failed call-back keeps the choice for the next call.
  const std::string list = node.ReadFile("VTVR.LST");
  // The size is asserted first because the copy below reads a full entry and would run past the
  // end of a shorter file.
  ASSERT_GE(list.size(), kCallerListEntrySize);
  CallerListBytes bytes{};
  std::copy(list.begin(), list.begin() + kCallerListEntrySize, bytes.begin());
  const CallerListRecord saved = DecodeCallerListRecord(bytes);
  EXPECT_EQ(saved.TerminalName, "Zterm Pro");
  // The stored entry named TAMIX.HLP, so this value shows that the help file was replaced along
  // with the terminal name.
  EXPECT_EQ(saved.HelpFile, "GENERIC.DAT");
  EXPECT_EQ(saved.WaitString, "");
}

TEST_F(MenusE2eTest, TerminalProgramsFromEachSource) {
  // The two flags say which sources exist in a round, and the items are lines the selection must
  // then show.
  struct Case {
    const char* what;
    bool trm;
    bool section;
    const char* keys;
    std::vector<std::string> items;
    const char* chosen;
  };
  // The first case offers both sources and expects the names from VTVR.TRM, which therefore wins
  // over the INI section. In the keys, "t" opens the selection, the next letter chooses, and "qy"
  // leaves. The last case also types a name, ended by a line feed.
  const std::vector<Case> cases = {
      {"VTVR.TRM", true, true, "tpqy", {"<O> Other terminal", "<T> Tamix", "<P> Portcom Plus"}, "Portcom Plus"},
      {"[Terminals]", false, true, "tbqy", {"<O> Other terminal", "<Q> Quorum", "<B> BitCom"}, "BitCom"},
      {"Other only", false, false, "toMy Own Term\nqy", {"<O> Other"}, "My Own Term"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rounds share one node, so the extra INI text is set anew each time, and cleared when the
    // case has no section.
    node.extraIni = c.section ? Fixture("terminals.ini") : std::string();
    node.WriteAll();
    // Removing the file first keeps the one from an earlier round from supplying the terminals
    // again.
    node.Remove("VTVR.TRM");
    if (c.trm) node.WriteFile("VTVR.TRM", Fixture("VTVR.TRM"));
    const DoorRunResult run = Run(c.keys);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_TRUE(Contains(out, "Terminal Program Selection")) << out;
    // The line feed ties each item to the end of its line, so a longer name that merely begins the
    // same doesn't match.
    for (const std::string& item : c.items) EXPECT_TRUE(Contains(out, item + "\n")) << item << "\n" << out;
    // The menu shows "Local" once before the choice and the chosen program after it.
    EXPECT_EQ(Count(out, "Terminal Program: Local"), 1u) << out;
    EXPECT_TRUE(Contains(out, std::string("Terminal Program: ") + c.chosen + "\n")) << out;
  }
}

TEST_F(MenusE2eTest, SysopMenuListsTheDoorsFiles) {
  node.door.level = 999;
  node.door.password = "OPEN SESAME";
  // The sysop menu is reached through the main menu; a wrong password
  // returns to it without a word.
  const std::string keys = "sopen sesame\nsOPEN SESAME\nvflr";
  const char* missing[] = {"There are no verified users.", "There were no failed Attempts.",
                           "There is no log file.", "VTVR.INI file missing."};
  // First without the files (VTVR.INI under another name), then with them.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "files present" : "files missing");
    node.WriteAll();
    // Both files are removed before the writes that follow, because a round with files present
    // writes the same names again. The log must go as well, since the door's earlier run left one.
    node.Remove("VTVR.INI");
    node.Remove("VTVR.LOG");
    // With the INI under another name the door still gets its settings through the -I option,
    // while the sysop menu finds no VTVR.INI to list.
    node.WriteFile(present ? "VTVR.INI" : "OTHER.INI", node.IniText());
    if (present) {
      node.WriteFile("VTVR.VAL", "200-111-2222 validated\r\n");
      node.WriteFile("VTVR.NVL", "200-333-4444 not validated\r\n");
      node.WriteFile("VTVR.LOG", "VTVR 1.4c Log File\r\nan earlier run\r\n");
    }
    // The INI fills more than a screen: "S" stops it at the first pause.
    const DoorRunResult run = Run(keys + (present ? "sqq" : "qq"), present ? std::vector<std::string>{} : std::vector<std::string>{"-IOTHER.INI"});
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_EQ(Count(out, "Sysop password: "), 2u) << out;
    // Both passwords have 11 characters, so the wrong and the right one each show as 11 asterisks.
    EXPECT_EQ(Count(out, "Sysop password: ***********\n"), 2u) << out;
    EXPECT_EQ(Count(out, "\nSysop Menu\n"), 5u) << out;  // once, then after each of the four files
    // The two sides must differ: a message about a missing file appears exactly when the files are
    // absent.
    for (const char* text : missing) EXPECT_EQ(Contains(out, text), !present) << text;
    EXPECT_EQ(Contains(out, "200-111-2222 validated"), present);
    EXPECT_EQ(Contains(out, "200-333-4444 not validated"), present);
    EXPECT_EQ(Contains(out, "an earlier run"), present);
    EXPECT_EQ(Contains(out, "\n[Errors]\nKeyTime="), present);
    // Neither the right password nor the wrong one may show on the screen, and the same holds for
    // the log below.
    EXPECT_FALSE(Contains(out, "OPEN SESAME")) << out;
    EXPECT_FALSE(Contains(out, "open sesame")) << out;
    const std::string log = node.ReadFile("VTVR.LOG");
    // Two passwords were typed but one entry is expected, so the refused try leaves none. The
    // count also relies on the log being removed or replaced at the start of the round.
    EXPECT_EQ(Count(log, "Sysop utilities at "), 1u) << log;
    EXPECT_FALSE(Contains(log, "SESAME")) << log;
    EXPECT_FALSE(Contains(log, "sesame")) << log;
  }
}

}  // namespace
}  // namespace vtvr::test
