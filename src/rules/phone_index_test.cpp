#include "rules/phone_index.h"

#include "config/ini_file.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vtvr {
namespace {

class PhoneIndexTest : public ::testing::Test {
 protected:
  PhoneIndexTest() : ctx(env.env()) {
    ctx.config.HostWorkDir = "WORK\\";
    ctx.config.ValidatedSecurity = 20;
    ctx.door.PhoneNumber = "200-234-5678";
    env.MakeDir("WORK");
    env.WriteFile("VTVR.INI", "");
    ctx.ini = IniFile::Load(env.fs, env.screen, "VTVR.INI", 0x11);
  }

  // Splits the index into its 13-byte entries, so 39 bytes are decoded at offsets 0, 13 and 26. A
  // size that is no multiple of 13 fails the test but does not stop it, and the odd tail is not
  // decoded.
  std::vector<std::string> Entries() {
    std::string bytes = env.ReadFile(std::string(kIndexFileName));
    EXPECT_EQ(bytes.size() % kIndexEntrySize, 0u);
    std::vector<std::string> out;
    for (std::size_t off = 0; off + kIndexEntrySize <= bytes.size(); off += kIndexEntrySize) {
      out.push_back(DecodeIndexEntry(reinterpret_cast<const unsigned char*>(bytes.data() + off)));
    }
    return out;
  }

  // Must stay declared before ctx: members are initialized in declaration order, and ctx is
  // constructed from env.env().
  TestEnv env;
  SessionContext ctx;
};

TEST_F(PhoneIndexTest, BuildTakesThePhoneFieldOfValidatedLiveRecords) {
  // A sits exactly on the threshold of 20 and goes in, while B at 19 stays out. C has the level
  // but is deleted. D's -1 would pass if the level were taken unsigned. F repeats A's number and
  // is still written, because a build does not merge duplicates.
  std::vector<test::UserFields> users = {
      {"A", "200-111-1111", 20, 0}, {"B", "200-222-2222", 19, 0}, {"C", "200-333-3333", 99, 1},
      {"D", "200-444-4444", -1, 0}, {"E", "200-555", 500, 0},     {"F", "200-111-1111", 30, 0},
  };
  std::string file = test::UserFileBytes(users);
  env.WriteFile("WORK/VTUSERS.DAT", file);
  BuildIndex(ctx);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"200-111-1111", "200-555", "200-111-1111"}));
  // The entries are the phone fields' first 13 bytes as they stand in the file.
  std::string index = env.ReadFile(std::string(kIndexFileName));
  // E is the fifth record and the second entry. Its text has 7 characters, so comparing all 13
  // bytes also covers the length byte and the 5 bytes behind the text.
  EXPECT_EQ(index.substr(13, 13), file.substr(4 * UserRecord::kSize + UserRecord::kPhoneOffset, 13));
}

TEST_F(PhoneIndexTest, BuildFromOnlyUnqualifiedRecordsCreatesAnEmptyIndex) {
  env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"B", "200-222-2222", 19, 0}, {"C", "1", 99, 1}}));
  BuildIndex(ctx);
  // The file has to exist even with no entries, since a lookup without an index ends the program.
  EXPECT_TRUE(env.FileExists(std::string(kIndexFileName)));
  EXPECT_EQ(env.ReadFile(std::string(kIndexFileName)), "");
}

TEST_F(PhoneIndexTest, WithoutAUserFileTheIndexStartsEmpty) {
  env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"A", "200-111-1111", 20, 0}}));
  ctx.host.NoUserFile = true;
  // The user file holds a qualifying record, but opening it is set to fail. A count of zero
  // injected faults below shows that the build never tried.
  env.fs.Inject(FaultFileSystem::Op::kOpen, "VTUSERS", 1, EACCES, 0);
  BuildIndex(ctx);
  EXPECT_EQ(env.fs.Injected(), 0);
  EXPECT_TRUE(env.FileExists(std::string(kIndexFileName)));
  EXPECT_EQ(env.ReadFile(std::string(kIndexFileName)), "");
}

