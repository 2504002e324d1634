/*
 * Checks how IniFile loads, answers lookups, walks sections and saves, using small INI texts
 * written into a TestEnv. LoadText writes a text as VTVR.INI and loads it through the fake file
 * system and screen, so results show up in return values, in screen lines and in the file itself.
 * Lookups and walks move one cursor inside the IniFile, which makes the order of calls matter in
 * the walking tests. Screen lines pile up until ClearLines, so tests that compare them clear them
 * first where earlier steps have written some.
 */
#include "config/ini_file.h"

#include "platform/cp437.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // Each call overwrites the same VTVR.INI, so a test that checks the saved file must read it
  // before loading the next text.
  std::unique_ptr<IniFile> LoadText(std::string_view text, std::uint8_t flags = IniFile::kDoorFlags) {
    t.WriteFile("VTVR.INI", text);
    return IniFile::Load(t.fs, t.screen, "VTVR.INI", flags);
  }
  // Steps until NextValue returns false, which also leaves the section ready to start again at its
  // top. It begins wherever the cursor stands: after one step in a section with A, B and C it
  // returns B and C.
  std::vector<std::string> Walk(IniFile& ini, std::string_view section) {
    std::vector<std::string> out;
    std::string line;
    while (ini.NextValue(section, line)) out.push_back(line);
    return out;
  }
  TestEnv t;
};

// `value` is what ReadString gives, "" for a key that is not found. `flags` stands last with a
// default so that most rows can leave it out.
struct LookupCase {
  const char* what;
  std::string ini;
  const char* section;
  const char* key;
  bool found;
  std::string value;
  std::uint8_t flags = IniFile::kDoorFlags;
};

TEST_F(IniFileTest, StringLookupsFollowTheFileRules) {
  // 302 characters in all; cut at 255, the two of "K=" leave 253 of the x's, which the row below
  // expects.
  const std::string longLine = "K=" + std::string(300, 'x');
  // The literal is split after \x81 because the hex escape would otherwise swallow the "b" and "e"
  // that follow.
  const std::vector<LookupCase> cases = {
      {"plain key", "[Messages]\nHello=Hi there\n", "Messages", "Hello", true, "Hi there"},
      {"section and key ignore a..z case", "[messages]\nhello=x\n", "MESSAGES", "HELLO", true, "x"},
      {"only a..z are folded", "[\x81" "ber]\nK=1\n", "\x9A" "ber", "K", false, ""},
      {"section names match exactly", "[Messages]\nHello=x\n", "Message", "Hello", false, ""},
      {"header with trailing blank is another name", "[Messages] \nHello=x\n", "Messages", "Hello", false, ""},
      {"header with blank and comment", "[Messages] ; texts\nHello=x\n", "Messages", "Hello", false, ""},
      {"indented key is found", "[S]\n \t Key=v\n", "S", "Key", true, "v"},
      {"indented header is a value line", "[S]\nA=1\n  [T]\nB=2\n", "S", "B", true, "2"},
      {"indented header names no section", "[S]\nA=1\n  [T]\nB=2\n", "T", "B", false, ""},
      {"first line that begins with the key wins", "[S]\nCallAnyTime=1\nCallAny=2\n", "S", "CallAny", true, "1"},
      {"a stored line shorter than the key matches", "[S]\nCall\n", "S", "CallAny", true, "Call"},
      {"blank after = is kept", "[S]\nK= v\n", "S", "K", true, " v"},
      {"value is after the first =", "[S]\nK=a=b\n", "S", "K", true, "a=b"},
      {"line without = is its own value", "[S]\nJustKey\n", "S", "JustKey", true, "JustKey"},
      {"empty value is found", "[S]\nK=\n", "S", "K", true, ""},
      {"comment cuts the value", "[S]\nK=a;b\n", "S", "K", true, "a"},
      {"caret-M becomes CR LF, caret-m stays", "[S]\nK=a^Mb^mc\n", "S", "K", true, "a\r\nb^mc"},
      {"trailing spaces go, tabs stay", "[S]\nK=v  \nL=w\t\n", "S", "L", true, "w\t"},
      {"lines before the first header join it", "K=1\n[S]\nL=2\n", "S", "K", true, "1"},
      {"no header: nothing can be found", "K=1\n", "", "K", false, ""},
      {"duplicate section: only the first is seen", "[S]\nA=1\n[S]\nB=2\n", "S", "B", false, ""},
      {"duplicate section: the first answers", "[S]\nA=1\n[S]\nB=2\n", "S", "A", true, "1"},
      {"key in a later section is not seen", "[S]\nA=1\n[T]\nB=2\n", "S", "B", false, ""},
      {"empty key is not found", "[S]\nK=1\n", "S", "", false, ""},
      {"lines are cut at 255 characters", "[S]\n" + longLine + "\nM=2\n", "S", "K", true, std::string(253, 'x')},
      {"CR LF line ends", "[S]\r\nK=v\r\nL=w", "S", "K", true, "v"},
      {"last line without an end", "[S]\r\nK=v\r\nL=w", "S", "L", true, "w"},
      {"Ctrl-Z ends the file", "[S]\nK=v\n\x1A\nL=w\n", "S", "L", false, ""},
      // Other flags.
      {"without comment stripping ';' is text", "[S]\nK=a;b\n", "S", "K", true, "a;b", 0},
      {"a matching line that begins with ';' is not found", "[S]\n;c=1\n", "S", ";c", false, "", 0},
      {"without caret-M expansion", "[S]\nK=a^Mb\n", "S", "K", true, "a^Mb", IniFile::kStripComments},
      {"keep leading blanks: indented key missed", "[S]\n  K=v\n", "S", "K", false, "",
       IniFile::kKeepLeadingBlanks},
      {"keep trailing spaces", "[S]\nK=v  \n", "S", "K", true, "v  ", IniFile::kKeepTrailingSpaces},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto ini = LoadText(c.ini, c.flags);
    ASSERT_TRUE(ini);
    std::string value = "unchanged";
    EXPECT_EQ(ini->ReadValue(c.section, c.key, value), c.found);
    // A key with an empty value and a missing key both read as "" here; just the result of
    // ReadValue tells them apart.
    EXPECT_EQ(ini->ReadString(c.section, c.key), c.value);
  }
  // The screen is not cleared inside the loop, so this one check covers the loads and lookups of
  // all rows, missing keys included.
  EXPECT_TRUE(t.screen.Lines().empty());
}

