#include "rules/caller_list.h"

#include "logs/log_files.h"
#include "logs/run_time_error.h"
#include "platform/clock.h"
#include "rules/phone_number.h"
#include "shared/session_context.h"
#include "shared/session_state.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vtvr {

namespace {

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kPhoneOffset = 31;
constexpr std::size_t kWaitOffset = 46;
constexpr std::size_t kHelpOffset = 77;
constexpr std::size_t kTerminalOffset = 108;
constexpr std::size_t kDateOffset = 139;
constexpr std::size_t kAttemptsOffset = 143;
constexpr std::int64_t kEntrySize = static_cast<std::int64_t>(kCallerListEntrySize);

template <std::size_t N>
void PutText(CallerListBytes& b, std::size_t offset, const Text<N>& t) {
  b[offset] = static_cast<unsigned char>(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) b[offset + 1 + i] = static_cast<unsigned char>(t[i]);
}

template <std::size_t N>
Text<N> GetText(const CallerListBytes& b, std::size_t offset) {
  std::size_t n = b[offset] < N ? b[offset] : N;
  return Text<N>(std::string_view(reinterpret_cast<const char*>(b.data() + offset + 1), n));
}

// An entry's name field and date, read in place as DecodeCallerListRecord
// reads them.
std::size_t FieldLength(const unsigned char* entry) { return entry[kNameOffset] < 30 ? entry[kNameOffset] : 30; }
std::string_view FieldOf(const unsigned char* entry) {
  return std::string_view(reinterpret_cast<const char*>(entry + kNameOffset + 1), FieldLength(entry));
}
std::int32_t DateOf(const unsigned char* entry) {
  std::uint32_t date = 0;
  for (std::size_t i = 0; i < 4; ++i) date |= static_cast<std::uint32_t>(entry[kDateOffset + i]) << (8 * i);
  return static_cast<std::int32_t>(date);
}

std::uint64_t Word(const unsigned char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether an entry's name field is the caller's: the BBS's user number
// decides where both name one (the same user comes under the alias in one
// drop file and the real name in another); without one, the whole field.
// The caller's text (`mine`) is parsed once, when the test is made. A field
// of the caller's record ends in the record's digits, so the field's last 8
// bytes, compared as one word with the digits' last 8, pass nearly every
// field of another record; a field that ends so is then told by the bytes
// before the digits, and parsed only when a 0 stands there ("#007").
class CallersField {
 public:
  explicit CallersField(std::string_view mine) : mine_(mine), record_(ParsePhoneLogHolder(mine).record) {
    if (record_ < 0) return;
    digits_ = std::to_string(record_);
    std::array<unsigned char, 8> pattern{};
    std::array<unsigned char, 8> mask{};
    const std::size_t tail = digits_.size() < 8 ? digits_.size() : 8;
    for (std::size_t i = 0; i < tail; ++i) {
      pattern[8 - tail + i] = static_cast<unsigned char>(digits_[digits_.size() - tail + i]);
      mask[8 - tail + i] = 0xFF;
    }
    pattern_ = Word(pattern.data());
    mask_ = Word(mask.data());
  }

  // `entry`: an entry's first byte.
  bool Holds(const unsigned char* entry) const {
    const std::size_t length = FieldLength(entry);
    if (record_ < 0) return length == mine_.size() && std::memcmp(entry + kNameOffset + 1, mine_.data(), length) == 0;
    if (length >= 8 && ((Word(entry + kNameOffset + 1 + length - 8) ^ pattern_) & mask_) != 0) return false;
    return HasRecord(FieldOf(entry));
  }

 private:
  // Whether the field's record part is the caller's record, as
  // ParsePhoneLogHolder reads it; parsed only when the digits follow a 0.
  // Out of line, so that a scan inlines the word test alone.
  [[gnu::noinline]] bool HasRecord(std::string_view field) const {
    const std::size_t k = digits_.size();
    if (field.size() < k + 2 || field.substr(field.size() - k) != digits_) return false;
    const char before = field[field.size() - k - 1];
    if (before == '#') return field[field.size() - k - 2] == ' ';
    return before == '0' && ParsePhoneLogHolder(field).record == record_;
  }

  std::string_view mine_;
  std::int64_t record_;
  std::string digits_;  // the record number in decimal, without leading zeros
  std::uint64_t pattern_ = 0;
  std::uint64_t mask_ = 0;
};

// VTVR.LST opened for reading and writing, created empty when it does not
// exist. An existing file is never truncated, so a file that merely cannot
// be opened is never wiped, and two nodes creating it at once lose nothing.
// Each operation holds the whole-file lock from opening to closing, so that
// nodes saving or purging at once do not write over each other's entries.
class ListFile {
 public:
  explicit ListFile(SessionContext& ctx) : ctx_(ctx) {
    Check(ctx.env.fs.Open(kCallerListFileName, OpenMode::kAppend, file_));
    Check(file_->LockExclusive());
  }

  std::int64_t Count() {
    std::int64_t size = 0;
    Check(file_->Size(size));
    return size / kEntrySize;
  }

  // A copy of entry `index`, read through the window.
  CallerListBytes Read(std::int64_t index) {
    CallerListBytes b{};
    std::memcpy(b.data(), At(index), b.size());
    return b;
  }

  // The same, read alone when the window does not hold it, so that the
  // window stays where a pass is.
  CallerListBytes ReadAside(std::int64_t index) {
    if (InWindow(index)) return Read(index);
    CallerListBytes b{};
    std::size_t got = 0;
    Check(file_->ReadAt(index * kEntrySize, b.data(), b.size(), got));
    if (got < b.size()) Check(EIO);
    return b;
  }

  // The bytes of entry `index` in the window, filled from there when it is
  // not (valid until the next fill).
  const unsigned char* At(std::int64_t index) {
    if (!InWindow(index)) Fill(index);
    return EntryInWindow(index);
  }

  // A failed append leaves no partial entry behind.
  void Write(std::int64_t index, const CallerListBytes& b) {
    std::int64_t size = 0;
    Check(file_->Size(size));
    Check(file_->Seek(index * kEntrySize));
    const int rc = file_->Write(b.data(), b.size());
    if (rc != 0 && (index + 1) * kEntrySize > size) file_->Truncate(size / kEntrySize * kEntrySize);
    Check(rc);
    if (InWindow(index)) std::memcpy(window_.get() + Offset(index), b.data(), b.size());
  }

  void Sync() { Check(file_->Sync()); }
  void Truncate(std::int64_t entries) {
    Check(file_->Truncate(entries * kEntrySize));
    if (windowStart_ + windowCount_ > entries) windowCount_ = entries > windowStart_ ? entries - windowStart_ : 0;
  }

  // Calls `look(index, entry)` on the entries from `from` on, in file
  // order, until it returns true; returns that index, or -1 at the end.
  template <typename Look>
  std::int64_t Scan(std::int64_t from, Look look) {
    const std::int64_t count = Count();
    for (std::int64_t i = from; i < count;) {
      const unsigned char* entry = At(i);
      const std::int64_t end = windowStart_ + windowCount_ < count ? windowStart_ + windowCount_ : count;
      for (; i < end; ++i, entry += kCallerListEntrySize) {
        if (look(i, entry)) return i;
      }
    }
    return -1;
  }

  // The first entry from `from` on whose field is `name`'s, or -1.
  std::int64_t Find(std::string_view name, std::int64_t from = 0) {
    const CallersField callers(name);
    return Scan(from, [&](std::int64_t, const unsigned char* entry) { return callers.Holds(entry); });
  }

  // Removes entry `index`: the last entry is moved into its place, made
  // durable, and the file cut by one entry, so a crash in between leaves
  // that entry twice, never lost. Returns the new count.
  std::int64_t RemoveAt(std::int64_t index, std::int64_t count) {
    --count;
    if (index < count) {
      Write(index, ReadAside(count));
      Sync();
    }
    Truncate(count);
    return count;
  }

  // The caller's entry (`mine`), after the caller has taken every entry an
  // earlier door wrote under the name alone (`plain`, when the caller has
  // such a form): the first becomes the caller's entry, renamed in place;
  // any further one is folded into it, keeping the higher attempt count,
  // and removed. Either way no entry of the plain name is left to serve a
  // second account of that name. -1 when the caller has no entry.
  std::int64_t FindTakingOldEntries(const Text<30>& mine, const std::optional<Text<30>>& plain) {
    if (!plain) return Find(mine.view());
    // One pass looks for both: the first entry of each.
    const CallersField callers(mine.view());
    const CallersField oldForm(plain->view());
    std::int64_t at = -1;
    std::int64_t first = -1;
    Scan(0, [&](std::int64_t i, const unsigned char* entry) {
      if (at < 0 && callers.Holds(entry)) at = i;
      if (first < 0 && oldForm.Holds(entry)) first = i;
      return at >= 0 && first >= 0;
    });
    // Every entry before the one taken is of another name, and a take
    // changes nothing before it: the next is looked for from there.
    for (std::int64_t old = first; old >= 0; old = Find(plain->view(), old)) {
      CallerListRecord taken = DecodeCallerListRecord(Read(old));
      if (at < 0) {
        taken.Name = mine;
        Write(old, EncodeCallerListRecord(taken));
        Sync();
        at = old;
        continue;
      }
      CallerListRecord kept = DecodeCallerListRecord(Read(at));
      if (taken.Attempts > kept.Attempts) {
        kept.Attempts = taken.Attempts;
        Write(at, EncodeCallerListRecord(kept));
        Sync();
      }
      const std::int64_t count = RemoveAt(old, Count());
      if (at == count) at = old;  // the caller's entry was the one moved
    }
    return at;
  }

 private:
  void Check(int rc) {
    if (rc != 0) RunTimeIoError(ctx_, rc, kCallerListFileName);
  }

  bool InWindow(std::int64_t index) const { return index >= windowStart_ && index < windowStart_ + windowCount_; }
  std::size_t Offset(std::int64_t index) const {
    return static_cast<std::size_t>(index - windowStart_) * kCallerListEntrySize;
  }
  const unsigned char* EntryInWindow(std::int64_t index) const { return window_.get() + Offset(index); }

  // The window from entry `index` on: as many whole entries as the file has
  // there, at most kWindowEntries; not even one is an input/output error.
  // Its buffer is as large as the first fill needs, so a short list costs
  // no more memory than it holds.
  void Fill(std::int64_t index) {
    const std::int64_t left = Count() - index;
    const std::int64_t entries = left <= 0 ? 1 : left < kWindowEntries ? left : kWindowEntries;
    const std::size_t wanted = static_cast<std::size_t>(entries) * kCallerListEntrySize;
    if (windowBytes_ < wanted) {
      window_ = std::make_unique_for_overwrite<unsigned char[]>(wanted);
      windowBytes_ = wanted;
    }
    windowStart_ = index;
    windowCount_ = 0;
    std::size_t have = 0;
    Check(file_->ReadAt(index * kEntrySize, window_.get(), windowBytes_, have));
    windowCount_ = static_cast<std::int64_t>(have / kCallerListEntrySize);
    if (windowCount_ == 0) Check(EIO);
  }

  // The file is locked from opening to closing, so the window holds what
  // the file holds (the writes here go to both). A pass over the list
  // takes one read a window: reads of about 1 MiB cost a scan little more
  // than the copy out of the page cache.
  static constexpr std::int64_t kWindowEntries = 7281;  // 1 048 464 bytes
  SessionContext& ctx_;
  std::unique_ptr<File> file_;
  std::unique_ptr<unsigned char[]> window_;
  std::size_t windowBytes_ = 0;
  std::int64_t windowStart_ = 0;
  std::int64_t windowCount_ = 0;
};

std::int32_t Today(SessionContext& ctx) { return DayNumber(ctx.env.clock.Now()); }

// The name field an earlier door gave the caller's entry: the name alone.
// None when the caller's own field is that already (no record), or when
// the name itself reads as a holder with a record mark ("Eve #7"): such an
// entry may be another account's own and is never taken.
std::optional<Text<30>> OldFormName(const SessionContext& ctx) {
  if (ctx.door.UserRecordNo < 0) return std::nullopt;
  const Text<30> plain(ctx.door.UserName.view());
  if (ParsePhoneLogHolder(plain.view()).name.size() != plain.size()) return std::nullopt;
  return plain;
}

}  // namespace

Text<30> CallerListName(std::string_view name, std::int32_t recordNo) {
  const std::string holder = PhoneLogHolder(name, recordNo);
  if (holder.size() <= 30) return Text<30>(holder);
  const std::string mark = holder.substr(name.size());
  return Text<30>(std::string(name.substr(0, 30 - mark.size())) + mark);
}

CallerListBytes EncodeCallerListRecord(const CallerListRecord& r) {
  CallerListBytes b{};
  PutText(b, kNameOffset, r.Name);
  PutText(b, kPhoneOffset, r.Phone);
  PutText(b, kWaitOffset, r.WaitString);
  PutText(b, kHelpOffset, r.HelpFile);
  PutText(b, kTerminalOffset, r.TerminalName);
  auto date = static_cast<std::uint32_t>(r.Date);
  for (std::size_t i = 0; i < 4; ++i) {
    b[kDateOffset + i] = static_cast<unsigned char>((date >> (8 * i)) & 0xFF);
  }
  b[kAttemptsOffset] = r.Attempts;
  return b;
}

CallerListRecord DecodeCallerListRecord(const CallerListBytes& b) {
  CallerListRecord r;
  r.Name = GetText<30>(b, kNameOffset);
  r.Phone = GetText<14>(b, kPhoneOffset);
  r.WaitString = GetText<30>(b, kWaitOffset);
  r.HelpFile = GetText<30>(b, kHelpOffset);
  r.TerminalName = GetText<30>(b, kTerminalOffset);
  std::uint32_t date = 0;
  for (std::size_t i = 0; i < 4; ++i) date |= static_cast<std::uint32_t>(b[kDateOffset + i]) << (8 * i);
  r.Date = static_cast<std::int32_t>(date);
  r.Attempts = b[kAttemptsOffset];
  return r;
}

void SaveCallerListEntry(SessionContext& ctx, CallBackEntry& entry) {
  CallerListRecord r;
  r.Name = CallerListName(ctx.door.UserName.view(), ctx.door.UserRecordNo);
  r.Phone = ctx.door.PhoneNumber;
  r.WaitString = entry.WaitString;
  r.HelpFile = entry.HelpFile;
  r.TerminalName = entry.TerminalName;
  r.Date = Today(ctx);
  r.Attempts = entry.Attempts;
  CallerListBytes bytes = EncodeCallerListRecord(r);

  ListFile list(ctx);
  std::int64_t position = entry.ListPosition;
  // Another node's purge may have moved entries since ours was loaded: only
  // overwrite a place that still holds this caller's entry.
  if (position >= 0 &&
      !(position < list.Count() && CallersField(r.Name.view()).Holds(list.Read(position).data()))) {
    position = list.FindTakingOldEntries(r.Name, OldFormName(ctx));
  }
  if (position < 0) position = list.Count();
  list.Write(position, bytes);
  entry.ListPosition = static_cast<std::int32_t>(position);
}

void LoadCallerListEntry(SessionContext& ctx, CallBackEntry& entry) {
  ListFile list(ctx);
  const std::int64_t position =
      list.FindTakingOldEntries(CallerListName(ctx.door.UserName.view(), ctx.door.UserRecordNo), OldFormName(ctx));
  if (position < 0) return;
  CallerListRecord r = DecodeCallerListRecord(list.Read(position));
  entry.WaitString = r.WaitString;
  entry.HelpFile = r.HelpFile;
  entry.TerminalName = r.TerminalName;
  entry.Attempts = r.Attempts;
  entry.ListPosition = static_cast<std::int32_t>(position);
  // Only a whole number of the host's form replaces the host's: a damaged
  // entry never reaches the checks, the dialler or the host's door file.
  if (ctx.config.AllowPhoneChange && IsHostFormNumber(r.Phone.view())) ctx.door.PhoneNumber = r.Phone;
}

void PurgeCallerList(SessionContext& ctx, CallBackEntry& entry) {
  const std::int32_t oldest = Today(ctx) - kCallerListKeepDays;
  const Text<30> mine = CallerListName(ctx.door.UserName.view(), ctx.door.UserRecordNo);
  const std::optional<Text<30>> plain = OldFormName(ctx);
  ListFile list(ctx);
  const CallersField callers(mine.view());
  const auto goes = [&](const unsigned char* e) { return callers.Holds(e) || DateOf(e) < oldest; };
  // The first entry that goes; entries before it stay as they are.
  std::int64_t from = 0;
  if (plain) {
    // Entries of the earlier form become the caller's first, and so go too.
    // Without one, that leaves the list as it is, and the pass that found
    // none also found the first entry to go.
    const CallersField oldForm(plain->view());
    from = -1;
    const bool found = list.Scan(0, [&](std::int64_t i, const unsigned char* e) {
      if (from < 0 && goes(e)) from = i;
      return oldForm.Holds(e);
    }) >= 0;
    if (found) {
      (void)list.FindTakingOldEntries(mine, plain);
      from = 0;
    }
  }
  // The lock keeps other nodes out, so the count changes only here.
  std::int64_t count = list.Count();
  std::int64_t i = from < 0 ? count : from;
  while (i < count) {
    if (!goes(list.At(i))) {
      ++i;
      continue;
    }
    // The entry moved in is looked at next.
    count = list.RemoveAt(i, count);
  }
  // Every entry of the caller is gone.
  entry.ListPosition = -1;
}

}  // namespace vtvr

