/*
 * Drives the settings tool as a user would: argument lists go in, and the tests check the exit
 * code, the text on the two streams and the bytes left in the settings file. A typical test stores
 * a known record with SaveConfigFile, calls Run, then reads the result back through Line or
 * Stored. The codes tested are 0 for success, 1 for a file that is missing, of wrong size, already
 * there or not writable, and 2 for a bad command line or a refused value. Whole records are
 * compared in encoded form, so that each stored byte counts.
 */
#include "config/config_tool.h"

#include "config/load_config.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// GoogleTest builds a new fixture for each test, so no files, injected faults or clock setting
// carry over from one test to another. Within a test they do persist between runs, and several
// tests build on that.
class ConfigToolTest : public ::testing::Test {
 protected:
  // The arguments start at the subcommand, without a program name. Both streams are emptied first,
  // so out and err hold the text of the latest run only; a test that needs earlier output must
  // copy it before running again.
  int Run(std::vector<std::string> args, std::string_view sampleIni = {}) {
    out.str("");
    err.str("");
    return RunConfigTool(args, t.fs, t.clock, out, err, sampleIni);
  }
  std::string Line(const std::string& name) {
    std::istringstream in(out.str());
    std::string line;
    while (std::getline(in, line)) {
      // The "=" is part of the match, so a name that is merely the start of a longer one does not
      // count. A setting that was not printed gives an empty string, which differs from each
      // expected line.
      if (line.rfind(name + "=", 0) == 0) return line;
    }
    return "";
  }
  // Reads the file back without the tool's own show command, so a fault in show cannot hide one in
  // what was written.
  ConfigRecord Stored(const std::string& name = "VTVR.DAT") {
    const std::string bytes = t.ReadFile(name);
    EXPECT_EQ(bytes.size(), ConfigRecord::kSize);
    return DecodeConfig(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
  TestEnv t;
  std::ostringstream out, err;
};

TEST_F(ConfigToolTest, InitWritesDefaultsWithTodayAndRefusesToOverwrite) {
  // The clock is fixed so that the date init stores can be predicted.
  t.clock.Set(DateTime{2024, 3, 5, 10, 0, 0, 0});
  ASSERT_EQ(Run({"init"}), 0) << err.str();
  ConfigRecord expected;
  expected.SetupDate = DayNumber(2024, 3, 5);
  // Linux defaults: the directories are the node directory, not DOS paths.
  expected.HostWorkDir = "";
  expected.ProgramDir = "";
  expected.MessageDir = "";
  EXPECT_EQ(EncodeConfig(Stored()), EncodeConfig(expected));

  // The plain record has SetupDate 0, which tells the two outcomes apart: still 0 after the
  // refused init, the clock's date after the forced one.
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);
  EXPECT_EQ(Run({"init"}), 1);
  EXPECT_EQ(Stored().SetupDate, 0);
  EXPECT_EQ(Run({"init", "--force"}), 0);
  EXPECT_EQ(Stored().SetupDate, DayNumber(2024, 3, 5));

  // The refusal concerns the named file only; VTVR.DAT being there does not block OTHER.DAT.
  EXPECT_EQ(Run({"init", "OTHER.DAT"}), 0);
  EXPECT_EQ(Stored("OTHER.DAT").SetupDate, DayNumber(2024, 3, 5));
}

// init puts the sample VTVR.INI beside the settings, and never over an
// existing one, also with --force.
TEST_F(ConfigToolTest, InitWritesTheSampleIniBesideTheSettingsUnlessOneIsThere) {
  const std::string sample = "; sample\r\n[Messages]\r\n";
  t.MakeDir("NODE2");
  ASSERT_EQ(Run({"init", "NODE2/VTVR.DAT"}, sample), 0) << err.str();
  EXPECT_EQ(t.ReadFile("NODE2/VTVR.INI"), sample);
  // The INI follows the directory of the settings file, not the current one. The .new name is the
  // temporary file, which must be gone after success too.
  EXPECT_FALSE(t.FileExists("VTVR.INI"));
  EXPECT_FALSE(t.FileExists("NODE2/VTVR.INI.new"));

  t.WriteFile("NODE2/VTVR.INI", "[Messages]\r\nmine\r\n");
  // --force covers the settings alone: the run succeeds, the user's INI keeps its text, and the
  // output says so.
  ASSERT_EQ(Run({"init", "--force", "NODE2/VTVR.DAT"}, sample), 0) << err.str();
  EXPECT_EQ(t.ReadFile("NODE2/VTVR.INI"), "[Messages]\r\nmine\r\n");
  EXPECT_NE(out.str().find("kept"), std::string::npos);

  // A failed write leaves neither the INI nor its temporary file.
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.INI", 1, ENOSPC);
  // The top directory has no VTVR.DAT yet, so init gets past its overwrite check. The settings are
  // written and stay, although the INI then fails and the run returns 1.
  EXPECT_EQ(Run({"init"}, sample), 1);
  EXPECT_TRUE(t.FileExists("VTVR.DAT"));
  EXPECT_FALSE(t.FileExists("VTVR.INI"));
  EXPECT_FALSE(t.FileExists("VTVR.INI.new"));
}

TEST_F(ConfigToolTest, HelpAndVersionAnswerOnStandardOutput) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.str().find("vtvrcfg init"), std::string::npos);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out.str(), "vtvrcfg (VTVR 1.4c)\n");
}

