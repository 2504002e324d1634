#include "rules/phone_lists.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "rules/phone_index.h"
#include "session/open_console.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// Ten digits in the host's form, so its key is complete without an own area code. Fields holding
// the same text match by the word compare in PhoneKey::MatchesField.
constexpr const char* kCaller = "200-234-5678";

// Each test gets a fresh instance, so files and settings carry over only between the rows of one
// test, not between tests.
class PhoneListsTest : public ::testing::Test {
 protected:
  PhoneListsTest() : ctx(env.env()) {
    ctx.door.UserName = "Jane Caller";
    ctx.door.UserPassword = "Secret";
    ctx.door.PhoneNumber = kCaller;
    // The same text as PhoneNumber, so the number counts as uncorrected. Without that,
    // IsPreValidated could grant nothing.
    ctx.door.HostPhoneNumber = kCaller;
    ctx.config.HostWorkDir = "WORK\\";
    // The threshold for user records: level 20 makes another user's record count, 19 does not. A
    // level word in a pre-validation line overwrites this field.
    ctx.config.ValidatedSecurity = 20;
    env.MakeDir("WORK");
    LoadIni("");
  }

  // Replaces the whole settings file and the parsed copy in ctx.ini, so sections from an earlier
  // call are gone. A failed ASSERT leaves only this helper; the calling test runs on.
  void LoadIni(std::string_view text) {
    env.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(env.fs, env.screen, "VTVR.INI", 0x11);
    ASSERT_TRUE(ctx.ini);
  }

  // A baud rate of 0 makes a local session and any other rate used here a remote one. The rate is
  // set before the console is built and opened from ctx.door.
  void OpenConsole(std::int32_t baud) {
    ctx.door.BaudRate = baud;
    env.keyboard.SetEndless(true);  // no key, but no end of input either
    ctx.console = std::make_unique<DoorConsole>(ctx);
    ASSERT_TRUE(ctx.console->Open(0, 1, ctx.door));
    // Drops what opening the console sent and showed, so that a test sees only the output of the
    // rule it calls. The progress tests compare from the very first byte and depend on this.
    env.port().TakeOutput();
    env.screen.ClearLines();
  }

  // The directory is the one HostWorkDir names. The file is written whole, so records of an
  // earlier row do not survive.
  void WriteUsers(const std::vector<test::UserFields>& users) {
    env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes(users));
  }

  // Searches all the text since the last ClearLines, so an expectation that something is absent
  // needs a cleared screen first.
  bool ScreenHas(std::string_view text) { return env.screen.Text().find(text) != std::string::npos; }

  // Any open of these files fails loudly and is counted.
  void ForbidOpening(std::initializer_list<const char*> names) {
    // Injected() staying at 0 afterwards proves that no open was tried, which a correct result
    // alone would not show.
    for (const char* n : names) env.fs.Inject(FaultFileSystem::Op::kOpen, n, 1, EACCES, 0);
  }

  // Must stay declared before ctx: members are built in order of declaration, and ctx is built
  // from env.env(). Destruction runs the other way round.
  TestEnv env;
  SessionContext ctx;
};

TEST_F(PhoneListsTest, ScanListFileHandsBackTheMatchingLine) {
  env.MakeDir("LISTS");
  // Both the second and the third line match 200-234-5678; the earlier one must be handed back,
  // even though it is a pattern and the later one is exact. The whole line is returned, while the
  // screen names only its first word.
  env.WriteFile("LISTS/MY.LST", "100-*\r\n200-234-56?8 the Smiths\r\n200-234-5678 second\r\n");
  OpenConsole(0);
  std::string line = "x";
  EXPECT_TRUE(ScanListFile(ctx, "LISTS\\MY.LST", line));
  EXPECT_EQ(line, "200-234-56?8 the Smiths");
  EXPECT_TRUE(ScreenHas("[ Scanning MY.LST ]"));
  EXPECT_TRUE(ScreenHas("\u25A0 Found phonenumber 200-234-56?8\n"));

  // Only the number in effect changes. HostPhoneNumber still matches the list, so a hit here would
  // mean the wrong number was tested.
  ctx.door.PhoneNumber = "300-111-2222";
  env.screen.ClearLines();
  EXPECT_FALSE(ScanListFile(ctx, "LISTS\\MY.LST", line));
  EXPECT_EQ(line, " ");
  EXPECT_FALSE(ScreenHas("Found"));

  env.screen.ClearLines();
  // Set again because the call before left a blank, which would hide a missing-file path that does
  // not touch the line.
  line = "x";
  EXPECT_FALSE(ScanListFile(ctx, "LISTS\\NONE.LST", line));
  EXPECT_EQ(line, " ");
  EXPECT_EQ(env.screen.Text(), "");  // a missing file shows nothing
}

