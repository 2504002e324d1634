#include "rules/caller_list.h"

#include "logs/log_files.h"
#include "platform/clock.h"
#include "rules/phone_number.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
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

// A list of 8000 entries is read a window (7281 entries) at a time: the
// entry in the second window is found, and a purge whose moves cross
// windows (the last entries move into freed places of the first) keeps
// exactly the entries that stay, each intact.
TEST_F(CallerListTest, ListsLongerThanAReadAreLoadedAndPurgedWhole) {
  std::vector<CallerListRecord> records;
  std::vector<std::string> kept;
  for (int i = 0; i < 8000; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    const bool old = i % 400 == 0 || (i > 7960 && i % 2 == 0);
    records.push_back(Record(name, old ? today - 31 - i % 5 : today - i % 30, static_cast<std::uint8_t>(i % 7)));
    if (!old) kept.push_back(name);
  }
  records[7300] = Record("Jane Caller", today, 4);
  kept.erase(std::find(kept.begin(), kept.end(), "Caller 7300"));
  WriteList(records);

  LoadCallerListEntry(ctx, entry);
  EXPECT_EQ(entry.ListPosition, 7300);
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


// The list operations against a plain model of their rules, over generated
// lists: the model keeps whole entries in memory and applies each rule as it
// reads (an entry is the caller's when its name field is the caller's field,
// or, when that carries a record, when the entry's field carries the same
// record; the first caller of a plain name takes its entries; the purge
// moves the last entry into each gap). A wrong entry taken or lost would
// hand one caller's call-back to another, so every byte of the file, the
// entry loaded and its position are compared after each operation.
namespace model {

struct List {
  std::vector<CallerListBytes> entries;
  std::string tail;  // a partial entry after the last whole one

  explicit List(const std::string& bytes) {
    const std::size_t whole = bytes.size() / kCallerListEntrySize;
    for (std::size_t e = 0; e < whole; ++e) {
      CallerListBytes b{};
      std::memcpy(b.data(), bytes.data() + e * kCallerListEntrySize, b.size());
      entries.push_back(b);
    }
    tail = bytes.substr(whole * kCallerListEntrySize);
  }
  std::string Bytes() const {
    std::string out;
    for (const auto& b : entries) out.append(reinterpret_cast<const char*>(b.data()), b.size());
    return out + tail;
  }
  std::int64_t Count() const { return static_cast<std::int64_t>(entries.size()); }
  CallerListRecord At(std::int64_t i) const { return DecodeCallerListRecord(entries[static_cast<std::size_t>(i)]); }
  void Put(std::int64_t i, const CallerListRecord& r) { entries[static_cast<std::size_t>(i)] = EncodeCallerListRecord(r); }

  static bool Callers(std::string_view field, std::string_view mine) {
    const std::int64_t record = ParsePhoneLogHolder(mine).record;
    return record < 0 ? field == mine : ParsePhoneLogHolder(field).record == record;
  }
  std::int64_t Find(std::string_view mine) const {
    for (std::int64_t i = 0; i < Count(); ++i) {
      if (Callers(At(i).Name.view(), mine)) return i;
    }
    return -1;
  }
  // The cut after a removal takes a partial entry with it.
  void RemoveAt(std::int64_t i) {
    entries[static_cast<std::size_t>(i)] = entries.back();
    entries.pop_back();
    tail.clear();
  }
  std::int64_t FindTaking(const Text<30>& mine, const std::optional<Text<30>>& plain) {
    std::int64_t own = Find(mine.view());
    if (!plain) return own;
    for (std::int64_t old = Find(plain->view()); old >= 0; old = Find(plain->view())) {
      CallerListRecord taken = At(old);
      if (own < 0) {
        taken.Name = mine;
        Put(old, taken);
        own = old;
        continue;
      }
      CallerListRecord kept = At(own);
      if (taken.Attempts > kept.Attempts) {
        kept.Attempts = taken.Attempts;
        Put(own, kept);
      }
      RemoveAt(old);
      if (own == Count()) own = old;
    }
    return own;
  }
};

struct Caller {
  std::string name;
  std::int32_t recordNo;
};

// The caller's own field, and the plain name an earlier door wrote: none
// without a record or when the name reads as a holder itself.
Text<30> Mine(const Caller& c) { return CallerListName(c.name, c.recordNo); }
std::optional<Text<30>> Plain(const Caller& c) {
  if (c.recordNo < 0) return std::nullopt;
  const Text<30> plain(c.name);
  if (ParsePhoneLogHolder(plain.view()).name.size() != plain.size()) return std::nullopt;
  return plain;
}

// A name field of one of the kinds that tell the caller's entries from
// the rest: the caller's own, the same record under other names and
// spellings, the same name with other records, the plain name, and fields
// that only look like them.
std::string Field(std::mt19937& rng, const Caller& c) {
  const std::string digits = c.recordNo >= 0 ? std::to_string(std::int64_t{c.recordNo} + 1) : "7";
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(20)) {
    case 0: case 1: return Mine(c).str();
    case 2: return "Other Name #" + digits;  // no blank before the mark
    case 3: return "Other Name #" + digits + " #" + digits;  // the last mark counts
    case 4: return c.name + " #" + digits + "0";
    case 5: return c.name + " #1" + digits;
    case 6: return c.name + " #" + std::to_string(std::int64_t{c.recordNo} + 2);
    case 7: case 8: return c.name;
    case 9: return "Zed #0" + digits;  // leading zeros: the same record
    case 10: return "Zed #" + std::string(11 - digits.size(), '0') + digits;  // 11 digits: none
    case 11: return " #" + digits;
    case 12: return "Zed #" + digits + " ";
    case 13: return "#" + digits;
    case 14: return "A #" + digits.substr(digits.size() - 1);
    case 15: return "X #-";
    case 16: return "Caller " + std::to_string(rng() % 1000) + " #" + std::to_string(rng() % 100000);
    case 17: return std::string(30 - std::min<std::size_t>(30, digits.size() + 2), 'L') + " #" + digits;
    default: {
      std::string odd(static_cast<std::size_t>(pick(31)), ' ');
      const std::string_view alphabet("0123456789 #-\0\xFF\xB0Zz", 18);
      for (char& ch : odd) ch = alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
      return odd + (pick(2) ? digits : "");
    }
  }
}

// An entry with a field of Field's kinds; dated within the 30 days kept, or
// at any age when `anyAge` (today, at the limit, past it, in the future).
CallerListBytes Entry(std::mt19937& rng, const Caller& c, std::int32_t today, bool anyAge = true) {
  CallerListRecord r;
  r.Phone = "300-555-" + std::to_string(1000 + rng() % 9000);
  r.WaitString = "ogin:";
  r.HelpFile = "HELP" + std::to_string(rng() % 100);
  r.TerminalName = "Term " + std::to_string(rng() % 100);
  const std::int32_t ages[] = {0, 1, 29, 30, 31, 400, -3};
  r.Date = today - ages[rng() % (anyAge ? 7 : 4)];
  r.Attempts = static_cast<std::uint8_t>(rng() % 12);
  CallerListBytes b = EncodeCallerListRecord(r);
  const std::string field = Field(rng, c);
  const std::size_t n = std::min<std::size_t>(field.size(), 30);
  b[0] = static_cast<unsigned char>(n);
  std::memcpy(b.data() + 1, field.data(), n);
  if (n == 30 && rng() % 2) b[0] = static_cast<unsigned char>(31 + rng() % 225);  // read as 30
  if (rng() % 4 == 0) b[1 + n + rng() % (30 - std::min<std::size_t>(n, 29))] = 0xEE;  // slack not zero
  return b;
}

}  // namespace model