TEST_F(ConfigToolTest, ShowPrintsEveryFieldInOrder) {
  ConfigRecord r;
  // A default record has all slots open, so the table is cleared first to make single bits
  // visible. Each of the 48 bytes is one half hour, and each bit in it one day, from bit 0 for
  // Sunday to bit 7 for holidays.
  r.LocalCallBackTimes.fill(0);
  r.LocalCallBackTimes[0] = 0x01;   // Sunday 00:00
  r.LocalCallBackTimes[47] = 0x80;  // holidays 23:30
  r.LdValidation = true;
  r.LdHangUpBelowBaud = -1;
  // A reserved byte that is not zero must still stay out of the listing.
  r.Reserved7[3] = 0x42;
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", r), 0);
  ASSERT_EQ(Run({"show"}), 0) << err.str();

  // Searching backwards from position 0 can only match at the very start, so this pins the first
  // three lines and their order.
  EXPECT_EQ(out.str().rfind("VersionText=\"3.40\"\nVersionNumber=141\nMinSecurity=10\n", 0), 0u);
  // The backslash before the closing quote is printed as it is, not doubled as an escape.
  EXPECT_EQ(Line("HostWorkDir"), "HostWorkDir=\"\\VT\\WORK\\\"");
  EXPECT_EQ(Line("LdValidation"), "LdValidation=yes");
  EXPECT_EQ(Line("AllowDuplicates"), "AllowDuplicates=no");
  EXPECT_EQ(Line("LdHangUpBelowBaud"), "LdHangUpBelowBaud=-1");
  EXPECT_EQ(Line("ModemInitString"), "ModemInitString=\"\"");
  // Show turns the table round: a row per day with 48 characters, "#" for open and "." for closed.
  // Byte 0 holding 0x01 thus becomes the first character of the Sunday row.
  EXPECT_EQ(Line("LocalCallBackTimes.Sun"), "LocalCallBackTimes.Sun=#" + std::string(47, '.'));
  EXPECT_EQ(Line("LocalCallBackTimes.Mon"), "LocalCallBackTimes.Mon=" + std::string(48, '.'));
  EXPECT_EQ(Line("LocalCallBackTimes.Holiday"), "LocalCallBackTimes.Holiday=" + std::string(47, '.') + "#");
  EXPECT_EQ(Line("LdCallBackTimes.Sat"), "LdCallBackTimes.Sat=" + std::string(48, '#'));
  EXPECT_EQ(out.str().find("Reserved"), std::string::npos);
  // The last 15 characters are exactly "MaxAttempts=10" with its newline, so nothing follows that
  // line.
  EXPECT_EQ(out.str().substr(out.str().size() - 15), "MaxAttempts=10\n");

  // One line per setting, in block order; each window as eight rows.
  std::vector<std::string> expected, shown;
  // The expected names come from the field table itself, so a field added there must also appear
  // in show, at the same place.
  for (const ConfigField& f : ConfigFields()) {
    if (f.kind == FieldKind::kReserved) continue;
    if (f.kind != FieldKind::kSlots) {
      expected.push_back(f.name);
      continue;
    }
    for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Holiday"}) {
      expected.push_back(std::string(f.name) + "." + day);
    }
  }
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) shown.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(shown, expected);
}

