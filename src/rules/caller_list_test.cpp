#include "rules/caller_list.h"

#include "platform/clock.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// 15 March 2024, a date well inside the day-number range.
DateTime Today() {
  DateTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 15;
  t.hour = 10;
  return t;
}

class CallerListTest : public ::testing::Test {
 protected:
  CallerListTest() : ctx(env.env()) {
    env.clock.Set(Today());
    today = DayNumber(Today());
    ctx.door.UserName = "Jane Caller";
    ctx.door.UserRecordNo = -1;  // a door file naming no record: the entry is the plain name
    ctx.door.PhoneNumber = "200-234-5678";
  }

  static CallerListRecord Record(std::string name, std::int32_t date, std::uint8_t attempts = 1) {
    CallerListRecord r;
    r.Name = name;
    r.Phone = "300-555-" + std::to_string(1000 + attempts);
    r.WaitString = "ogin:";
    r.HelpFile = "HELP" + std::to_string(attempts);
    r.TerminalName = "Term " + name;
    r.Date = date;
    r.Attempts = attempts;
    return r;
  }

  void WriteList(const std::vector<CallerListRecord>& records) {
    std::string bytes;
    for (const auto& r : records) {
      auto b = EncodeCallerListRecord(r);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    env.WriteFile(std::string(kCallerListFileName), bytes);
  }

  std::vector<CallerListRecord> ReadList() {
    std::string bytes = env.ReadFile(std::string(kCallerListFileName));
    EXPECT_EQ(bytes.size() % kCallerListEntrySize, 0u);
    std::vector<CallerListRecord> out;
    for (std::size_t off = 0; off + kCallerListEntrySize <= bytes.size(); off += kCallerListEntrySize) {
      CallerListBytes b{};
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(bytes[off + i]);
      out.push_back(DecodeCallerListRecord(b));
    }
    return out;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& r : ReadList()) names.push_back(r.Name.str());
    return names;
  }

  TestEnv env;
  SessionContext ctx;
  std::int32_t today = 0;
  CallBackEntry entry;
};

TEST_F(CallerListTest, EntryLayoutIsFieldByFieldWithZeroedSlack) {
  CallerListRecord r;
  r.Name = "Al";
  r.Phone = "200-234-5678";
  r.WaitString = "W";
  r.HelpFile = "HF";
  r.TerminalName = "Unknown";
  r.Date = 0x01020304;
  r.Attempts = 7;
  CallerListBytes b = EncodeCallerListRecord(r);

  std::vector<unsigned char> expected(kCallerListEntrySize, 0);
  auto put = [&](std::size_t off, std::string_view s) {
    expected[off] = static_cast<unsigned char>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) expected[off + 1 + i] = static_cast<unsigned char>(s[i]);
  };
  put(0, "Al");
  put(31, "200-234-5678");
  put(46, "W");
  put(77, "HF");
  put(108, "Unknown");
  expected[139] = 0x04;
  expected[140] = 0x03;
  expected[141] = 0x02;
  expected[142] = 0x01;
  expected[143] = 7;
  EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.end()), expected);

  CallerListRecord back = DecodeCallerListRecord(b);
  EXPECT_EQ(back.Name, "Al");
  EXPECT_EQ(back.Phone, "200-234-5678");
  EXPECT_EQ(back.TerminalName, "Unknown");
  EXPECT_EQ(back.Date, 0x01020304);
  EXPECT_EQ(back.Attempts, 7);

  // A negative day number survives; a length byte beyond a field is cut.
  r.Date = -5;
  b = EncodeCallerListRecord(r);
  b[31] = 200;
  back = DecodeCallerListRecord(b);
  EXPECT_EQ(back.Date, -5);
  EXPECT_EQ(back.Phone.size(), 14u);
}