TEST_F(PhoneListsTest, NoMemoryForAListReaderEndsWithExitCode14) {
  OpenConsole(0);
  env.WriteFile("VTVR.BAD", "999-*\n");
  // The file exists and its pattern does not match the caller, so only the failed open can end the
  // call. Lack of memory ends the door, whereas a missing file is an empty list.
  env.fs.Inject(FaultFileSystem::Op::kOpen, "VTVR.BAD", 1, ENOMEM);
  try {
    IsDoNotValidate(ctx);
    // Reached only when the call returns normally instead of throwing.
    FAIL() << "expected the door to end";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.code, 14);
  }
}

TEST_F(PhoneListsTest, PreValidation) {
  struct Case {
    const char* what;
    const char* section;   // [PreValidated] lines
    const char* okFile;    // VTVR.OK, nullptr = none
    const char* callerId;  // caller-ID file, nullptr = none
    bool pre;
    int level;             // ValidatedSecurity afterwards
    bool callerIdRead;
  };
  const Case cases[] = {
      {"password and level word", "200-234-5678,sECRET,30", nullptr, "2002345678", true, 30, false},
      {"wrong password, caller ID not consulted", "200-234-5678,other,30", nullptr, "2002345678", false, 20,
       false},
      {"pattern with password and level", "200-234-*,secret,45", nullptr, nullptr, true, 45, false},
      {"level word not a number", "200-234-5678,secret,high", nullptr, nullptr, true, 20, false},
      {"negative level word ignored", "200-234-5678,secret,-5", nullptr, nullptr, true, 20, false},
      {"first matching line decides", "200-234-5678,wrong\n200-234-5678,secret,50", nullptr, nullptr, false,
       20, false},
      {"VTVR.OK line alone", "300-*", "111-111-1111\r\n200-234-5678\r\n", "2002345678", true, 20, false},
      {"VTVR.OK with ; between words", "", "200-234-5678;secret;33\r\n", nullptr, true, 33, false},
      {"VTVR.OK remark after a blank", "", "200-234-* ; branch office\r\n", nullptr, true, 20, false},
      {"VTVR.OK words with blanks and a remark", "", "200-234-5678 , secret , 33 ; since 1993\r\n", nullptr, true,
       33, false},
      {"section remark after a blank", "200-234-5678 ;shop", nullptr, nullptr, true, 20, false},
      {"caller ID without dashes", "", "111-*\r\n", "0315 10:02 2002345678 JANE\r\n", true, 20, true},
      {"caller ID with dashes", "", nullptr, "x\r\nCALL 200-234-5678\r\n", true, 20, true},
      {"caller ID without the number", "", nullptr, "2002345679\r\n200-234-5679\r\n", false, 20, true},
      // Digits run on past the caller's ten (a number run into a time
      // stamp, another longer number): some other line called.
      {"caller ID digits run on", "", nullptr, "20023456781\r\n", false, 20, true},
      {"caller ID digits run on, dashed", "", nullptr, "CALL 200-234-56781\r\n", false, 20, true},
      {"caller ID digits before", "", nullptr, "32002345678\r\n5200-234-5678\r\n", false, 20, true},
      {"caller ID with the long-distance 1", "", nullptr, "CALL 1-200-234-5678 10:02\r\n", true, 20, true},
      {"caller ID number past column 80", "", nullptr,
       "..........................................................................."
       "...... 2002345678\r\n",
       false, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoadIni(std::string("[PreValidated]\n") + c.section + "\n");
    if (c.okFile) {
      env.WriteFile("VTVR.OK", c.okFile);
    } else if (env.FileExists("VTVR.OK")) {
      env.realFs.Remove("VTVR.OK");
    }
    ctx.config.CallerIdFile = "";
    if (c.callerId) {
      env.WriteFile("CID.TXT", c.callerId);
      ctx.config.CallerIdFile = "CID.TXT";
    }
    ctx.config.ValidatedSecurity = 20;
    ctx.state.LastOutcome = 0;
    OpenConsole(0);
    EXPECT_EQ(IsPreValidated(ctx), c.pre);
    EXPECT_EQ(ctx.config.ValidatedSecurity, c.level);
    EXPECT_EQ(ScreenHas("Scanning Caller ID file"), c.callerIdRead);
    if (c.callerIdRead) {
      EXPECT_EQ(ctx.state.LastOutcome, c.pre ? 28 : 0);
      EXPECT_EQ(ScreenHas("[number not found]"), !c.pre);
    }
  }
}

// A configured name without a file behind it must not even show the scanning heading.
TEST_F(PhoneListsTest, CallerIdFileNamedButMissingIsNotRead) {
  OpenConsole(0);
  ctx.config.CallerIdFile = "NOFILE.TXT";
  EXPECT_FALSE(IsPreValidated(ctx));
  EXPECT_FALSE(ScreenHas("Caller ID"));
}

TEST_F(PhoneListsTest, DoNotValidate) {
  struct Case {
    const char* section;
    const char* badFile;
    bool hit;
  };
  // The second row matches only through its second pattern, where each "?" stands for one digit:
  // 200-2?4-5?78 covers 200-234-5678. The fourth row misses by the last digit alone.
  const Case cases[] = {
      {"200-234-*", nullptr, true},
      {"999-999-9999\n200-2?4-5?78", nullptr, true},
      {"", "111-111-1111\r\n200-234-5678 called the sysop names\r\n", true},
      {"300-*", "200-234-5679\r\n", false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    LoadIni(std::string("[DoNotValidate]\n") + c.section + "\n");
    // The file of an earlier row is removed, since section and file are both searched and either
    // can refuse.
    if (c.badFile) env.WriteFile("VTVR.BAD", c.badFile);
    else if (env.FileExists("VTVR.BAD")) env.realFs.Remove("VTVR.BAD");
    OpenConsole(0);
    EXPECT_EQ(IsDoNotValidate(ctx), c.hit);
  }
}

// A list entry names a line in the host's form; the number in another
// spelling of that line is blocked too, the patterns staying text patterns.
TEST_F(PhoneListsTest, DoNotValidateMatchesTheLineInTheHostsForm) {
  ctx.config.LocalAreaCode = "200";
  struct Case {
    const char* number;
    const char* section;
    bool hit;
  } cases[] = {
      {"1-200-234-5678", "200-234-5678", true},
      {"234-5678", "200-234-5678", true},
      {"(200) 234.5678", "200-234-*", true},
      {"234-5678", "234-5678", true},  // the spelling itself, as ever
      {"234-5679", "200-234-5678", false},
      {"1-300-234-5678", "200-234-5678", false},
  };
  env.realFs.Remove("VTVR.BAD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Both numbers must change, because a refusal looks at either. With HostPhoneNumber left at
    // 200-234-5678, the two rows expecting no hit would be refused for the host's number.
    ctx.door.PhoneNumber = ctx.door.HostPhoneNumber = c.number;
    LoadIni(std::string("[DoNotValidate]\n") + c.section + "\n");
    OpenConsole(0);
    EXPECT_EQ(IsDoNotValidate(ctx), c.hit);
    // Empties the section before the same entry is tried in VTVR.BAD; a hit in the section would
    // otherwise mask a miss in the file.
    LoadIni("");
    env.WriteFile("VTVR.BAD", std::string(c.section) + "\r\n");
    EXPECT_EQ(IsDoNotValidate(ctx), c.hit);
    env.realFs.Remove("VTVR.BAD");
  }
}

TEST_F(PhoneListsTest, UserFileScanSkipsTheCallerDeletedAndLowRecords) {
  // The record under test is the second of three; the caller is the first
  // (0-based record 0) unless a case says otherwise.
  struct Case {
    const char* what;
    test::UserFields user;
    bool duplicate;
    std::int32_t recordNo = 0;
  };
  const Case cases[] = {
      {"caller's own record", {"Jane Caller", kCaller, 50, 0}, false, 1},
      // The record number is the account: the caller's own record under
      // another spelling of the name is no duplicate, and a second account
      // of the same name with the first one's validated number is one (the
      // duplicate check is what keeps one number to one account).
      {"caller's own record under another name", {"Jane", kCaller, 50, 0}, false, 1},
      {"another account of the same name", {"Jane Caller", kCaller, 20, 0}, true, 2},
      {"level below validated", {"Bob Other", kCaller, 19, 0}, false},
      {"negative level", {"Bob Other", kCaller, -20, 0}, false},
      {"deleted", {"Bob Other", kCaller, 50, 1}, false},
      {"other number", {"Bob Other", "200-234-5679", 50, 0}, false},
      {"another validated user", {"Bob Other", kCaller, 20, 0}, true},
      // Without a record number (DORINFO) the name tells the caller's own.
      {"no record: the caller's name", {"Jane Caller", kCaller, 50, 0}, false, -1},
      {"no record: name differs only in case", {"JANE CALLER", kCaller, 20, 0}, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.door.UserRecordNo = c.recordNo;
    WriteUsers({{"Ann First", "300-000-0000", 99, 0}, c.user, {"Zed Last", "400-000-0000", 99, 0}});
    OpenConsole(0);
    EXPECT_EQ(IsDuplicateNumber(ctx), c.duplicate);
    EXPECT_EQ(ctx.state.LastOutcome, 18);
    EXPECT_TRUE(ScreenHas("[ Scanning VTUSERS.DAT ]"));
    EXPECT_EQ(ScreenHas("\u25A0 Found phonenumber 200-234-5678\n"), c.duplicate);
  }
}

TEST_F(PhoneListsTest, UserFileNumbersAreComparedByTheLineTheyReach) {
  // The host may keep a number in another spelling, or a longer one, in a
  // record; what counts is the digits a dial string takes.
  struct Case {
    const char* recordPhone;
    const char* callerPhone;
    bool duplicate;
  };
  // In 200-234-56789 the eleventh digit is ignored, as the number does not begin with 1, leaving
  // 2002345678. In 1-200-234-56 only nine digits follow each other, too few for the 1 to be a
  // prefix, so its key 120023456 differs from 2002345678.
  const Case cases[] = {
      {"200-234-56789", "200-234-5678", true},
      {"200-234-5678", "200.234.5678 x1", true},
      {"1-200-234-5678", "200-234-5678", true},
      {"1-200-234-5678", "1-200-234-5678", true},
      {"1-200-234-5678", "1-200-234-56", false},
      {"200-234-5679", "200-234-5678", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordPhone);
    // The phone is left empty here and written in place below: a length byte at kPhoneOffset, then
    // the characters, which is the layout PhoneKey::MatchesField reads.
    auto other = test::UserRecordBytes({"Bob Other", "", 50, 0}, 2);
    const std::string phone = c.recordPhone;
    other[UserRecord::kPhoneOffset] = static_cast<std::uint8_t>(phone.size());
    std::copy(phone.begin(), phone.end(), other.begin() + UserRecord::kPhoneOffset + 1);
    env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"Ann First", "300-000-0000", 99, 0}}) +
                                          std::string(other.begin(), other.end()));
    ctx.door.PhoneNumber = ctx.door.HostPhoneNumber = c.callerPhone;
    OpenConsole(0);
    EXPECT_EQ(IsDuplicateNumber(ctx), c.duplicate);
    // The message shows the number as the record spells it, not as the caller does.
    EXPECT_EQ(ScreenHas(std::string("\u25A0 Found phonenumber ") + c.recordPhone + "\n"), c.duplicate);
  }
}

