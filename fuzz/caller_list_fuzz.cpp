// VTVR.LST, the list of unfinished call-backs: loading the caller's entry,
// saving it and purging the list, on whatever the file holds. Properties:
// an entry decodes and encodes back to itself (texts cut to capacity);
// loading finds the caller's first entry (by the BBS's user number where
// there is one; its number taken only in the host's form) after taking
// every entry an earlier door wrote under the plain name, with never more
// attempts left than any of them; saving writes the caller's entry at one
// place and leaves every other entry as it was; purging removes exactly
// the caller's entries and the outdated ones and keeps every other entry
// (none lost, none doubled).
#include "fuzz_support.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "rules/caller_list.h"
#include "shared/session_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vtvr::CallerListBytes;

std::vector<CallerListBytes> Entries(const std::string& file) {
  std::vector<CallerListBytes> out(file.size() / vtvr::kCallerListEntrySize);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::memcpy(out[i].data(), file.data() + i * vtvr::kCallerListEntrySize, vtvr::kCallerListEntrySize);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const int year = in.ConsumeIntegralInRange(1980, 2099);
  const int month = in.ConsumeIntegralInRange(1, 12);
  const int day = in.ConsumeIntegralInRange(1, 28);
  const bool allowPhoneChange = in.ConsumeBool();
  const auto position = in.ConsumeIntegralInRange<std::int32_t>(-1, 20);
  const auto attempts = in.ConsumeIntegral<std::uint8_t>();
  const auto recordNo = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
  const std::string name = TakeField(in, 31);
  const std::string phone = TakeField(in, 15);
  const std::string wait = TakeField(in, 31);
  const std::string file = in.ConsumeRemainingBytesAsString();

  // Every entry decodes and encodes back to itself, once normalised.
  for (const CallerListBytes& b : Entries(file)) {
    const CallerListBytes once = EncodeCallerListRecord(DecodeCallerListRecord(b));
    FUZZ_CHECK(EncodeCallerListRecord(DecodeCallerListRecord(once)) == once);
  }

  TestEnv& t = FuzzEnv::Reset();
  t.clock.Set(DateTime{year, month, day, 12, 0, 0, 0});
  const std::int32_t today = DayNumber(t.clock.Now());
  t.WriteFile(std::string(kCallerListFileName), file);
  SessionContext ctx(t.env());
  ctx.config.AllowPhoneChange = allowPhoneChange;
  ctx.door.UserName = name;
  ctx.door.UserRecordNo = recordNo;
  ctx.door.PhoneNumber = phone;
  const Text<30> caller = CallerListName(ctx.door.UserName.view(), recordNo);

  // The caller's entries: by the BBS's user number where the caller has one
  // (the same user comes under two names), else by the whole name field.
  const std::int64_t myRecord = ParsePhoneLogHolder(caller.view()).record;
  auto mine = [&](const Text<30>& field) {
    return myRecord >= 0 ? ParsePhoneLogHolder(field.view()).record == myRecord : field == caller;
  };
  // An entry an earlier door wrote under the name alone, which the caller
  // takes (a name that reads as a holder with a record takes nothing).
  const Text<30> plainName(ctx.door.UserName.view());
  const bool hasPlain =
      recordNo >= 0 && ParsePhoneLogHolder(plainName.view()).name.size() == plainName.size();
  auto plain = [&](const Text<30>& field) { return hasPlain && field == plainName; };

  // Loading: the caller's first entry, after the caller has taken every
  // plain-name entry (the first renamed in place when the caller has none,
  // the others folded into it keeping the highest attempt count).
  const std::vector<CallerListBytes> before = Entries(file);
  std::int64_t own = -1;
  std::vector<std::size_t> plains;
  int maxAttempts = -1;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const CallerListRecord r = DecodeCallerListRecord(before[i]);
    if (own < 0 && mine(r.Name)) {
      own = static_cast<std::int64_t>(i);
      maxAttempts = std::max<int>(maxAttempts, r.Attempts);
    } else if (plain(r.Name)) {
      plains.push_back(i);
      maxAttempts = std::max<int>(maxAttempts, r.Attempts);
    }
  }
  CallBackEntry entry;
  entry.ListPosition = -7;
  RunDoorCode([&] { LoadCallerListEntry(ctx, entry); });
  const std::string loadedFile = t.ReadFile(std::string(kCallerListFileName));
  const std::vector<CallerListBytes> loaded = Entries(loadedFile);
  if (own < 0 && plains.empty()) {
    FUZZ_CHECK(entry.ListPosition == -7);
    FUZZ_CHECK(ctx.door.PhoneNumber == Text<14>(phone));
    FUZZ_CHECK(loadedFile == file);  // loading writes nothing then
  } else {
    const auto p = static_cast<std::size_t>(entry.ListPosition);
    FUZZ_CHECK(entry.ListPosition >= 0 && p < loaded.size());
    const CallerListRecord r = DecodeCallerListRecord(loaded[p]);
    FUZZ_CHECK(mine(r.Name));
    FUZZ_CHECK(entry.WaitString == r.WaitString && entry.HelpFile == r.HelpFile &&
               entry.TerminalName == r.TerminalName && entry.Attempts == r.Attempts);
    FUZZ_CHECK(entry.Attempts == maxAttempts);  // never more tries than any entry left
    // No plain-name entry is left to serve a second account; every other
    // entry is there once.
    FUZZ_CHECK(loaded.size() == before.size() - plains.size() + (own < 0 ? 1 : 0));
    std::vector<CallerListBytes> othersBefore, othersAfter;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const bool taken = static_cast<std::int64_t>(i) == own ||
                         std::find(plains.begin(), plains.end(), i) != plains.end();
      if (!taken) othersBefore.push_back(before[i]);
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      FUZZ_CHECK(!plain(DecodeCallerListRecord(loaded[i]).Name));
      if (i != p) othersAfter.push_back(loaded[i]);
    }
    std::sort(othersBefore.begin(), othersBefore.end());
    std::sort(othersAfter.begin(), othersAfter.end());
    FUZZ_CHECK(othersBefore == othersAfter);
    // Only a whole number of the host's form (AAA-EEE-NNNN) replaces the host's.
    const std::string_view stored = r.Phone.view();
    bool hostForm = stored.size() == 12;
    for (std::size_t i = 0; hostForm && i < 12; ++i) {
      hostForm = (i == 3 || i == 7) ? stored[i] == '-' : (stored[i] >= '0' && stored[i] <= '9');
    }
    FUZZ_CHECK(ctx.door.PhoneNumber == (allowPhoneChange && hostForm ? r.Phone : Text<14>(phone)));
  }

  // Saving: one place gets the caller's entry, every other entry stays.
  entry.ListPosition = position;
  entry.WaitString = wait;
  entry.Attempts = attempts;
  RunDoorCode([&] { SaveCallerListEntry(ctx, entry); });
  const std::string saved = t.ReadFile(std::string(kCallerListFileName));
  const std::vector<CallerListBytes> afterSave = Entries(saved);
  const auto at = static_cast<std::size_t>(entry.ListPosition);
  FUZZ_CHECK(entry.ListPosition >= 0 && at < afterSave.size());
  FUZZ_CHECK(afterSave.size() == loaded.size() || (afterSave.size() == loaded.size() + 1 && at == loaded.size()));
  const CallerListRecord saves = DecodeCallerListRecord(afterSave[at]);
  FUZZ_CHECK(saves.Name == caller && saves.Phone == ctx.door.PhoneNumber && saves.Date == today &&
             saves.Attempts == attempts && saves.WaitString == entry.WaitString);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (i != at) FUZZ_CHECK(afterSave[i] == loaded[i]);
  }
  if (at < loaded.size()) FUZZ_CHECK(mine(DecodeCallerListRecord(loaded[at]).Name));

  // Purging: the kept entries are exactly the others that are recent.
  std::vector<CallerListBytes> expected;
  for (const CallerListBytes& b : afterSave) {
    const CallerListRecord r = DecodeCallerListRecord(b);
    if (!mine(r.Name) && !plain(r.Name) && r.Date >= today - kCallerListKeepDays) expected.push_back(b);
  }
  RunDoorCode([&] { PurgeCallerList(ctx, entry); });
  FUZZ_CHECK(entry.ListPosition == -1);
  const std::string purged = t.ReadFile(std::string(kCallerListFileName));
  std::vector<CallerListBytes> kept = Entries(purged);
  FUZZ_CHECK(purged.size() == kept.size() * kCallerListEntrySize);  // at least the caller's went
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  FUZZ_CHECK(kept == expected);
  return 0;
}
