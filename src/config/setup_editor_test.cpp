/*
 * Checks the setup editor by feeding it scripted keystrokes and comparing the VTVR.DAT it leaves
 * behind, byte for byte, with an expected record. The group table and the grid functions are
 * called directly; the other editing tests go through RunSetupEditor, on the fake keyboard or a
 * fake serial port. Scripts are built from a field's menu path, a value and enough empty lines to
 * climb back to the main menu. The file and the session context outlive a run within one test, so
 * a later run starts from whatever an earlier one saved.
 */
#include "config/setup_editor.h"
#include "console/console_editor_io.h"

#include "config/config_record.h"
#include "config/config_tool.h"
#include "config/load_config.h"
#include "console/door_console.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// Comparing the encoded block checks the whole record at once, so a test that expects one edit
// also fails when another stored setting moved.
std::string Bytes(const ConfigRecord& r) {
  const auto block = EncodeConfig(r);
  return std::string(block.begin(), block.end());
}

// Menu numbers, looked up so that a regrouping does not silently retarget
// the scripts below.
std::string GroupOf(std::string_view field) {
  // The menus count from 1: the first field of the third group gives "3\r1\r". The script then
  // stands at that field's value prompt, and callers append the value and the empty lines that
  // lead back out.
  const auto& groups = SetupGroups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].fields.size(); ++i) {
      if (field == groups[g].fields[i]) return std::to_string(g + 1) + "\r" + std::to_string(i + 1) + "\r";
    }
  }
  // ADD_FAILURE is used because the ASSERT macros need a function that returns void. The test goes
  // on with an empty path, so its later keys land at the wrong prompts and further failures may
  // follow from this one.
  ADD_FAILURE() << field << " is in no group";
  return "";
}

class SetupEditorTest : public ::testing::Test {
 protected:
  SetupEditorTest() {
    // A nonzero date keeps the save from stamping today's day number, which would make the file
    // differ from the expected record in a field the test never edited.
    stored.SetupDate = 150000;
    stored.BbsName = "Old Board";
    t.WriteFile("VTVR.DAT", Bytes(stored));
  }

  // Runs the editor on the local keyboard with `keys`, then end of input.
  bool Run(std::string_view keys) {
    // True means the settings were saved. False covers both leaving without saving and running out
    // of keys, so a script that stops too early shows up as false.
    t.keyboard.PushText(keys);
    return RunSetupEditor(ctx);
  }

  // Must stay declared before ctx: members are built in declaration order and ctx is made from
  // t.env(). Destruction runs the other way, so ctx goes first.
  TestEnv t;
  SessionContext ctx{t.env()};
  ConfigRecord stored;
};

// A sysop's kill (SIGTERM) ends the editor at the console as the end of
// its input does: nothing saved, the door's end giving the terminal back.
TEST(LocalEditorIoTest, ARequestToEndEndsTheInput) {
  TestEnv t;
  FakeHangupSignal signals;
  // With an endless keyboard the input never reports its own end, so a false from ReadLine can
  // only come from the signal.
  t.keyboard.SetEndless(true);  // the sysop types nothing
  LocalEditorIo io(t.screen, t.keyboard, t.clock, &signals);
  signals.endRequested = true;
  // Starts non-empty so that the last check shows ReadLine clearing the caller's text even when it
  // fails.
  std::string line = "x";
  EXPECT_FALSE(io.ReadLine(line, 10));
  EXPECT_EQ(line, "");
}

TEST(SetupGroupsTest, EveryFieldButTheReservedOnesIsInExactlyOneGroup) {
  std::map<std::string, int> seen;
  for (const SetupGroup& g : SetupGroups()) {
    for (const char* name : g.fields) {
      const ConfigField* f = FindConfigField(name);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_NE(f->kind, FieldKind::kReserved) << name;
      ++seen[name];
    }
  }
  for (const ConfigField& f : ConfigFields()) {
    if (f.kind == FieldKind::kReserved) continue;
    // operator[] yields 0 for a name no group listed, so a forgotten field fails here just as one
    // listed twice does.
    EXPECT_EQ(seen[f.name], 1) << f.name;
  }
}