TEST_F(PhoneIndexTest, BuildFinishingAfterAnotherNodesKeepsThatIndexAndItsAdds) {
  env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"A", "200-111-1111", 20, 0}}));
  // Another node built the index while this one scanned, and a caller of
  // that node was added to it since.
  const IndexEntryBytes added = EncodeIndexEntry("200-999-0000");
  env.WriteFile(std::string(kIndexFileName), std::string(added.begin(), added.end()));
  BuildIndex(ctx);
  // The user file alone would have given 200-111-1111, so this entry shows the index in place was
  // neither replaced nor merged.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"200-999-0000"}));
  EXPECT_FALSE(env.FileExists("VTIX1.$$$"));
}

TEST_F(PhoneIndexTest, InterruptedBuildLeavesNoIndex) {
  env.WriteFile("WORK/VTUSERS.DAT", test::UserFileBytes({{"A", "200-111-1111", 20, 0}}));
  env.fs.Inject(FaultFileSystem::Op::kWrite, "", 1, ENOSPC);
  EXPECT_THROW(BuildIndex(ctx), DoorExit);
  EXPECT_FALSE(env.FileExists(std::string(kIndexFileName)));
}

TEST_F(PhoneIndexTest, AddedNumbersAreFoundAndStandTwiceWhenAddedTwice) {
  // An empty user file yields an index without entries, which the adds and lookups below can open.
  env.WriteFile("WORK/VTUSERS.DAT", "");
  BuildIndex(ctx);
  EXPECT_FALSE(IsNumberInIndex(ctx, "200-234-5678"));
  EXPECT_EQ(ctx.state.LastOutcome, 18);

  AddNumberToIndex(ctx);
  AddNumberToIndex(ctx);
  ctx.door.PhoneNumber = "300-111-2222 and more";  // cut to 12
  AddNumberToIndex(ctx);
  // Another spelling goes in as the line it reaches, in the host's form
  // (cut to 12, "1-200-236-1234" would be another number); a number
  // without such a line as its first 12 characters.
  ctx.config.LocalAreaCode = "200";
  for (const char* spelling : {"1-200-236-1234", "(200) 236.1234", "236-1234", "12-34"}) {
    ctx.door.PhoneNumber = spelling;
    AddNumberToIndex(ctx);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"200-234-5678", "200-234-5678", "300-111-2222", "200-236-1234",
                                                 "200-236-1234", "200-236-1234", "12-34"}));
  // Seven digits are completed with the local area code 200, giving the key 2002361234.
  EXPECT_TRUE(IsNumberInIndex(ctx, "236.1234"));
  EXPECT_NE(env.screen.Text().find("\u25A0 Adding number to index"), std::string::npos);

  EXPECT_TRUE(IsNumberInIndex(ctx, "200-234-5678"));
  EXPECT_TRUE(IsNumberInIndex(ctx, "300-111-2222"));
  // Nine digits must not match the ten-digit entry they begin.
  EXPECT_FALSE(IsNumberInIndex(ctx, "300-111-222"));
  EXPECT_NE(env.screen.Text().find("[ Scanning VTVR.IDX ]"), std::string::npos);
}

TEST_F(PhoneIndexTest, LookupSpansManyReadsAndIgnoresAPartialTail) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) {
    auto e = EncodeIndexEntry("300-000-" + std::to_string(1000 + i % 9000));
    bytes.append(reinterpret_cast<const char*>(e.data()), e.size());
  }
  auto last = EncodeIndexEntry("200-234-5678");
  bytes.append(reinterpret_cast<const char*>(last.data()), last.size());
  // The tail claims 12 characters but has 3. The literal is split because the hex escape would
  // otherwise take in the 9s as further digits.
  env.WriteFile(std::string(kIndexFileName), bytes + "\x0c" "999");
  EXPECT_TRUE(IsNumberInIndex(ctx, "200-234-5678"));
  EXPECT_FALSE(IsNumberInIndex(ctx, "999"));
}