TEST_F(IniFileTest, NumbersAndBooleans) {
  struct NumberCase {
    const char* value;
    bool ok;
    std::int32_t number;
  };
  // Hex needs a mark: $1F, 0x1f and 1Fh are 1*16+15 = 31, while a bare 1F is refused. $80000000 is
  // 2147483648, one above the largest 32-bit value, and is refused rather than wrapped to a
  // negative number. An empty value counts as 0, but a lone tab does not.
  const std::vector<NumberCase> numbers = {
      {"10", true, 10},           {"  -5", true, -5},          {"+7", true, 7},
      {"$1F", true, 31},          {"0x1f", true, 31},          {"0X1F", true, 31},
      {"1Fh", true, 31},          {"ffH", true, 255},          {"-$10", true, -16},
      {"", true, 0},              {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},                  {"2147483648", false, 0},
      {"$80000000", false, 0},    {"12abc", false, 0},         {"h", false, 0},
      {"0x", false, 0},           {"1F", false, 0},            {"- 5", false, 0},
      {"--5", false, 0},          {"\t", false, 0},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.value);
    t.screen.ClearLines();
    auto ini = LoadText(std::string("[S]\nN=") + c.value + "\n");
    // No row expects 1234, so a refused value that still wrote to `n`, even a 0, would be noticed.
    std::int32_t n = 1234;
    EXPECT_EQ(ini->ReadValue("S", "N", n), c.ok);
    if (c.ok) {
      EXPECT_EQ(n, c.number);
      EXPECT_TRUE(t.screen.Lines().empty());
    } else {
      EXPECT_EQ(n, 1234);
      EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{Cp437ToUtf8(std::string("Bad number format: N=") + c.value)});
    }
  }

  struct BoolCase {
    const char* value;
    int expected;  // 0, 1, or -1 for a bad value
  };
  // An empty value means true, so a bare "B=" switches an option on. Blanks and tabs before a word
  // are skipped, yet a tab with nothing after it is a bad value.
  const std::vector<BoolCase> bools = {
      {"", 1},    {"0", 0},     {"F", 0},  {"no", 0},   {"false", 0}, {"n", 0},
      {"1", 1},   {"True", 1},  {"Y", 1},  {"yes", 1},  {" \ty", 1},  {"maybe", -1},
      {"2", -1},  {"\t", -1},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.value);
    t.screen.ClearLines();
    auto ini = LoadText(std::string("[S]\nB=") + c.value + "\n");
    // Both start values are needed: with one alone, a read that sets a fixed result on a bad value
    // could pass for one that leaves `b` untouched.
    for (bool start : {false, true}) {
      bool b = start;
      EXPECT_EQ(ini->ReadValue("S", "B", b), c.expected >= 0);
      EXPECT_EQ(b, c.expected < 0 ? start : c.expected == 1);
    }
    if (c.expected < 0) {
      // The notice is expected twice because both passes of the loop above read the same bad
      // value, and each read reports it.
      const std::string notice = Cp437ToUtf8(std::string("Bad boolean value: B=") + c.value);
      EXPECT_EQ(t.screen.Lines(), (std::vector<std::string>{notice, notice}));
    } else {
      EXPECT_TRUE(t.screen.Lines().empty());
    }
  }
}