TEST(GridCommandTest, AppliesRowsAndHalfHourRanges) {
  struct Case {
    const char* command;
    // Slots are half hours from midnight: 13:30 is 13 * 2 + 1 = 27. Each byte holds one bit per
    // row, Sunday 0x01 up to Saturday 0x40 and holidays 0x80, so refusing Sunday turns 0xFF into
    // 0xFE.
    std::size_t slot;      // a slot to look at
    std::uint8_t expected;  // its byte afterwards (starting from all 0xFF)
    std::size_t untouched;  // a slot that keeps 0xFF
  } cases[] = {
      {"SUN 13:30 N", 27, 0xFE, 26},         // one half hour, Sunday bit
      {"mon 08:00 17:00 n", 16, 0xFD, 34},   // 17:00 itself not included
      {"MON 08:00 17:00 N", 33, 0xFD, 15},
      {"HOL 0 24 N", 47, 0x7F, 99},          // whole day, holiday bit
      {"ALL 23:30 24:00 N", 47, 0x00, 46},
      {"TUE 9 9:30 N", 18, 0xFB, 19},
  };
  for (const Case& c : cases) {
    TimeSlotMask m = ConfigRecord::AllSlots();
    ASSERT_TRUE(ApplyGridCommand(m, c.command)) << c.command;
    EXPECT_EQ(m[c.slot], c.expected) << c.command;
    // The whole-day case has no slot left alone; its 99 skips this check and must not be used as
    // an index.
    if (c.untouched < 48) {
      EXPECT_EQ(m[c.untouched], 0xFF) << c.command;
    }
  }

  // Starting from an empty mask shows Y setting bits, where the cases above only clear them. 22:00
  // is slot 44 and Friday is bit 5, hence 0x20 alone.
  TimeSlotMask m{};
  ASSERT_TRUE(ApplyGridCommand(m, "FRI 22:00 24:00 Y"));
  EXPECT_EQ(m[44], 0x20);
  EXPECT_EQ(m[43], 0);
}

TEST(GridCommandTest, RefusesBadCommandsWithoutChangingTheMaskAndSaysWhatIsAllowed) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "expected a row, a start time, an optional end time and Y or N"},
      {"SUN", "expected a row"},
      {"SUN 13:30", "expected a row"},
      {"SUN 1 2 3 N", "expected a row"},
      {"XYZ 1 Y", "XYZ is not a row: SUN, MON, TUE, WED, THU, FRI, SAT, HOL or ALL"},
      {"SUN 13:15 N", "13:15 is not a start time: 00:00 to 23:30, on the half hour"},
      {"MON 25:00 N", "25:00 is not a start time"},
      {"SUN 24 N", "24 is not a start time"},
      {"SUN 1:3 N", "1:3 is not a start time"},
      {"SUN -1 N", "-1 is not a start time"},
      {"SUN 10 25 N", "25 is not an end time: 00:30 to 24:00, on the half hour"},
      {"SUN 10 9 N", "the end time 9 is not after the start time 10"},
      {"SUN 10 10 N", "the end time 10 is not after the start time 10"},
      {"SUN 1 2 MAYBE", "MAYBE is neither Y (allowed) nor N (not allowed)"},
  };
  for (const auto& [bad, reason] : cases) {
    TimeSlotMask m = ConfigRecord::AllSlots();
    std::string why;
    EXPECT_FALSE(ApplyGridCommand(m, bad, &why)) << bad;
    // The reason is matched as a substring, so a case may give only the start of a long message.
    EXPECT_NE(why.find(reason), std::string::npos) << bad << ": " << why;
    EXPECT_EQ(m, ConfigRecord::AllSlots()) << bad;
  }
}

TEST(GridCommandTest, GridShowsOneRowPerDayAndHolidays) {
  TimeSlotMask m = ConfigRecord::AllSlots();
  // Clearing bit 7 of slot 0 should change one character: the first cell of the HOL row, after its
  // five-character label.
  m[0] = 0x7F;  // 00:00 not on holidays
  const auto lines = GridLines(m);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].substr(0, 9), "     00  ");
  EXPECT_EQ(lines[1], "SUN  " + std::string(48, '#'));
  EXPECT_EQ(lines[8], "HOL  ." + std::string(47, '#'));
  for (const auto& l : lines) EXPECT_LE(l.size(), 80u);
}