TEST_F(PhoneListsTest, AllowedDuplicatesWinOverEverySource) {
  WriteUsers({{"Bob Other", kCaller, 50, 0}});
  env.WriteFile("VTVR.VAL", "200-234-5678 Bob Other\r\n");
  // The entry is binary, so its size is passed instead of relying on a terminating zero. The
  // temporary lives until the end of the statement, by which time the string has copied its bytes.
  env.WriteFile("VTVR.IDX", std::string(reinterpret_cast<const char*>(EncodeIndexEntry(kCaller).data()),
                                        kIndexEntrySize));
  OpenConsole(0);
  // With duplicates allowed altogether, the answer is false before any of the three sources is
  // opened, though each of them holds the number.
  ctx.config.AllowDuplicates = true;
  ForbidOpening({"VTVR.VAL", "VTVR.IDX", "VTUSERS"});
  EXPECT_FALSE(IsDuplicateNumber(ctx));
  EXPECT_EQ(env.fs.Injected(), 0);

  ctx.config.AllowDuplicates = false;
  // An [AllowDuplicate] match must come ahead of the index as well as ahead of the log and user
  // file, hence both settings. The match is on the section's second line and is reported as 9.
  for (bool useIndex : {false, true}) {
    ctx.config.UseIndex = useIndex;
    ctx.config.ScanValidatedLog = true;
    LoadIni("[AllowDuplicate]\n300-111-2222\n200-234-5678 the family line\n");
    EXPECT_FALSE(IsDuplicateNumber(ctx));
    EXPECT_EQ(ctx.state.LastOutcome, 9);
    EXPECT_EQ(env.fs.Injected(), 0);
  }
}