TEST_F(CallerListTest, SaveAppendsAndLoadRestoresIntoTheNextSession) {
  WriteList({Record("Other One", today)});
  entry.WaitString = "Name?";
  entry.HelpFile = "QUORUM";
  entry.TerminalName = "Unknown";
  entry.Attempts = 2;
  SaveCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, 1);

  auto list = ReadList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Other One");
  EXPECT_EQ(list[1].Name, "Jane Caller");
  EXPECT_EQ(list[1].Phone, "200-234-5678");
  EXPECT_EQ(list[1].TerminalName, "Unknown");
  EXPECT_EQ(list[1].Date, today);
  EXPECT_EQ(list[1].Attempts, 2);

  // Next session: the caller's number in the host changed meanwhile.
  for (bool allowChange : {true, false}) {
    SessionContext next(env.env());
    next.door.UserName = "Jane Caller";
    next.door.UserRecordNo = -1;
    next.door.PhoneNumber = "200-999-0000";
    next.config.AllowPhoneChange = allowChange;
    CallBackEntry loaded;
    loaded.TerminalName = "Local";
    LoadCallerListEntry(next, loaded);
    EXPECT_EQ(loaded.ListPosition, 1);
    EXPECT_EQ(loaded.WaitString, "Name?");
    EXPECT_EQ(loaded.HelpFile, "QUORUM");
    EXPECT_EQ(loaded.TerminalName, "Unknown");
    EXPECT_EQ(loaded.Attempts, 2);
    EXPECT_EQ(next.door.PhoneNumber, allowChange ? "200-234-5678" : "200-999-0000");
  }
}

TEST_F(CallerListTest, OnlyAWholeNumberFromTheListReplacesTheHostsNumber) {
  struct Case {
    const char* phone;  // what the caller's entry holds
    const char* after;  // the number in effect after the load
  } cases[] = {
      {"200-555-1212", "200-555-1212"},
      {"22222222222222", "200-234-5678"},
      {"200-555-121", "200-234-5678"},
      {"200-555-12a2", "200-234-5678"},
      {"", "200-234-5678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    CallerListRecord r = Record("Jane Caller", today);
    r.Phone = c.phone;
    WriteList({r});
    ctx.door.PhoneNumber = "200-234-5678";
    ctx.config.AllowPhoneChange = true;
    CallBackEntry loaded;
    LoadCallerListEntry(ctx, loaded);
    EXPECT_EQ(loaded.ListPosition, 0);  // the rest of the entry is still taken
    EXPECT_EQ(ctx.door.PhoneNumber, c.after);
  }
}

// Entries are told by the name alone, and on hosts whose door file gives
// the real name two accounts may share one: the second account is shown the
// number the first typed, takes its attempts (MaxAttempts then shuts the
// first out of call-backs) and writes its own into the first's entry.
// Disabled: the entry has no room for the record number beside a name of
// 30 characters; see the third attack's notes.
TEST_F(CallerListTest, AnotherAccountOfTheSameNameGetsNoEntry) {
  ctx.door.UserRecordNo = 1;  // record 2 saves its entry
  ctx.config.AllowPhoneChange = true;
  ctx.door.PhoneNumber = "200-236-7777";
  entry.Attempts = 3;
  SaveCallerListEntry(ctx, entry);

  SessionContext other(env.env());  // record 7, the same name
  other.door.UserName = "Jane Caller";
  other.door.UserRecordNo = 6;
  other.door.PhoneNumber = "300-555-1212";
  other.config.AllowPhoneChange = true;
  CallBackEntry loaded;
  LoadCallerListEntry(other, loaded);
  EXPECT_EQ(other.door.PhoneNumber, "300-555-1212");
  EXPECT_EQ(loaded.Attempts, 0);
  EXPECT_EQ(loaded.ListPosition, -1);

  // Nor does a door file naming no record; the account itself does.
  other.door.UserRecordNo = -1;
  LoadCallerListEntry(other, loaded);
  EXPECT_EQ(loaded.ListPosition, -1);
  CallBackEntry own;
  ctx.door.PhoneNumber = "200-234-5678";
  LoadCallerListEntry(ctx, own);
  EXPECT_EQ(own.ListPosition, 0);
  EXPECT_EQ(own.Attempts, 3);
  EXPECT_EQ(ctx.door.PhoneNumber, "200-236-7777");
}

// VTVR.LST as an earlier door wrote it: the caller's entry under the name
// alone, between two other callers' entries.
class OldFormCallerListTest : public CallerListTest {
 protected:
  OldFormCallerListTest() {
    ctx.door.UserRecordNo = 1;  // record 2: the field is "Jane Caller #2"
    CallerListRecord old = Record("Jane Caller", today - 2, 9);
    old.TerminalName = "Tamix";
    WriteList({Record("Ann Other", today), old, Record("Bob Other #4", today)});
  }
};

TEST_F(OldFormCallerListTest, TheFirstCallerOfTheNameTakesTheEntry) {
  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, 1);
  EXPECT_EQ(entry.Attempts, 9);
  EXPECT_EQ(entry.TerminalName, "Tamix");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Other", "Jane Caller #2", "Bob Other #4"}));

  // A second account of the name finds nothing of it afterwards.
  SessionContext other(env.env());
  other.door.UserName = "Jane Caller";
  other.door.UserRecordNo = 6;
  CallBackEntry second;
  LoadCallerListEntry(other, second);
  EXPECT_EQ(second.ListPosition, -1);
  EXPECT_EQ(second.Attempts, 0);
}