std::string EntryBytes(std::string_view number) {
  const IndexEntryBytes e = EncodeIndexEntry(number);
  return std::string(reinterpret_cast<const char*>(e.data()), e.size());
}

// A board of ten million validations: the one entry with the number is
// the last, behind 10 000 000 others in the host's form (written in 1 MiB
// blocks of one pattern, which takes a fraction of a second).
TEST_F(PhoneIndexTest, AMatchBehindTenMillionEntriesIsFound) {
  constexpr std::size_t kEntries = 10'000'000;
  constexpr std::size_t kBlockEntries = 80'000;
  std::string block;
  for (std::size_t i = 0; i < kBlockEntries; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03zu-%03zu-%04zu", 300 + i % 600, 200 + i / 10000 % 100, i % 10000);
    block += EntryBytes(number);
  }
  {
    std::ofstream out(env.Path(std::string(kIndexFileName)), std::ios::binary);
    for (std::size_t n = 0; n < kEntries; n += kBlockEntries) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out << EntryBytes("200-234-5678");
  }
  ctx.config.LocalAreaCode = "200";
  EXPECT_TRUE(IsNumberInIndex(ctx, "234-5678"));
  EXPECT_FALSE(IsNumberInIndex(ctx, "200-234-5679"));
  std::vector<bool> found;
  AppendMark mark;
  EXPECT_TRUE(ScanIndexSince(ctx, {PhoneKey("200-234-5678")}, found, mark));
  EXPECT_EQ(found, std::vector<bool>{true});
  EXPECT_EQ(mark.end(), static_cast<std::int64_t>((kEntries + 1) * kIndexEntrySize));
  std::filesystem::remove(env.Path(std::string(kIndexFileName)));
}

// The grant reads only what was added since its first look: another
// node's entry, one that completes a partial entry left by a kill (the
// entries stay aligned), and the whole index again once it was rebuilt.
TEST_F(PhoneIndexTest, ScanSinceReadsOnlyWhatWasAppendedUnlessTheIndexChanged) {
  const std::vector<PhoneKey> keys = {PhoneKey("200-234-5678"), PhoneKey("300-555-0000")};
  env.WriteFile(std::string(kIndexFileName), EntryBytes("300-111-2222") + EntryBytes("300-555-0000") + "\x0c" "200-2");
  std::vector<bool> found;
  AppendMark mark;
  EXPECT_TRUE(ScanIndexSince(ctx, keys, found, mark));
  EXPECT_EQ(found, (std::vector<bool>{false, true}));
  EXPECT_EQ(mark.end(), static_cast<std::int64_t>(2 * kIndexEntrySize));

  // The add overwrites the partial entry: the next scan starts there.
  ctx.door.PhoneNumber = "200-234-5678";
  AddNumberToIndex(ctx);
  EXPECT_FALSE(ScanIndexSince(ctx, keys, found, mark));
  EXPECT_EQ(found, (std::vector<bool>{true, true}));
  EXPECT_EQ(mark.end(), static_cast<std::int64_t>(3 * kIndexEntrySize));

  // Rebuilt meanwhile (another first entry, longer than before): read whole.
  env.WriteFile(std::string(kIndexFileName), EntryBytes("300-999-0000") + EntryBytes("300-111-2222") +
                                                 EntryBytes("300-111-2223") + EntryBytes("300-111-2224"));
  EXPECT_TRUE(ScanIndexSince(ctx, keys, found, mark));
  EXPECT_EQ(found, (std::vector<bool>{false, false}));
}

