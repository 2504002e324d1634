/*
 * Checks how the chosen terminal ends up in the call-back entry, for each source of the list:
 * none, an empty section, VTVR.TRM and [Terminals]. A test writes its list first, then Select
 * opens the session, types the keys ahead, runs SelectTerminal and hands back the entry's three
 * texts. The splitting of a line is tested by itself, and the last test makes reading fail and
 * expects the program's exit as an exception.
 */
#include "console/terminal_selection.h"

#include "shared/door_exit.h"
#include "support/menu_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

using test::MenuSession;

// The order wait, help, name matters: Select and the case tables fill the fields by position.
struct Chosen {
  std::string wait, help, name;
};

// The list must be in place before this call. The keys start with a hot key, which needs no Enter;
// the first item also needs the name and "\r".
Chosen Select(MenuSession& s, std::string_view keys) {
  s.Open();
  s.Type(keys);
  SelectTerminal(s.ctx);
  const CallBackEntry& e = s.Entry();
  return {e.WaitString.str(), e.HelpFile.str(), e.TerminalName.str()};
}

TEST(TerminalSelection, SplitsOnRunsOfCommasAndSemicolons) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitTerminalLine("Tamix,T,CONNECT,TAMIX.HLP"), (V{"Tamix", "T", "CONNECT", "TAMIX.HLP"}));
  EXPECT_EQ(SplitTerminalLine("Tamix;;T,;,CONNECT 2400;X"), (V{"Tamix", "T", "CONNECT 2400", "X"}));
  EXPECT_EQ(SplitTerminalLine(",,Lead;"), (V{"Lead"}));
  // Blanks are not trimmed, so a hot key written after "; " would be read as a blank.
  EXPECT_EQ(SplitTerminalLine("a; b"), (V{"a", " b"}));
  EXPECT_EQ(SplitTerminalLine(""), V{});
}

TEST(TerminalSelection, WithoutAnyListOnlyOtherIsOfferedAndTheNameAsked) {
  MenuSession s;
  Chosen c = Select(s, "oQuorum Pro\r");
  EXPECT_EQ(c.name, "Quorum Pro");
  EXPECT_EQ(c.help, "GENERIC.DAT");
  EXPECT_EQ(c.wait, "");
  std::string out = s.Output();
  EXPECT_NE(out.find("Terminal Program Selection"), std::string::npos);
  EXPECT_NE(out.find("<O> Other"), std::string::npos);
  // Items are drawn as "<O> Other", so each one adds one "> ".
  EXPECT_EQ(test::CountOf(out, "> "), 1u) << out;  // one item only
  EXPECT_NE(out.find("What terminal program are you using? Quorum Pro"), std::string::npos);
}

TEST(TerminalSelection, AnEmptyNameKeepsOther) {
  MenuSession s;
  s.Ini("[Terminals]\r\n");  // present but empty: no list either
  Chosen c = Select(s, "o\r");
  EXPECT_EQ(c.name, "Other");
  EXPECT_EQ(c.help, "GENERIC.DAT");
}

// The lines get ids 1 to 4. The empty third line has no hot key and is not offered, but it keeps
// its number, so Quorum is 4 and is found at index 3. In "P,,RING" the two commas count as one
// separator, which makes RING the third field.
constexpr std::string_view kTrm =
    "Tamix,T;CONNECT \x01\t ;TAMIX.HLP\r\n"  // the first line, whatever it says, asks the name
    "Portcom;P,,RING\r\n"
    "\r\n"
    "Quorum;Q;CONNECT;QUORUM.ANS\r\n";

TEST(TerminalSelection, TrmFileGivesTheItemsAndTheirFields) {
  struct Case {
    const char* keys;
    Chosen expected;
  } cases[] = {
      {"p", {"RING", "", "Portcom"}},  // no field 4: no display file
      {"Q", {"CONNECT", "QUORUM.ANS", "Quorum"}},
      {"tMy Term\r", {"", "GENERIC.DAT", "My Term"}},
  };
  // The key t picks id 1, so Tamix's own wait text and help file are passed over and the typed
  // name is used with GENERIC.DAT.
  for (const Case& k : cases) {
    MenuSession s;
    s.t.WriteFile("VTVR.TRM", kTrm);
    s.Ini("[Terminals]\r\nX Ignored\r\nEND\r\n");  // VTVR.TRM comes first
    Chosen c = Select(s, k.keys);
    EXPECT_EQ(c.wait, k.expected.wait) << k.keys;
    EXPECT_EQ(c.help, k.expected.help) << k.keys;
    EXPECT_EQ(c.name, k.expected.name) << k.keys;
    std::string out = s.Output();
    EXPECT_EQ(out.find("Ignored"), std::string::npos);
    EXPECT_EQ(out.find("Other"), std::string::npos);
  }
}