class CallerListModelTest : public CallerListTest {
 protected:
  // A list of `count` entries: unrelated ones (`background` of 1000, of
  // which `expired` of 1000 of any age, the rest kept), the others of the
  // kinds that may be the caller's; perhaps a partial entry at the end.
  std::string GenerateList(std::mt19937& rng, const model::Caller& c, std::size_t count, unsigned background,
                           unsigned expired = 1000) {
    const model::Caller stranger{"Some Body", 4242};
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      const bool other = rng() % 1000 < background;
      const CallerListBytes b =
          other ? model::Entry(rng, stranger, today, rng() % 1000 < expired) : model::Entry(rng, c, today);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    if (rng() % 4 == 0) bytes.append(std::string(1 + rng() % 143, '\x5A'));
    return bytes;
  }

  // Runs load, save and purge for caller `c` on `bytes`, each on a fresh
  // copy, beside the model.
  void CompareAll(const model::Caller& c, const std::string& bytes, std::mt19937& rng, const std::string& label) {
    SCOPED_TRACE(label + " caller \"" + c.name + "\" record " + std::to_string(c.recordNo));
    ctx.door.UserName = c.name;
    ctx.door.UserRecordNo = c.recordNo;
    ctx.config.AllowPhoneChange = true;
    const Text<30> mine = model::Mine(c);
    const std::optional<Text<30>> plain = model::Plain(c);
    const std::string number = "200-234-5678";

    {  // load
      env.WriteFile(std::string(kCallerListFileName), bytes);
      ctx.door.PhoneNumber = number;
      CallBackEntry got;
      LoadCallerListEntry(ctx, got);
      model::List m(bytes);
      const std::int64_t at = m.FindTaking(mine, plain);
      EXPECT_EQ(env.ReadFile(std::string(kCallerListFileName)), m.Bytes()) << "load";
      ASSERT_EQ(got.ListPosition, at) << "load";
      if (at >= 0) {
        const CallerListRecord r = m.At(at);
        EXPECT_EQ(got.Attempts, r.Attempts);
        EXPECT_EQ(got.HelpFile, r.HelpFile);
        EXPECT_EQ(got.TerminalName, r.TerminalName);
        EXPECT_EQ(ctx.door.PhoneNumber.str(), IsHostFormNumber(r.Phone.view()) ? r.Phone.str() : number);
      }
    }
    {  // save, with the position of the session's entry as another node may have left it
      env.WriteFile(std::string(kCallerListFileName), bytes);
      ctx.door.PhoneNumber = number;
      model::List m(bytes);
      const std::int64_t positions[] = {-1, m.Count() > 0 ? static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(m.Count())) : 0,
                                        m.Count() + 3};
      CallBackEntry saved;
      saved.Attempts = 3;
      saved.HelpFile = "SAVED";
      saved.ListPosition = static_cast<std::int32_t>(positions[rng() % 3]);
      std::int64_t at = saved.ListPosition;
      SaveCallerListEntry(ctx, saved);
      if (at >= 0 && !(at < m.Count() && model::List::Callers(m.At(at).Name.view(), mine.view()))) {
        at = m.FindTaking(mine, plain);
      }
      CallerListRecord r;
      r.Name = mine;
      r.Phone = number;
      r.HelpFile = "SAVED";
      r.Date = today;
      r.Attempts = 3;
      if (at < 0) {
        at = m.Count();
        m.entries.push_back(EncodeCallerListRecord(r));
        m.tail.clear();  // the append writes over a partial entry
      } else {
        m.Put(at, r);
      }
      EXPECT_EQ(saved.ListPosition, at) << "save";
      EXPECT_EQ(env.ReadFile(std::string(kCallerListFileName)), m.Bytes()) << "save";
    }
    {  // purge
      env.WriteFile(std::string(kCallerListFileName), bytes);
      CallBackEntry purged;
      PurgeCallerList(ctx, purged);
      model::List m(bytes);
      m.FindTaking(mine, plain);
      for (std::int64_t i = 0; i < m.Count();) {
        const CallerListRecord r = m.At(i);
        if (model::List::Callers(r.Name.view(), mine.view()) || r.Date < today - kCallerListKeepDays) {
          m.RemoveAt(i);
        } else {
          ++i;
        }
      }
      EXPECT_EQ(purged.ListPosition, -1);
      EXPECT_EQ(env.ReadFile(std::string(kCallerListFileName)), m.Bytes()) << "purge";
    }
  }

  const std::vector<model::Caller> callers_{
      {"Jane Caller", 6},           {"Jane Caller", 0},          {"Jane Caller", 56},
      {"Jane Caller", 99999999},    {"Jane Caller", 2147483646}, {"Jane Caller", -1},
      {"Eve #7", -1},               {"Eve #7", 8},               {"A Name Of Thirty Characters Xy", 12344},
      {"Bo", 2},
  };
};

TEST_F(CallerListModelTest, ShortListsOfEveryKindOfField) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    for (const model::Caller& c : callers_) {
      const std::string bytes = GenerateList(rng, c, rng() % 24, 200);
      CompareAll(c, bytes, rng, "seed " + std::to_string(seed));
      if (HasFailure()) return;
    }
  }
}

// Lists of several read windows, the caller's entries few and placed on
// either side of each window's end.
TEST_F(CallerListModelTest, LongListsAcrossReadWindows) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    std::mt19937 rng(seed);
    for (const model::Caller& c : {callers_[0], callers_[3], callers_[5]}) {
      std::string bytes = GenerateList(rng, c, 16000, 1000, 2);
      // Entries of the caller's kinds at both sides of the window ends.
      for (std::size_t at : {std::size_t{7280}, std::size_t{7281}, std::size_t{14561}, std::size_t{14562},
                             static_cast<std::size_t>(rng() % 16000)}) {
        const CallerListBytes b = model::Entry(rng, c, today);
        bytes.replace(at * kCallerListEntrySize, kCallerListEntrySize, reinterpret_cast<const char*>(b.data()),
                      b.size());
      }
      CompareAll(c, bytes, rng, "seed " + std::to_string(seed));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vtvr