TEST_F(ConfigToolTest, ShownTextSetsTheSameRecord) {
  ConfigRecord r;
  // Quotes inside a quoted value must survive being shown and read back.
  r.SysopName = "A \"quoted\" name";
  r.ProgramDir = "DOORS\\VTVR\\";  // a DOS spelling of a directory that is there
  t.MakeDir("DOORS/VTVR");
  r.SetupDate = DayNumber(2026, 12, 31);
  r.LdValidation = true;
  r.LdHangUpBelowBaud = -2400;
  r.DialTimeOut = 255;
  r.ExpirationDays = 65535;
  // The two bytes are complements, so each day differs between the neighbouring half hours.
  // Sunday, bit 0, is closed in slot 10 and open in slot 11, while Monday, bit 1, is the reverse;
  // swapped slots or days would show up.
  r.LdCallBackTimes[10] = 0x5A;
  r.LdCallBackTimes[11] = 0xA5;
  r.Reserved479[0] = 7;
  ASSERT_EQ(SaveConfigFile(t.fs, "SRC.DAT", r), 0);
  ASSERT_EQ(Run({"show", "SRC.DAT"}), 0);
  const std::string shown = out.str();
  EXPECT_NE(shown.find("\nSetupDate=2026-12-31\n"), std::string::npos) << shown;

  // Every shown line applied to a default record rebuilds the settings.
  std::vector<std::string> args = {"set", "--file", "DST.DAT"};
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // The target starts from the defaults, so the DOS directories that the source left at their
  // defaults count as unchanged and need not exist here.
  ASSERT_EQ(SaveConfigFile(t.fs, "DST.DAT", ConfigRecord{}), 0);
  ASSERT_EQ(Run(args), 0) << err.str();
  ConfigRecord copy = Stored("DST.DAT");
  copy.Reserved479 = r.Reserved479;  // reserved bytes are not settings
  EXPECT_EQ(EncodeConfig(copy), EncodeConfig(r));
  ASSERT_EQ(Run({"show", "DST.DAT"}), 0);
  EXPECT_EQ(out.str(), shown);
}

// The door's hint for a missing VTVR.INI is "vtvrcfg init": beside settings
// that are there it writes the INI alone and keeps them.
TEST_F(ConfigToolTest, InitBesideSettingsWithoutAnIniWritesTheIniAndKeepsTheSettings) {
  ConfigRecord mine;
  mine.BbsName = "Mine";
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", mine), 0);
  // The bytes are kept as they were, so a rewrite with defaults, or any other change, would be
  // noticed.
  const std::string before = t.ReadFile("VTVR.DAT");
  ASSERT_EQ(Run({"init"}, "; sample\r\n"), 0) << err.str();
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), before);
  EXPECT_EQ(t.ReadFile("VTVR.INI"), "; sample\r\n");
  EXPECT_NE(out.str().find("VTVR.DAT: kept as it is (--force replaces it with the defaults)"), std::string::npos);
  // With both there, init refuses as before.
  EXPECT_EQ(Run({"init"}, "; sample\r\n"), 1);
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), before);
}