TEST_F(SetupEditorTest, EditsNumberBooleanTextAndSlotThenSavesExactlyThose) {
  const std::string keys =
      GroupOf("DialTimeOut") + "300\r-1\r90\r\r\r" +          // out of range twice, then 90
      GroupOf("AllowDuplicates") + "maybe\ry\r\r\r" +         // not an answer, then yes
      GroupOf("BbsName") + std::string(40, 'B') + "\r" +       // too long: refused
      std::string(30, 'B') + "\r\r\r" +
      GroupOf("LocalCallBackTimes") + "SUN 13:30 N\rnonsense\r\r\r\r" +
      "S\r";
  // 300 and -1 are both refused and the prompt asks again, so 90 is typed without choosing the
  // field a second time. The bad grid command likewise leaves the earlier Sunday change in place.
  EXPECT_TRUE(Run(keys));

  ConfigRecord expected = stored;
  expected.DialTimeOut = 90;
  expected.AllowDuplicates = true;
  expected.BbsName = std::string(30, 'B');
  expected.LocalCallBackTimes[27] = 0xFE;
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
  EXPECT_EQ(Bytes(ctx.config), Bytes(expected));
  EXPECT_NE(t.screen.Text().find("Refused, expected a number within 1..255; kept 60."), std::string::npos);
  EXPECT_NE(t.screen.Text().find("Refused, at most 30 characters, not 40; kept \"Old Board\"."), std::string::npos);
  EXPECT_NE(t.screen.Text().find("Not understood: nonsense\nexpected a row, a start time"), std::string::npos)
      << t.screen.Text();
}

TEST_F(SetupEditorTest, LongintAndVersionRanges) {
  const std::string keys = GroupOf("LdHangUpBelowBaud") + "-2147483649\r-2147483648\r\r\r" +
                           GroupOf("VersionNumber") + "140\r141\r\r\r" + GroupOf("MessageSubject") +
                           "-\r\r\rS\r";
  // The fixture's constructor has already written the file, so a change to stored counts only once
  // it is written again. The subject has to be non-empty for "-" to have something to erase.
  stored.MessageSubject = "Subject";
  t.WriteFile("VTVR.DAT", Bytes(stored));
  EXPECT_TRUE(Run(keys));
  ConfigRecord expected = stored;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would not give an int constant.
  expected.LdHangUpBelowBaud = -2147483647 - 1;
  expected.VersionNumber = 141;
  expected.MessageSubject = "";
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
}

// The editor refuses what vtvrcfg refuses, with the same reason, and keeps
// the old value: both check through the one field table.
TEST_F(SetupEditorTest, RefusesWhatTheConfigToolRefusesWithTheSameReason) {
  struct Case {
    const char* field;
    std::string value;
    std::string reason;
  };
  // Where a limit exists the value sits just past it: 140 under 141, 65536 over 65535, 31
  // characters over 30. A lone space counts as empty for DialCommand.
  const std::vector<Case> cases = {
      {"HangUpOption", "7", "expected a number within 0..2"},
      {"DialTimeOut", "0", "expected a number within 1..255"},
      {"CallBackAttempts", "0", "expected a number within 1..65535"},
      {"VersionNumber", "140", "expected a number within 141..65535"},
      {"MinSecurity", "65536", "expected a number within 0..65535"},
      {"MaxAttempts", "ten", "expected a number within 0..65535"},
      {"LdHangUpBelowBaud", "99999999999", "expected a number within -2147483648..2147483647"},
      {"LdValidation", "maybe", "expected yes or no"},
      {"BbsName", "The Riverton Harbor Light Board", "at most 30 characters, not 31"},
      {"ProgramDir", "display", "a directory must end in / or \\"},
      {"HostWorkDir", "/srv/bbs", "a directory must end in / or \\"},
      {"LocalAreaCode", "5a5", "expected 3 digits"},
      {"LocalAreaCode", "20", "expected 3 digits"},
      {"DialCommand", " ", "cannot be empty: the modem needs it to dial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    // Several cases share a reason, so text left from an earlier case could satisfy the search
    // below.
    t.screen.ClearLines();
    const ConfigField* f = FindConfigField(c.field);
    ASSERT_NE(f, nullptr);
    const std::string before = SetupValueText(*f, stored);
    // S saves and returns true even though the refusal left nothing changed; the file must then
    // come out identical.
    EXPECT_TRUE(Run(GroupOf(c.field) + c.value + "\r\r\r\rS\r"));
    EXPECT_NE(t.screen.Text().find("Refused, " + c.reason + "; kept " + before + "."), std::string::npos)
        << t.screen.Text();
    EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(stored));

    ConfigRecord r = stored;
    EXPECT_EQ(ApplyConfigSetting(r, std::string(c.field) + "=" + c.value), "\"" + std::string(c.field) + "\": " + c.reason);
    EXPECT_EQ(Bytes(r), Bytes(stored));
  }
}