TEST_F(PhoneListsTest, WithTheIndexNeitherTheLogNorTheUserFileIsOpened) {
  WriteUsers({{"Bob Other", kCaller, 50, 0}});
  env.WriteFile("VTVR.VAL", "200-234-5678 Bob Other\r\n");
  // The index holds only another number, while the log and the user file both hold the caller's.
  // The expected answer is false, so a miss in the index is final.
  auto other = EncodeIndexEntry("300-111-2222");
  env.WriteFile("VTVR.IDX", std::string(reinterpret_cast<const char*>(other.data()), other.size()));
  ctx.config.UseIndex = true;
  ctx.config.ScanValidatedLog = true;
  OpenConsole(0);
  ForbidOpening({"VTVR.VAL", "VTUSERS"});
  EXPECT_FALSE(IsDuplicateNumber(ctx));
  EXPECT_EQ(env.fs.Injected(), 0);
  // 18 is reported although the user file itself stayed closed.
  EXPECT_EQ(ctx.state.LastOutcome, 18);
}

// A validation of this caller that was cut short may have left the
// caller's own number in the index: that entry must not lock the caller out,
// and nothing else may pass for it.
TEST_F(PhoneListsTest, AnIndexEntryIsTheCallersOwnOnlyWhenNothingElseHoldsTheNumber) {
  // The caller is record 1 (0-based 0) unless a case says otherwise.
  const std::string own = "200-234-5678 at 10:00:00 on 01-02-24 : Jane Caller #1\r\n";
  const std::string bobs = "200.234.5678 at 11:00:00 on 01-02-24 : Bob Other #2\r\n";
  struct Case {
    const char* what;
    std::string log;                  // VTVR.VAL after its headings
    std::vector<test::UserFields> users;
    bool duplicate;
    std::int32_t recordNo = 0;
  } cases[] = {
      {"the caller's own cut-short validation", own, {{"Jane Caller", kCaller, 10, 0}}, false},
      // The same BBS user under another drop-file type, with the alias in
      // place of the real name: the user number is the account.
      {"the caller's own, under the alias", "200-234-5678 at 10:00:00 on 01-02-24 : Jane #1\r\n", {}, false},
      {"nothing tells whose entry it is", "", {{"Jane Caller", kCaller, 10, 0}}, true},
      {"another caller in the log too", own + bobs, {}, true},
      {"a line of unknown shape", own + "200-234-5678 Bob\r\n", {}, true},
      {"another validated user in the user file", own,
       {{"Jane Caller", kCaller, 10, 0}, {"Bob Other", "200.234.5678", 50, 0}}, true},
      {"another user below the validated level", own, {{"Bob Other", kCaller, 10, 0}}, false},
      // The name alone proves nothing: another account of the same name, a
      // line without a record (written before records were), a caller whose
      // door file names no record.
      {"another account of the same name", own, {}, true, 6},
      {"a line without a record number", "200-234-5678 at 10:00:00 on 01-02-24 : Jane Caller\r\n", {}, true},
      {"no record known for the caller", "200-234-5678 at 10:00:00 on 01-02-24 : Jane Caller #-\r\n", {}, true,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.door.UserRecordNo = c.recordNo;
    env.WriteFile("VTVR.VAL", "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n" + c.log);
    WriteUsers(c.users);
    env.WriteFile("VTVR.IDX", std::string(reinterpret_cast<const char*>(EncodeIndexEntry(kCaller).data()),
                                          kIndexEntrySize));
    ctx.config.UseIndex = true;
    OpenConsole(0);
    EXPECT_EQ(IsDuplicateNumber(ctx), c.duplicate);
    EXPECT_EQ(IsDuplicateAtGrant(ctx, 0), c.duplicate);
    GrantCheck check = PrepareGrantCheck(ctx, 0);
    EXPECT_EQ(IsDuplicateAtGrant(ctx, check), c.duplicate);
  }
}

std::string IndexEntryText(std::string_view number) {
  const IndexEntryBytes e = EncodeIndexEntry(number);
  return std::string(reinterpret_cast<const char*>(e.data()), e.size());
}

// Under the index lock the grant reads only what other nodes appended since
// its full judgement before the lock: another node's grant of the number
// during the call-back is caught, while the files' older parts are not read
// again (a change there, which no node makes, goes unseen).
TEST_F(PhoneListsTest, UnderTheLockTheGrantReadsOnlyWhatOtherNodesAppended) {
  const std::string headings = "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n";
  std::vector<std::string> numbers;
  std::string log = headings;
  std::string index;
  for (int i = 0; i < 10000; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "300-%03d-%04d", 200 + i / 100, i);
    numbers.emplace_back(number);
    log += numbers.back() + " at 09:00:00 on 01-01-24 : Caller " + std::to_string(i) + " #" + std::to_string(i + 9) + "\r\n";
    index += IndexEntryText(number);
  }
  const std::string twin = "200-234-5678 at 10:00:00 on 01-02-24 : Doug Twin #7\r\n";
  struct Mode {
    const char* what;
    bool useIndex;
    bool noUserFile;
  } modes[] = {{"the index", true, false}, {"VTVR.VAL as the list", false, true}, {"the user file", false, false}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    env.WriteFile("VTVR.VAL", log);
    env.WriteFile("VTVR.IDX", index);
    WriteUsers({});
    ctx.config.UseIndex = mode.useIndex;
    ctx.host.NoUserFile = mode.noUserFile;
    OpenConsole(0);
    const std::int64_t from = ValidatedLogSize(ctx);
    GrantCheck quiet = PrepareGrantCheck(ctx, from);
    GrantCheck raced = PrepareGrantCheck(ctx, from);

    std::string pokedLog = log;
    pokedLog.replace(pokedLog.find(numbers[5000]), 12, kCaller);
    std::string pokedIndex = index;
    pokedIndex.replace(5000 * kIndexEntrySize, kIndexEntrySize, IndexEntryText(kCaller));
    env.WriteFile("VTVR.VAL", pokedLog);
    env.WriteFile("VTVR.IDX", pokedIndex);
    EXPECT_FALSE(IsDuplicateAtGrant(ctx, quiet));

    env.WriteFile("VTVR.VAL", pokedLog + twin);
    env.WriteFile("VTVR.IDX", pokedIndex + IndexEntryText(kCaller));
    EXPECT_TRUE(IsDuplicateAtGrant(ctx, raced));
    // Rotated meanwhile (begins otherwise): read whole.
    env.WriteFile("VTVR.VAL", twin);
    env.WriteFile("VTVR.IDX", IndexEntryText(kCaller));
    EXPECT_TRUE(IsDuplicateAtGrant(ctx, quiet));
  }
}

// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
long StatusKb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// VTVR.VAL streams: the other holder's line behind two million others is
// found, and the door's memory does not grow with the log (read whole, the
// log alone would take 110 MB).
TEST_F(PhoneListsTest, AValidatedLogOfMillionsOfLinesStreams) {
  std::string block;
  for (int i = 0; i < 20000; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "300-%03d-%04d at 09:00:00 on 01-01-24 : Caller %d #%d\r\n", 200 + i / 100, i, i, i + 9);
    block += line;
  }
  {
    std::ofstream out(env.Path("VTVR.VAL"), std::ios::binary);
    out << "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n";
    for (int n = 0; n < 100; ++n) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out << "2002345678 at 10:00:00 on 01-02-24 : Doug Twin #7\r\n";
  }
  ctx.host.NoUserFile = true;
  OpenConsole(0);
  const long before = StatusKb("VmRSS");
  // The peak is counted from here where the kernel allows (5: reset it).
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
  const long base = reset ? before : StatusKb("VmHWM");
  EXPECT_TRUE(IsDuplicateNumber(ctx));
  EXPECT_LT(StatusKb("VmHWM") - base, 16 * 1024);
  std::filesystem::remove(env.Path("VTVR.VAL"));
}

// Lines of VTVR.VAL no judged number is in are passed in bulk in the
// reader's buffer: an entry of the number counts in any spelling, at any
// place of a fill, with any line end, and not after a Ctrl-Z.
TEST_F(PhoneListsTest, AValidatedLogEntryCountsWhereverItStands) {
  ctx.host.NoUserFile = true;
  OpenConsole(0);
  const std::vector<std::string> entries = {"200-234-5678 at 10:00:00 on 01-02-24 : Doug Twin #7",
                                            "2002345678 at 10:00:00 on 01-02-24 : Doug Twin #7",
                                            "1-200-234-5678 at 10:00:00 on 01-02-24 : Doug Twin #7",
                                            "200-234-5678 01-02-24 Doug"};
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string filler;
    for (int i = 0; i < 74; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "300-2%02d-%04d at 09:00:00 on 01-01-24 : Caller %d #%d", i, i, i, i + 9);
      filler += line;
      filler += end;
    }
    for (const std::string& entry : entries) {
      for (std::size_t pad : {0u, 13u, 27u, 41u, 54u}) {
        for (bool full : {false, true}) {
          const std::string head = "VTVR Phone Number Log File" + std::string(pad, '.') + end + (full ? filler : "");
          env.WriteFile("VTVR.VAL", head + entry + end + filler);
          EXPECT_TRUE(IsDuplicateNumber(ctx)) << entry << ", pad " << pad << ", full " << full;
          env.WriteFile("VTVR.VAL", head + "300-299-0000 at\x1A" + end + entry + end + filler);
          EXPECT_FALSE(IsDuplicateNumber(ctx)) << entry << " after a Ctrl-Z, pad " << pad << ", full " << full;
        }
      }
    }
  }
}