TEST_F(ConfigToolTest, SetSaysWhatEachSettingWasAndIs) {
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);
  // Names match without regard to case, and the report uses the table's spelling. Lines come in
  // the order of the arguments, and a value equal to the stored one is reported as unchanged.
  ASSERT_EQ(Run({"set", "dialtimeout=45", "BbsName=My Board", "TraceLog=yes", "SetupDate=2026-12-30",
                 "LocalCallBackTimes.Sun=" + std::string(47, '#') + "."}),
            0)
      << err.str();
  EXPECT_EQ(out.str(),
            "DialTimeOut: 60 -> 45\n"
            "BbsName: \"BBS Name\" -> \"My Board\"\n"
            "TraceLog: yes (unchanged)\n"
            "SetupDate: 0 -> 2026-12-30\n"
            "LocalCallBackTimes.Sun: " + std::string(48, '#') + " -> " + std::string(47, '#') + ".\n");
  EXPECT_EQ(Stored().SetupDate, DayNumber(2026, 12, 30));
  // The date has the right form but is no calendar day, so it is refused as a value, with code 2.
  EXPECT_EQ(Run({"set", "SetupDate=2026-02-30"}), 2);
  EXPECT_NE(err.str().find("\"SetupDate\": expected a date YYYY-MM-DD, or 0 for none"), std::string::npos) << err.str();
}