TEST_F(IniFileTest, IndexedKeysSkipEmptyWords) {
  auto ini = LoadText("[Messages]\nFirst=1\nSecond=2\nThird=3\n");
  // The list has empty words at its start, middle and end. They are not counted, so number 2 is
  // Second and not the gap before it; numbers start at 1, and 0 or 4 gives "".
  const std::string list = "|First||Second|Third|";
  EXPECT_EQ(ini->ReadIndexedString("Messages", 1, list), "1");
  EXPECT_EQ(ini->ReadIndexedString("Messages", 2, list), "2");
  EXPECT_EQ(ini->ReadIndexedString("Messages", 3, list), "3");
  EXPECT_EQ(ini->ReadIndexedString("Messages", 0, list), "");
  EXPECT_EQ(ini->ReadIndexedString("Messages", 4, list), "");
  EXPECT_EQ(ini->ReadIndexedString("Messages", 1, ""), "");
}

TEST_F(IniFileTest, WalksShareTheCursor) {
  // Each block below starts from where the one before left the cursor, so blocks cannot be moved
  // or dropped without checking the next.
  auto ini = LoadText("[L]\nA=1\nB=2\nC=3\n[M]\nX\nY\n[Empty]\n");
  const std::vector<std::string> all = {"A=1", "B=2", "C=3"};

  // A walk to the end, then again from the first line.
  EXPECT_EQ(Walk(*ini, "L"), all);
  EXPECT_EQ(Walk(*ini, "L"), all);

  // EndIteration: the loop's next call ends; a later walk starts afresh.
  std::string line;
  ASSERT_TRUE(ini->NextValue("L", line));
  EXPECT_EQ(line, "A=1");
  ini->EndIteration();
  // This false uses up the EndIteration; the walk after it begins at A=1 again instead of going on
  // to B=2.
  EXPECT_FALSE(ini->NextValue("L", line));
  EXPECT_EQ(Walk(*ini, "L"), all);

  // A lookup between two steps moves the walk.
  ASSERT_TRUE(ini->NextValue("L", line));
  // The lookup leaves the cursor so that the next step returns the line it found, C=3, and B=2 is
  // skipped.
  EXPECT_EQ(ini->ReadString("L", "C"), "3");
  ASSERT_TRUE(ini->NextValue("L", line));
  EXPECT_EQ(line, "C=3");
  // Reaching the end here closes the walk, so the next block starts at A=1.
  EXPECT_FALSE(ini->NextValue("L", line));

  // A walk stopped early continues on the same section, restarts on another.
  ASSERT_TRUE(ini->NextValue("L", line));
  EXPECT_EQ(Walk(*ini, "L"), (std::vector<std::string>{"B=2", "C=3"}));
  ASSERT_TRUE(ini->NextValue("L", line));
  EXPECT_EQ(Walk(*ini, "M"), (std::vector<std::string>{"X", "Y"}));

  // The section name of a walk is compared as given.
  ASSERT_TRUE(ini->NextValue("L", line));
  // Lookups ignore case, so "l" does find [L], but as a walk it counts as another section and
  // restarts at A=1 instead of going on to B=2.
  ASSERT_TRUE(ini->NextValue("l", line));
  EXPECT_EQ(line, "A=1");

  EXPECT_TRUE(Walk(*ini, "Empty").empty());
  EXPECT_TRUE(Walk(*ini, "Missing").empty());
  // An empty section and a missing one walk alike; FindSection tells them apart.
  EXPECT_TRUE(ini->FindSection("Empty"));
  EXPECT_FALSE(ini->FindSection(""));
}