TEST(TerminalSelection, TrmFieldThreeLosesTrailingBlanksAndControls) {
  MenuSession s;
  // "Other" takes the first line so that Tamix becomes id 2 and its fields are used. The blank,
  // tab and control byte after CONNECT are stripped from the end.
  s.t.WriteFile("VTVR.TRM", "Other,O\r\nTamix,T;CONNECT \x01\t ;TAMIX.HLP\r\n");
  Chosen c = Select(s, "t");
  EXPECT_EQ(c.wait, "CONNECT");
  EXPECT_EQ(c.help, "TAMIX.HLP");
  EXPECT_EQ(c.name, "Tamix");
}

// The second character of a menu line is skipped whatever it is, so "q-Quorum" gives the name
// "Quorum". "End" closes the list in any case, and the keys below it are looked up by hot key.
constexpr std::string_view kTerminalsIni =
    "[Terminals]\r\n"
    "O Other program\r\n"
    "T Tamix\r\n"
    "q-Quorum\r\n"
    "End\r\n"
    "Tstring=CONNECT^M\r\n"
    "Thelp=TAMIX.HLP\r\n"
    "Qstring=RING\r\n"
    "[Other]\r\n"
    "Z Not a terminal\r\n";

TEST(TerminalSelection, IniSectionListsLinesUpToEndAndLooksUpTheKeys) {
  struct Case {
    const char* keys;
    Chosen expected;
  } cases[] = {
      {"t", {"CONNECT\r\n", "TAMIX.HLP", "Tamix"}},
      {"Q", {"RING", "GENERIC.DAT", "Quorum"}},  // no help key
      {"oHyper\r", {"", "GENERIC.DAT", "Hyper"}},
  };
  // Choosing Quorum looks up "qstring" and finds "Qstring", so key names match in either case. The
  // "^M" in Tamix's text comes back as CR LF.
  for (const Case& k : cases) {
    MenuSession s;
    s.Ini(kTerminalsIni);
    Chosen c = Select(s, k.keys);
    EXPECT_EQ(c.wait, k.expected.wait) << k.keys;
    EXPECT_EQ(c.help, k.expected.help) << k.keys;
    EXPECT_EQ(c.name, k.expected.name) << k.keys;
    std::string out = s.Output();
    EXPECT_NE(out.find("<O> Other program"), std::string::npos);
    EXPECT_NE(out.find("<q> Quorum"), std::string::npos);
    EXPECT_EQ(out.find("string"), std::string::npos);
    EXPECT_EQ(out.find("Not a terminal"), std::string::npos);
  }
}

TEST(TerminalSelection, DuplicateHotKeyIsReportedLocallyAndTheMenuStillRuns) {
  MenuSession s(true);
  // T and t collide, which makes MenuLayout raise an exit request. SelectTerminal has to clear it
  // before MenuRun; Portcom, id 4, can then still be chosen.
  s.Ini("[Terminals]\r\nO Other\r\nT Tamix\r\nt Tideline\r\nP Portcom\r\nEND\r\nPhelp=PRO.HLP\r\n");
  Chosen c = Select(s, "p");
  EXPECT_EQ(c.name, "Portcom");
  EXPECT_EQ(c.help, "PRO.HLP");
  EXPECT_EQ(s.ctx.console->ExitRequest, DoorConsole::kExitNone);
  // Byte 0xFE of the DOS character set is the black square, held here as UTF-8.
  EXPECT_NE(s.t.screen.Text().find("\xE2\x96\xA0 Duplicate menu item"), std::string::npos);
  EXPECT_EQ(s.Output().find("Duplicate"), std::string::npos);  // not for the caller
}

TEST(TerminalSelection, ReadErrorOnTheTrmFileIsARunTimeError) {
  MenuSession s;
  s.t.WriteFile("VTVR.TRM", kTrm);
  // The open succeeds and the read fails. A failed open would instead fall back to the INI
  // section.
  s.t.fs.Inject(FaultFileSystem::Op::kRead, "VTVR.TRM", 1, EIO);
  s.Open();
  try {
    SelectTerminal(s.ctx);
    ADD_FAILURE() << "no run-time error";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.code, EIO);
  }
}

}  // namespace
}  // namespace vtvr