TEST_F(ConfigToolTest, ADirectoryThatIsNotThereIsRefusedWithItsPathOrCreatedOnRequest) {
  t.MakeDir("node");
  ASSERT_EQ(SaveConfigFile(t.fs, "node/VTVR.DAT", ConfigRecord{}), 0);
  const std::string before = t.ReadFile("node/VTVR.DAT");
  // DialTimeOut=45 is valid by itself, but one refused setting stops the whole command, so the
  // file must stay byte for byte the same.
  EXPECT_EQ(Run({"set", "--file", "node/VTVR.DAT", "HostWorkDir=data/", "DialTimeOut=45"}), 2);
  // Relative to the node directory, where the door runs.
  EXPECT_NE(err.str().find("\"HostWorkDir\": " + t.Path("node/data/") +
                           " is not a directory; create it, or give --create to have it created\n"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(t.ReadFile("node/VTVR.DAT"), before);

  // Neither data nor data/sub exists yet, so --create has to make both levels. The last step of
  // this test then relies on data being there.
  ASSERT_EQ(Run({"set", "--file", "node/VTVR.DAT", "--create", "HostWorkDir=data/sub/"}), 0) << err.str();
  EXPECT_TRUE(t.FileExists("node/data/sub"));
  EXPECT_NE(out.str().find(": created\n"), std::string::npos) << out.str();
  EXPECT_EQ(Stored("node/VTVR.DAT").HostWorkDir, "data/sub/");
  // A directory that is there is taken as it is, and so is one left unchanged.
  EXPECT_EQ(Run({"set", "--file", "node/VTVR.DAT", "HostWorkDir=data/", "DialTimeOut=30"}), 0) << err.str();
}

// A Linux path longer than VTVR.DAT's field: the field stays empty in the
// 510 bytes and the path goes to VTVR.PTH, where show (and the door's
// LoadConfig) finds it; a short one again takes the side file away.
TEST_F(ConfigToolTest, APathLongerThanItsFieldLivesInTheSideFile) {
  // The path has 11 + 200 + 11 = 222 characters, and 233 with callers.txt added: too long for the
  // fields, yet within the limit of 255 that applies to the side file.
  const std::string dir = "home/sysop/" + std::string(200, 'd') + "/sbbs/data/";
  t.MakeDir(dir);
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);
  ASSERT_EQ(Run({"set", "HostWorkDir=" + dir, "CallerIdFile=" + dir + "callers.txt"}), 0) << err.str();
  EXPECT_EQ(t.ReadFile("VTVR.DAT").size(), ConfigRecord::kSize);
  const std::string bytes = t.ReadFile("VTVR.DAT");
  EXPECT_EQ(bytes[30], '\0');  // HostWorkDir's length byte in the file
  EXPECT_EQ(t.ReadFile("VTVR.PTH"), "; Paths longer than their fields in VTVR.DAT (vtvrcfg, vtvr -SETUP)\r\n"
                                    "HostWorkDir=" + dir + "\r\nCallerIdFile=" + dir + "callers.txt\r\n");
  ASSERT_EQ(Run({"show"}), 0);
  EXPECT_EQ(Line("HostWorkDir"), "HostWorkDir=\"" + dir + "\"");

  // The door reads it the same way.
  SessionContext ctx(t.env());
  LoadConfig(ctx);
  EXPECT_EQ(ctx.config.HostWorkDir, dir);
  EXPECT_EQ(ctx.config.CallerIdFile, dir + "callers.txt");

  // Two slashes and 255 letters make 257 characters, over the limit even for the side file.
  EXPECT_EQ(Run({"set", "HostWorkDir=/" + std::string(255, 'x') + "/"}), 2);
  EXPECT_NE(err.str().find("at most 255 characters, not 257"), std::string::npos) << err.str();
  // With no long path left, the side file is removed, not kept with its heading alone.
  ASSERT_EQ(Run({"set", "HostWorkDir=", "CallerIdFile="}), 0) << err.str();
  EXPECT_FALSE(t.FileExists("VTVR.PTH"));
}

TEST_F(ConfigToolTest, SetChecksEveryValue) {
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);
  struct Case {
    std::string assignment;
    bool ok;
  };
  // The numeric rows sit on both sides of a limit, such as 255 and 256 for DialTimeOut. Quotes
  // around a value are not counted in its length, so "123" in quotes fits where 1234 does not. A
  // directory needs its closing slash or must be empty.
  const std::vector<Case> cases = {
      {"DialTimeOut=255", true},         {"DialTimeOut=256", false},
      {"DialTimeOut=-1", false},         {"MinSecurity=65535", true},
      {"MinSecurity=65536", false},      {"SetupDate=-2147483648", true},
      {"SetupDate=2147483648", false},   {"SetupDate=12x", false},
      {"SetupDate=", false},             {"LdValidation=yes", true},
      {"ldvalidation=0", true},          {"LdValidation=maybe", false},
      {"LocalAreaCode=\"123\"", true},   {"LocalAreaCode=1234", false},
      // An area code that is no three digits takes the start of every
      // number (empty: four characters of each) as the own area's.
      {"LocalAreaCode=", false},         {"LocalAreaCode=5a5", false},
      {"LocalAreaCode=20", false},       {"LocalAreaCode=000", true},
      {"DialCommand=ATDT", true},        {"DialCommand=", false},  // the bare number dials nothing
      {"DialCommand=\" \"", false},      {"BbsName=" + std::string(30, 'b'), true},
      {"BbsName=" + std::string(31, 'b'), false},
      {"LocalCallBackTimes.Mon=" + std::string(48, '.'), true},
      {"LocalCallBackTimes.Mon=" + std::string(47, '.'), false},
      {"LocalCallBackTimes.Mon=" + std::string(47, '.') + "x", false},
      {"LocalCallBackTimes.Funday=" + std::string(48, '.'), false},
      {"LocalCallBackTimes=" + std::string(48, '.'), false},
      {"DialTimeOut.Mon=1", false},      {"Reserved7=0", false},
      {"LocalCallBackSpare=1", false},   {"NoSuchField=1", false},
      {"DialTimeOut", false},
      {"HangUpOption=2", true},          {"HangUpOption=3", false},
      {"DialTimeOut=0", false},          {"VersionNumber=140", false},
      {"ProgramDir=display/", true},     {"ProgramDir=display", false},
      {"ProgramDir=", true},             {"MessageDir=C:\\MSG", false},
  };
  const std::string before = t.ReadFile("VTVR.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    ConfigRecord r;
    // An empty result means the setting was applied; otherwise it is the reason for refusal. This
    // call gets no file system, so display/ passes here without existing; only the tool checks
    // that directories are there.
    const std::string why = ApplyConfigSetting(r, c.assignment);
    EXPECT_EQ(why.empty(), c.ok) << why;
    if (!c.ok) {
      // A refused setting must leave the record untouched, with no partly applied value.
      EXPECT_EQ(EncodeConfig(r), EncodeConfig(ConfigRecord{}));
      // Through the tool, together with a good change: nothing is written.
      EXPECT_EQ(Run({"set", "MaxAttempts=3", c.assignment}), 2);
      EXPECT_NE(err.str().find("nothing changed"), std::string::npos);
      EXPECT_EQ(t.ReadFile("VTVR.DAT"), before);
    }
  }

  ConfigRecord r;
  // Tuesday is bit 2, or 0x04. The first 24 characters close midnight to noon, so slot 0 goes from
  // 0xFF to 0xFB, and slot 24, at 12:00, stays 0xFF. The other days' bits must not change.
  ASSERT_EQ(ApplyConfigSetting(r, "LocalCallBackTimes.Tue=" + std::string(24, '.') + std::string(24, '#')), "");
  EXPECT_EQ(r.LocalCallBackTimes[0], 0xFF & ~0x04);
  EXPECT_EQ(r.LocalCallBackTimes[24], 0xFF);
}