// Emptied in the editor ("-"), the two texts the door cannot do without
// are refused; a ValidatedSecurity that raises nobody is taken with a
// warning, since a sysop may want numbers verified and levels left alone.
TEST_F(SetupEditorTest, RefusesAnEmptyAreaCodeOrDialCommandAndWarnsOfALevelThatRaisesNobody) {
  EXPECT_TRUE(Run(GroupOf("LocalAreaCode") + "-\r\r\r\r" + GroupOf("DialCommand") + "-\r\r\r\r" +
                  GroupOf("ValidatedSecurity") + "5\r\r\rS\r"));
  const std::string screen = t.screen.Text();
  EXPECT_NE(screen.find("Refused, expected 3 digits; kept \"000\"."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Refused, cannot be empty: the modem needs it to dial; kept \"ATDP\"."), std::string::npos);
  EXPECT_NE(screen.find("Warning: ValidatedSecurity not above MinSecurity: a validation raises no level"),
            std::string::npos);
  ConfigRecord expected = stored;
  expected.ValidatedSecurity = 5;
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
}

// Every line the editor writes fits the 80 columns of the local screen and
// of a caller's terminal, for every field of every group.
TEST_F(SetupEditorTest, EveryLineFitsIn80Columns) {
  std::string keys;
  const auto& groups = SetupGroups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    keys += std::to_string(g + 1) + "\r";
    // The empty line after each field number leaves its value prompt for the group's list, and the
    // one after the loop leaves the group. Each field is therefore displayed without being
    // changed.
    for (std::size_t i = 0; i < groups[g].fields.size(); ++i) keys += std::to_string(i + 1) + "\r\r";
    keys += "\r";
  }
  // Refusals, with the longest values kept.
  keys += GroupOf("BbsName") + std::string(31, 'x') + "\r\r\r";
  keys += GroupOf("HostWorkDir") + "nodir\r\r\r";
  keys += GroupOf("LdHangUpBelowBaud") + "-99999999999\r\r\r";
  stored.BbsName = std::string(30, 'W');
  stored.HostWorkDir = std::string(19, 'W') + "/";
  stored.LdHangUpBelowBaud = -2147483647;
  t.WriteFile("VTVR.DAT", Bytes(stored));
  // Every value typed was refused, so nothing has changed and Q leaves without asking for
  // confirmation.
  EXPECT_FALSE(Run(keys + "Q\r"));
  // These two checks prove the script reached the refusals and a time grid field; otherwise the
  // width check could pass on a nearly empty screen.
  ASSERT_NE(t.screen.Text().find("Refused, at most 30 characters, not 31; kept"), std::string::npos);
  ASSERT_NE(t.screen.Text().find("LdCallBackTimes"), std::string::npos);
  for (const std::string& line : t.screen.Lines()) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(SetupEditorTest, LeavingWithoutSavingOrAtEndOfInputChangesNothing) {
  const std::string before = t.ReadFile("VTVR.DAT");
  // Taken before any run, so it also shows that loading VTVR.DAT into the working copy does not
  // leak into the session's settings.
  const ConfigRecord memory = ctx.config;
  struct Case {
    std::string keys;
  } cases[] = {
      {"Q\r"},                                              // nothing changed: no question
      {GroupOf("DialTimeOut") + "90\r\r\rQ\rY\r"},          // changed, confirmed
      {GroupOf("DialTimeOut") + "90\r\r\rQ\rN\r"},          // not confirmed, then input ends
      {GroupOf("DialTimeOut") + "90\r"},                    // input ends inside the group
      {GroupOf("BbsName")},                                 // input ends at the value prompt
      {GroupOf("LocalCallBackTimes") + "ALL 0 24 N\r"},     // input ends inside the grid
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(c.keys)) << c.keys;
    EXPECT_EQ(t.ReadFile("VTVR.DAT"), before) << c.keys;
    EXPECT_EQ(Bytes(ctx.config), Bytes(memory)) << c.keys;
  }
}