TEST_F(PhoneListsTest, AtTheGrantEntriesOtherNodesAddedMeanwhileCount) {
  const std::string headings = "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n";
  const std::string old = "200-234-5678 at 09:00:00 on 01-01-24 : Old Owner\r\n";
  env.WriteFile("VTVR.VAL", headings + old);
  OpenConsole(0);
  // Neither the index nor the log is consulted: only the user file is.
  EXPECT_FALSE(IsDuplicateNumber(ctx));
  // Marks the end of the log as the validation begins. Old Owner's line lies before the mark and
  // does not count at the grant.
  const std::int64_t from = ValidatedLogSize(ctx);
  EXPECT_EQ(from, static_cast<std::int64_t>(headings.size() + old.size()));
  EXPECT_FALSE(IsDuplicateAtGrant(ctx, from));

  // Meanwhile the caller's own line (an earlier node of the same caller)
  // and then another caller's grant of the number.
  env.WriteFile("VTVR.VAL", headings + old + "200-234-5678 at 10:00:00 on 01-02-24 : Jane Caller #1\r\n");
  EXPECT_FALSE(IsDuplicateAtGrant(ctx, from));
  // Takes the place of the caller's own line beyond the mark. It is spelled without dashes, yet
  // has the key 2002345678 and another name, so it blocks the grant.
  env.WriteFile("VTVR.VAL", headings + old + "2002345678 at 10:00:01 on 01-02-24 : Doug Twin\r\n");
  EXPECT_TRUE(IsDuplicateAtGrant(ctx, from));
  // A log rotated meanwhile (shorter than it was) is read whole.
  env.WriteFile("VTVR.VAL", "200-234-5678 at 10:00:01 on 01-02-24 : Doug Twin\r\n");
  EXPECT_TRUE(IsDuplicateAtGrant(ctx, from));
}