TEST_F(IniFileTest, EmptyLinesAndBlankLines) {
  const char* text = "[S]\nA\n\n   \n; note\nB\n";
  // A line of blanks is not empty when read, so it is stored (trimmed to "").
  auto ini = LoadText(text);
  // The one "" comes from the line of three blanks; the truly empty line and the line that is just
  // a comment are dropped.
  EXPECT_EQ(Walk(*ini, "S"), (std::vector<std::string>{"A", "", "B"}));
  auto keep = LoadText(text, IniFile::kDoorFlags | IniFile::kKeepEmptyLines);
  // Now three "" stand between A and B: the empty line, the blanks, and the comment line cut down
  // to nothing.
  EXPECT_EQ(Walk(*keep, "S"), (std::vector<std::string>{"A", "", "", "", "B"}));
}

TEST_F(IniFileTest, LoadReportsOnlyWhenVerbose) {
  EXPECT_EQ(IniFile::Load(t.fs, t.screen, "NONE.INI", IniFile::kDoorFlags), nullptr);
  EXPECT_TRUE(t.screen.Lines().empty());
  EXPECT_EQ(IniFile::Load(t.fs, t.screen, "NONE.INI", IniFile::kVerbose), nullptr);
  EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{"File NONE.INI does not exist!"});

  t.screen.ClearLines();
  auto ini = LoadText("[S]\n", IniFile::kVerbose);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->FileName(), "VTVR.INI");
  EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{"Loading VTVR.INI"});

  // A file that exists but fails while being read gives nullptr, just as a missing one does.
  t.fs.Inject(FaultFileSystem::Op::kRead, "VTVR.INI", 1, EIO);
  EXPECT_EQ(IniFile::Load(t.fs, t.screen, "VTVR.INI", 0), nullptr);
}

TEST_F(IniFileTest, UnloadSavesWhatWasLoadedAndReleases) {
  auto plain = LoadText("[S]\nK=1\n");
  EXPECT_EQ(plain->Unload(), 0);
  EXPECT_EQ(t.ReadFile("VTVR.INI"), "[S]\nK=1\n");  // not rewritten without SaveOnClose
  // The object may still be asked after Unload; it answers as if it held no sections.
  EXPECT_EQ(plain->ReadString("S", "K"), "");
  EXPECT_FALSE(plain->FindSection("S"));

  auto ini = LoadText("Lead=0\n[S]  ; c\n  K=1   ; comment\n[T]\nL\n",
                      IniFile::kDoorFlags | IniFile::kSaveOnClose | IniFile::kVerbose);
  // Drops the "Loading" line of the verbose load, so that just the line of the save is compared.
  t.screen.ClearLines();
  EXPECT_EQ(ini->Unload(), 0);
  // The save writes what was stored, not the original text: comments and the indent of K=1 are
  // gone, line ends are CR LF, and Lead=0, which stood before the first header, now follows it.
  EXPECT_EQ(t.ReadFile("VTVR.INI"), "[S] ]\r\nLead=0\r\nK=1\r\n[T]\r\nL\r\n");
  EXPECT_EQ(t.screen.Lines(), std::vector<std::string>{"Saving VTVR.INI"});

  auto failing = LoadText("[S]\nK=1\n", IniFile::kSaveOnClose);
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.INI", 1, ENOSPC);
  EXPECT_EQ(failing->Unload(), ENOSPC);
}

}  // namespace
}  // namespace vtvr