TEST_F(SetupEditorTest, FirstSaveWithoutAFileSetsTheSetupDate) {
  // With no file to read, the working copy starts from ctx.config, which is how "Default" gets
  // into the saved record.
  ASSERT_EQ(t.env().fs.Remove("VTVR.DAT"), 0);
  ctx.config.TraceLog = true;  // the run's own setting
  ctx.config.BbsName = "Default";
  EXPECT_TRUE(Run(GroupOf("TraceLog") + "N\r\r\rS\r"));
  ConfigRecord saved = DecodeConfig(reinterpret_cast<const std::uint8_t*>(t.ReadFile("VTVR.DAT").data()));
  EXPECT_EQ(saved.SetupDate, DayNumber(2000, 1, 1));
  EXPECT_EQ(saved.BbsName.view(), "Default");
  EXPECT_FALSE(saved.TraceLog);
  EXPECT_EQ(ctx.config.SetupDate, DayNumber(2000, 1, 1));
  EXPECT_TRUE(ctx.config.TraceLog);  // stays on for this run

  // A later save keeps the first date.
  t.clock.Advance(86400.0 * 3);
  // Three days on, a fresh stamp would give a different day number. The saved date is no longer 0,
  // so it stays.
  EXPECT_TRUE(Run("S\r"));
  saved = DecodeConfig(reinterpret_cast<const std::uint8_t*>(t.ReadFile("VTVR.DAT").data()));
  EXPECT_EQ(saved.SetupDate, DayNumber(2000, 1, 1));
}

TEST_F(SetupEditorTest, AFailedSaveKeepsTheOldFileAndTheEdits) {
  const std::string before = t.ReadFile("VTVR.DAT");
  // The fault hits the rename, after which the first S reports the failure and returns to the menu
  // with the edit intact. The second S then saves 90.
  t.fs.Inject(FaultFileSystem::Op::kRename, "VTVR", 1, EACCES);
  EXPECT_TRUE(Run(GroupOf("DialTimeOut") + "90\r\r\rS\rS\r"));  // the second try works
  EXPECT_NE(t.screen.Text().find("VTVR.DAT not saved"), std::string::npos);
  ConfigRecord expected = stored;
  expected.DialTimeOut = 90;
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
  EXPECT_NE(before, Bytes(expected));
}

TEST_F(SetupEditorTest, RemoteSysopEditsThroughTheConsole) {
  // Keeps the end of local input from ending the session, so the serial port is the only source of
  // keys.
  t.keyboard.SetEndless(true);  // nobody at the local keyboard
  ctx.door.BaudRate = 2400;
  // With a console in the context, the same RunSetupEditor call takes its keys from the port and
  // sends its menus there.
  ctx.console = std::make_unique<DoorConsole>(ctx);
  ASSERT_TRUE(ctx.console->Open(0, 1, ctx.door));
  t.port().Feed(GroupOf("MaxSecurity") + "42\r\r\rS\r");
  EXPECT_TRUE(RunSetupEditor(ctx));
  ConfigRecord expected = stored;
  expected.MaxSecurity = 42;
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
  EXPECT_NE(t.port().output.find("Save and leave"), std::string::npos);

  // Carrier loss ends the editor without saving.
  t.port().Feed(GroupOf("MaxSecurity") + "43\r");
  // Carrier drops before the editor starts, with the edit to 43 still queued, so the file must
  // keep the 42 saved above.
  t.port().carrier = false;
  EXPECT_FALSE(RunSetupEditor(ctx));
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), Bytes(expected));
}

}  // namespace
}  // namespace vtvr