// A ValidatedSecurity not above MinSecurity is a set-up the door can run
// (it verifies numbers and raises nobody), so it is stored, with a warning
// when a change brings it about; not again on each later change.
TEST_F(ConfigToolTest, ALevelThatRaisesNobodyIsStoredWithAWarning) {
  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);  // MinSecurity 10
  // Equal levels already count as not above. The warning goes to the error stream, but the exit
  // code stays 0.
  ASSERT_EQ(Run({"set", "ValidatedSecurity=10"}), 0);
  EXPECT_EQ(Stored().ValidatedSecurity, 10);
  EXPECT_EQ(err.str(), "VTVR.DAT: warning: ValidatedSecurity not above MinSecurity: a validation raises no level\n");
  ASSERT_EQ(Run({"set", "BbsName=Board"}), 0);
  EXPECT_EQ(err.str(), "");
  // Now 10 is above 5, so the condition has ended and nothing is said.
  ASSERT_EQ(Run({"set", "MinSecurity=5"}), 0);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ConfigToolTest, FileAndCommandLineProblems) {
  EXPECT_EQ(Run({"show"}), 1);  // no file
  EXPECT_NE(err.str().find("VTVR.DAT"), std::string::npos);
  // Set changes existing settings only; it does not create a missing file from defaults.
  EXPECT_EQ(Run({"set", "DialTimeOut=1"}), 1);
  EXPECT_FALSE(t.FileExists("VTVR.DAT"));

  // One byte short of the 510 a record takes, so both commands must refuse the file.
  t.WriteFile("VTVR.DAT", std::string(509, '\0'));
  EXPECT_EQ(Run({"show"}), 1);
  EXPECT_EQ(Run({"set", "DialTimeOut=1"}), 1);

  // These fail on the command line itself: no subcommand, an unknown one, set without a setting,
  // and --file without a name.
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_EQ(Run({"set"}), 2);
  EXPECT_EQ(Run({"set", "--file"}), 2);

  ASSERT_EQ(SaveConfigFile(t.fs, "VTVR.DAT", ConfigRecord{}), 0);
  const std::string before = t.ReadFile("VTVR.DAT");
  // When the disk is full during saving, the old settings must remain complete, not cut short or
  // half replaced.
  t.fs.Inject(FaultFileSystem::Op::kWrite, "VTVR.DAT", 1, ENOSPC);
  EXPECT_EQ(Run({"set", "DialTimeOut=1"}), 1);
  EXPECT_EQ(t.ReadFile("VTVR.DAT"), before);
}

}  // namespace
}  // namespace vtvr