TEST_F(OldFormCallerListTest, AttemptsAreCarriedOnInTheOneEntry) {
  LoadCallerListEntry(ctx, entry);
  entry.Attempts = static_cast<std::uint8_t>(entry.Attempts + 2);  // two dial cycles
  SaveCallerListEntry(ctx, entry);
  const std::vector<CallerListRecord> list = ReadList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Name, "Jane Caller #2");
  EXPECT_EQ(list[1].Attempts, 11);
}

TEST_F(OldFormCallerListTest, PurgeAfterTheValidationRemovesIt) {
  PurgeCallerList(ctx, entry);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Other", "Bob Other #4"}));
}

TEST_F(OldFormCallerListTest, BothFormsFoldIntoOneKeepingTheHigherCount) {
  // An entry saved under the record since, with fewer attempts than the old
  // one: the caller never gets more tries than the old entry left.
  WriteList({Record("Jane Caller #2", today, 2), Record("Ann Other", today), Record("Jane Caller", today - 5, 9)});
  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.Attempts, 9);
  EXPECT_EQ(entry.HelpFile, "HELP2");  // the newer entry's texts
  EXPECT_EQ(Names(), (std::vector<std::string>{"Jane Caller #2", "Ann Other"}));

  // The old entry last and the own entry last: the move keeps the position.
  WriteList({Record("Jane Caller", today - 5, 9), Record("Jane Caller #2", today, 2)});
  CallBackEntry again;
  LoadCallerListEntry(ctx, again);
  EXPECT_EQ(again.ListPosition, 0);
  EXPECT_EQ(again.Attempts, 9);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Jane Caller #2"}));
}

TEST_F(OldFormCallerListTest, ANameThatReadsAsAHolderTakesNothing) {
  // "Bob Other #4" may be record 4's own entry: a caller who calls himself
  // so (record 9) does not take it.
  ctx.door.UserName = "Bob Other #4";
  ctx.door.UserRecordNo = 8;
  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann Other", "Jane Caller", "Bob Other #4"}));
}

// One BBS user under two drop-file types (the alias in DOOR32.SYS, the real
// name in DOOR.SYS) is one caller: the user number finds the entry, so the
// attempts are counted once and the purge takes it.
TEST_F(CallerListTest, TheUserNumberFindsTheEntryUnderTheOtherName) {
  ctx.door.UserRecordNo = 1;
  entry.Attempts = 2;
  SaveCallerListEntry(ctx, entry);

  SessionContext alias(env.env());
  alias.door.UserName = "Jane";
  alias.door.UserRecordNo = 1;
  CallBackEntry loaded;
  LoadCallerListEntry(alias, loaded);
  EXPECT_EQ(loaded.ListPosition, 0);
  EXPECT_EQ(loaded.Attempts, 2);
  ++loaded.Attempts;
  SaveCallerListEntry(alias, loaded);
  ASSERT_EQ(ReadList().size(), 1u);  // overwritten, not added
  EXPECT_EQ(ReadList()[0].Attempts, 3);
  PurgeCallerList(alias, loaded);
  EXPECT_TRUE(ReadList().empty());
}