namespace vtvr {

std::vector<CallerListRecord> ReadCallerList(SessionContext& ctx) {
  std::vector<CallerListRecord> records;
  if (!ctx.env.fs.Exists(kCallerListFileName)) return records;
  ListFile list(ctx);
  const std::int64_t count = list.Count();
  records.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) records.push_back(DecodeCallerListRecord(list.Read(i)));
  return records;
}

bool CallerListNameIs(std::string_view field, std::string_view name) {
  if (SameAsciiIgnoreCase(TrimBlanks(field), TrimBlanks(name))) return true;
  // "Eve #7" names one account: only its own field matches.
  if (ParsePhoneLogHolder(name).name.size() != name.size()) return false;
  const PhoneLogHolderParts parts = ParsePhoneLogHolder(field);
  return parts.record >= 0 && SameAsciiIgnoreCase(TrimBlanks(parts.name), TrimBlanks(name));
}

std::vector<CallerListRecord> RemoveCallerEntries(SessionContext& ctx, std::string_view name) {
  std::vector<CallerListRecord> removed;
  if (!ctx.env.fs.Exists(kCallerListFileName)) return removed;
  ListFile list(ctx);
  std::int64_t count = list.Count();
  std::int64_t i = 0;
  while (i < count) {
    CallerListRecord r = DecodeCallerListRecord(list.Read(i));
    if (!CallerListNameIs(r.Name.view(), name)) {
      ++i;
      continue;
    }
    removed.push_back(r);
    count = list.RemoveAt(i, count);
  }
  return removed;
}

}  // namespace vtvr