// An entry holds a number when the characters its length byte counts (at
// most 12) reach the same line: the same PhoneKey digits. The bytes behind a
// short text are whatever the host's field held.
TEST_F(PhoneIndexTest, EntriesAreComparedByTheDigitsOfTheirText) {
  struct Case {
    const char* what;
    std::uint8_t length;
    const char* chars;  // the 12 character bytes
    const char* number;
    bool found;
  };
  // Length 11 cuts the text to 200-234-567, one digit short, so it misses. Lengths 13 and 255 are
  // held to 12 characters. An empty number finds nothing, not even an empty entry.
  const Case cases[] = {
      {"full number", 12, "200-234-5678", "200-234-5678", true},
      {"first character differs", 12, "300-234-5678", "200-234-5678", false},
      {"last character differs", 12, "200-234-5679", "200-234-5678", false},
      {"another spelling", 12, "200.234.5678", "200-234-5678", true},
      {"the caller's number in another spelling", 12, "200-234-5678", "200.234.5678 x1", true},
      {"short entry, junk behind it", 7, "200-555-9999", "200-555", true},
      {"short entry is no prefix match", 7, "200-555-9999", "200-555-9999", false},
      {"number longer than the entry", 11, "200-234-5678", "200-234-5678", false},
      {"length byte 13: the 12 characters there", 13, "200-234-5678", "200-234-5678", true},
      {"length byte 255", 255, "200-234-5678", "200-234-5678", true},
      {"number cut to its first ten digits", 12, "200-234-5678", "200-234-56789", true},
      {"empty entry, empty number", 0, "200-234-5678", "", false},
      {"empty entry, a number", 0, "200-234-5678", "200-234-5678", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string entry(1, static_cast<char>(c.length));
    entry += c.chars;
    // Stops the test if a row's text is not exactly 12 characters, as the entry would then be
    // misaligned.
    ASSERT_EQ(entry.size(), kIndexEntrySize);
    env.WriteFile(std::string(kIndexFileName), entry);
    EXPECT_EQ(IsNumberInIndex(ctx, c.number), c.found);
  }
}

// A kill in the middle of an add leaves part of an entry at the end: the
// next add overwrites it, so the entries stay aligned and the new number
// is found (one written behind the part would be read shifted, never).
TEST_F(PhoneIndexTest, AnAddAfterAPartialEntryStaysAligned) {
  const auto first = EncodeIndexEntry("300-111-2222");
  std::string bytes(reinterpret_cast<const char*>(first.data()), first.size());
  env.WriteFile(std::string(kIndexFileName), bytes + "\x0c" "200-2");
  AddNumberToIndex(ctx);
  EXPECT_EQ(env.ReadFile(std::string(kIndexFileName)).size(), 2 * kIndexEntrySize);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"300-111-2222", "200-234-5678"}));
  EXPECT_TRUE(IsNumberInIndex(ctx, "200-234-5678"));
}

// Another node holding VTVR.IXL is waited for, but not for ever: after the
// longest wait of a record lock the run ends with the file error, having
// said once on the local screen that it waits.
TEST_F(PhoneIndexTest, TheIndexLockIsWaitedForWithinItsLimit) {
  std::unique_ptr<File> other;
  ASSERT_EQ(env.fs.Open(kIndexLockFileName, OpenMode::kAppend, other), 0);
  ASSERT_EQ(other->LockExclusive(), 0);
  const std::int64_t start = env.clock.Milliseconds();
  try {
    IndexLock lock(ctx);
    FAIL() << "the lock was had while another held it";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.code, EAGAIN);
  }
  const double waited = static_cast<double>(env.clock.Milliseconds() - start) / 1000.0;
  EXPECT_GE(waited, kIndexLockWait);
  EXPECT_LT(waited, kIndexLockWait + 1);
  const std::string screen = env.screen.Text();
  EXPECT_EQ(screen.find("File locked, retrying..."), screen.rfind("File locked, retrying..."));
  EXPECT_NE(screen.find("File locked, retrying..."), std::string::npos);

  // Released, it is had at once.
  other.reset();
  const std::int64_t again = env.clock.Milliseconds();
  { IndexLock lock(ctx); }
  EXPECT_EQ(env.clock.Milliseconds(), again);
}