TEST(CallerListNameTest, KeepsTheRecordWithinTheField) {
  const std::string thirty(30, 'N');
  struct Case {
    std::string name;
    std::int32_t recordNo;
    std::string field;
  } cases[] = {
      {"Jane Caller", 1, "Jane Caller #2"},
      {"Jane Caller", -1, "Jane Caller"},
      {"Eve #7", -1, "Eve #7 #-"},  // never reads as record 7 "Eve"
      {thirty, 41, std::string(26, 'N') + " #42"},
      {thirty.substr(0, 26) + " #7", -1, thirty.substr(0, 26) + "  #-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallerListName(c.name, c.recordNo), c.field);
  }
}

TEST_F(CallerListTest, LoadWithoutEntryLeavesTheCallBackEntryAlone) {
  WriteList({Record("Other One", today), Record("jane caller", today)});  // name must match exactly
  entry.TerminalName = "Unknown";
  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, -1);
  EXPECT_EQ(entry.TerminalName, "Unknown");
  EXPECT_EQ(entry.Attempts, 0);
  EXPECT_EQ(ctx.door.PhoneNumber, "200-234-5678");
}

TEST_F(CallerListTest, MissingListIsCreatedEmpty) {
  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, -1);
  EXPECT_TRUE(env.FileExists(std::string(kCallerListFileName)));
  EXPECT_EQ(env.ReadFile(std::string(kCallerListFileName)), "");
}

TEST_F(CallerListTest, SaveOverwritesTheCallersOwnEntryInPlace) {
  WriteList({Record("A", today), Record("Jane Caller", today - 3, 1), Record("B", today)});
  LoadCallerListEntry(ctx, entry);
  ASSERT_EQ(entry.ListPosition, 1);
  entry.Attempts = 4;
  SaveCallerListEntry(ctx, entry);
  auto list = ReadList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Name, "Jane Caller");
  EXPECT_EQ(list[1].Attempts, 4);
  EXPECT_EQ(list[1].Date, today);
  EXPECT_EQ(list[0].Name, "A");
  EXPECT_EQ(list[2].Name, "B");
}