TEST_F(PhoneListsTest, ValidatedLogHitEndsTheSearchBeforeTheUserFile) {
  env.WriteFile("VTVR.VAL", "VTVR 1.4c Phone Number Log File: VTVR.VAL\r\n200-234-5678 01-02-24 Bob\r\n");
  ctx.config.ScanValidatedLog = true;
  OpenConsole(0);
  ForbidOpening({"VTUSERS"});
  EXPECT_TRUE(IsDuplicateNumber(ctx));
  EXPECT_EQ(ctx.state.LastOutcome, 17);
  EXPECT_EQ(env.fs.Injected(), 0);

  // Not in the log: the user file decides.
  env.fs.ClearFaults();
  env.WriteFile("VTVR.VAL", "300-111-2222 01-02-24 Bob\r\n");
  WriteUsers({{"Jane Caller", kCaller, 10, 0}, {"Bob Other", kCaller, 50, 0}});
  EXPECT_TRUE(IsDuplicateNumber(ctx));
  EXPECT_EQ(ctx.state.LastOutcome, 18);
}

TEST_F(PhoneListsTest, WithoutAUserFileTheValidatedLogIsTheList) {
  // UserFile=none: VTVR.VAL is searched whatever ScanValidatedLog says, and
  // the user file, there or not, is never opened.
  WriteUsers({{"Bob Other", kCaller, 50, 0}});
  ctx.host.NoUserFile = true;
  ctx.config.ScanValidatedLog = false;
  OpenConsole(0);
  ForbidOpening({"VTUSERS"});
  // There is no log yet, and the user file's duplicate at level 50 is ignored, so nothing is
  // found. The log search still reports 17.
  EXPECT_FALSE(IsDuplicateNumber(ctx));
  EXPECT_EQ(ctx.state.LastOutcome, 17);

  env.WriteFile("VTVR.VAL", "VTVR 1.4c Phone Number Log File: VTVR.VAL\r\n200-234-5678 01-02-24 Bob\r\n");
  EXPECT_TRUE(IsDuplicateNumber(ctx));
  EXPECT_EQ(env.fs.Injected(), 0);
}