// A stop that says so during the wait (the caller hung up) ends it without
// the lock and without the file error; the other holder keeps it.
TEST_F(PhoneIndexTest, AStopDuringTheIndexLockWaitEndsItUnheld) {
  std::unique_ptr<File> other;
  ASSERT_EQ(env.fs.Open(kIndexLockFileName, OpenMode::kAppend, other), 0);
  ASSERT_EQ(other->LockExclusive(), 0);
  const std::int64_t start = env.clock.Milliseconds();
  {
    IndexLock lock(ctx, [&] { return env.clock.Milliseconds() - start >= 2000; });
    EXPECT_FALSE(lock.held());
  }
  const std::int64_t waited = env.clock.Milliseconds() - start;
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 3000);
  std::unique_ptr<File> third;
  ASSERT_EQ(env.fs.Open(kIndexLockFileName, OpenMode::kAppend, third), 0);
  EXPECT_EQ(third->TryLockExclusive(), EAGAIN) << "still the other's";
  other.reset();
  IndexLock lock(ctx, [] { return true; });
  EXPECT_TRUE(lock.held()) << "a free lock is had whatever the stop says";
}

// The mark's checks after a Holds: what was appended since moves it on (the
// head is not read again, but still compared next time), nothing appended
// leaves it as it was, and a head rewritten in place is still seen.
TEST_F(PhoneIndexTest, AMarkMovesOnWithTheAppendsAndStillSeesARewrite) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += EntryBytes("300-111-" + std::to_string(1000 + i));
  ASSERT_GT(bytes.size(), AppendMark::kKeptBytes);
  env.WriteFile("MARKED", bytes);
  std::unique_ptr<File> f;
  ASSERT_EQ(env.fs.Open("MARKED", OpenMode::kRead, f), 0);
  AppendMark mark;
  ASSERT_EQ(mark.Take(*f, static_cast<std::int64_t>(bytes.size())), 0);
  int rc = 0;
  const std::string added = EntryBytes("300-222-0000");
  for (const std::string& append : {std::string(), added}) {
    SCOPED_TRACE(append.size());
    bytes += append;
    env.WriteFile("MARKED", bytes);
    ASSERT_TRUE(mark.Holds(*f, rc));
    ASSERT_EQ(mark.Take(*f, static_cast<std::int64_t>(bytes.size())), 0);
    EXPECT_EQ(mark.end(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(mark.Holds(*f, rc));
    EXPECT_EQ(f->Tell(), mark.end());
  }
  // A new tail that is not what the mark saw (the last entry rewritten).
  std::string changed = bytes;
  changed[changed.size() - 1] = '9';
  env.WriteFile("MARKED", changed);
  EXPECT_FALSE(mark.Holds(*f, rc));
  env.WriteFile("MARKED", bytes);
  ASSERT_TRUE(mark.Holds(*f, rc));
  changed = bytes;
  changed[5] = '9';
  env.WriteFile("MARKED", changed);
  EXPECT_FALSE(mark.Holds(*f, rc)) << "the head, though not read at the last Take";
  EXPECT_EQ(rc, 0);
}

TEST_F(PhoneIndexTest, MissingIndexEndsTheProgramThroughTheRunTimeCheck) {
  for (auto op : {0, 1}) {
    try {
      if (op == 0) AddNumberToIndex(ctx);
      else IsNumberInIndex(ctx, "200-234-5678");
      // Reached when nothing was thrown; it returns from the test, so a failing add leaves the
      // lookup untried.
      FAIL() << "expected the run-time check";
    } catch (const DoorExit& e) {
      EXPECT_EQ(e.code, ENOENT);
    }
  }
}

}  // namespace
}  // namespace vtvr