// Another node's purge moved entries after this caller's entry was loaded.
TEST_F(CallerListTest, SaveNeverOverwritesAnotherCallersEntry) {
  struct Case {
    const char* what;
    std::vector<CallerListRecord> listNow;
    std::int32_t position;
    std::vector<std::string> namesAfter;
    std::int32_t positionAfter;
  };
  const Case cases[] = {
      {"own entry moved down", {Record("B", today), Record("Jane Caller", today)}, 2, {"B", "Jane Caller"}, 1},
      {"other entry moved into place",
       {Record("A", today), Record("C", today), Record("Jane Caller", today)},
       1,
       {"A", "C", "Jane Caller"},
       2},
      {"own entry purged", {Record("A", today), Record("C", today)}, 1, {"A", "C", "Jane Caller"}, 2},
      {"list emptied", {}, 0, {"Jane Caller"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteList(c.listNow);
    entry.ListPosition = c.position;
    entry.Attempts = 9;
    SaveCallerListEntry(ctx, entry);
    EXPECT_EQ(Names(), c.namesAfter);
    EXPECT_EQ(entry.ListPosition, c.positionAfter);
    auto list = ReadList();
    for (const auto& r : list) {
      EXPECT_EQ(r.Attempts == 9, r.Name == "Jane Caller") << r.Name.str();
    }
  }
}

TEST_F(CallerListTest, PurgeRemovesTheCallerAndEntriesOlderThan30DaysInOnePass) {
  WriteList({
      Record("Old 31", today - 31),
      Record("Jane Caller", today - 2),
      Record("Kept 30", today - 30),
      Record("Old 40", today - 40),
      Record("Kept today", today),
      Record("Old 400", today - 400),  // last entry qualifies too
  });
  entry.ListPosition = 1;
  PurgeCallerList(ctx, entry);
  auto names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Kept 30", "Kept today"}));
  EXPECT_EQ(entry.ListPosition, -1);
  // Kept entries are intact.
  for (const auto& r : ReadList()) {
    EXPECT_EQ(r.TerminalName.str(), "Term " + r.Name.str());
  }
}

// A list of a thousand entries is read a window at a time: the entry in
// the third window is found, and a purge whose moves cross windows (the
// last entries move into freed places of the first) keeps exactly the
// entries that stay, each intact.
TEST_F(CallerListTest, ListsLongerThanAReadAreLoadedAndPurgedWhole) {
  std::vector<CallerListRecord> records;
  std::vector<std::string> kept;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    const bool old = i % 40 == 0 || (i > 960 && i % 2 == 0);
    records.push_back(Record(name, old ? today - 31 - i % 5 : today - i % 30, static_cast<std::uint8_t>(i % 7)));
    if (!old) kept.push_back(name);
  }
  records[930] = Record("Jane Caller", today, 4);
  kept.erase(std::find(kept.begin(), kept.end(), "Caller 930"));
  WriteList(records);

  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, 930);
  EXPECT_EQ(entry.HelpFile.str(), "HELP4");

  PurgeCallerList(ctx, entry);
  auto names = Names();
  std::sort(names.begin(), names.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names, kept);
  for (const auto& r : ReadList()) EXPECT_EQ(r.TerminalName.str(), "Term " + r.Name.str());
}

// Among entries of every other record number, whatever digit they end in,
// the caller's record is found under another name, and an entry of the
// plain name further on is folded into it, in one pass over the list.
TEST_F(CallerListTest, TheRecordIsFoundAmongOtherRecordsAndThePlainNameFolded) {
  ctx.door.UserRecordNo = 56;  // "#57"
  std::vector<CallerListRecord> records;
  for (int i = 1; i <= 200; ++i) {
    if (i == 57) continue;
    records.push_back(Record("Other " + std::to_string(i) + " #" + std::to_string(i), today, 1));
  }
  records.insert(records.begin() + 150, Record("Jane Alias #57", today, 2));
  records.insert(records.begin() + 180, Record("Jane Caller", today, 5));
  WriteList(records);

  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, 150);
  EXPECT_EQ(entry.Attempts, 5);
  const auto names = Names();
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Jane Caller"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Jane Alias #57"), 1);
}

TEST_F(CallerListTest, PurgeOfAListWhereEverythingGoesLeavesItEmpty) {
  WriteList({Record("Jane Caller", today), Record("Old", today - 31), Record("Jane Caller", today - 1)});
  PurgeCallerList(ctx, entry);
  EXPECT_EQ(env.ReadFile(std::string(kCallerListFileName)), "");
}

// A failure (or a crash) between moving the last entry and cutting the file
// leaves that entry twice; no kept entry is lost or damaged.
TEST_F(CallerListTest, PurgeInterruptedBeforeTheCutLosesNoEntry) {
  WriteList({Record("A", today), Record("Old", today - 31), Record("B", today), Record("C", today)});
  env.fs.Inject(FaultFileSystem::Op::kTruncate, "VTVR.LST", 1, EIO);
  EXPECT_THROW(PurgeCallerList(ctx, entry), DoorExit);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "B", "C"}));
  for (const auto& r : ReadList()) EXPECT_EQ(r.TerminalName.str(), "Term " + r.Name.str());

  // The next purge repairs nothing it should not and removes nothing kept.
  env.fs.ClearFaults();
  PurgeCallerList(ctx, entry);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "B", "C"}));
}

}  // namespace
}  // namespace vtvr