TEST_F(PhoneListsTest, MissingUserFileMeansNoDuplicate) {
  OpenConsole(0);
  // The work directory exists but holds no user file, index or log, so no other user can have the
  // number.
  EXPECT_FALSE(IsDuplicateNumber(ctx));
}

// Every take of a record counts, the one that finds the end of the file too.
TEST_F(PhoneListsTest, UserFileScanProgressSteps) {
  struct Case {
    int records;
    bool lastIsDuplicate;
    const char* progress;  // what the caller gets between the two texts
  };
  // A dot and a new figure come at every 20th take, the figure being takes * 100 / records. With
  // 19 records the 20th take finds the end: 2000 / 19 gives 105. With 39 records, take 20 gives 51
  // and take 40, again the end, gives 102. When record 39 is the duplicate, the scan stops at take
  // 39 and the second figure never appears.
  const Case cases[] = {
      {18, false, ""},
      {19, false, ".\r(105%) Scanning"},
      {20, false, ".\r(100%) Scanning"},
      {20, true, ".\r(100%) Scanning"},
      {39, false, ".\r( 51%) Scanning.\r(102%) Scanning"},
      {39, true, ".\r( 51%) Scanning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + (c.lastIsDuplicate ? " with duplicate" : ""));
    std::vector<test::UserFields> users(static_cast<std::size_t>(c.records),
                                      test::UserFields{"Some User", "300-555-0000", 50, 0});
    if (c.lastIsDuplicate) users.back() = {"Bob Other", kCaller, 50, 0};
    WriteUsers(users);
    OpenConsole(2400);
    EXPECT_EQ(IsDuplicateNumber(ctx), c.lastIsDuplicate);
    const std::string expected = std::string("(   %) Scanning") + c.progress + "\r(100%) Scanning\r\n";
    const std::string out = env.port().TakeOutput();
    // Only the beginning is compared, so output after the closing progress line is left open.
    EXPECT_EQ(out.substr(0, expected.size()), expected);
  }
}

TEST_F(PhoneListsTest, LargeUserFileScanSendsProgressDotsToARemoteCaller) {
  constexpr int kRecords = 100000;
  std::vector<test::UserFields> users(kRecords - 1, test::UserFields{"Some User", "300-555-0000", 50, 0});
  // The duplicate is the very last record, so the scan has to take all 100000 before it can stop.
  users.push_back({"Bob Other", kCaller, 50, 0});
  WriteUsers(users);
  OpenConsole(2400);
  EXPECT_TRUE(IsDuplicateNumber(ctx));
  std::string out = env.port().TakeOutput();
  // One dot per 20 takes gives 5000, although the figure is rewritten only 101 times.
  EXPECT_EQ(std::count(out.begin(), out.end(), '.'), kRecords / 20);
  EXPECT_EQ(out.find("(   %) Scanning"), 0u);
  // One rewrite of the line per figure, not one per 20 records.
  // Figures 0 to 100, the closing line and its line end.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 101 + 1 + 1);
  EXPECT_NE(out.find("\r( 50%) Scanning"), std::string::npos);
  EXPECT_NE(out.find("\r(100%) Scanning\r\n"), std::string::npos);
  EXPECT_TRUE(ScreenHas("\u25A0 Found phonenumber 200-234-5678\n"));

  // A local session gets no dots.
  OpenConsole(0);
  // Without the duplicate the scan runs to the end of the file, and still nothing may reach the
  // port.
  users.back().phone = "300-555-0000";
  WriteUsers(users);
  EXPECT_FALSE(IsDuplicateNumber(ctx));
  EXPECT_EQ(env.port().TakeOutput(), "");
}

}  // namespace
}  // namespace vtvr
