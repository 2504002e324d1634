#include "rules/phone_lists.h"

#include "config/messages.h"
#include "console/door_console.h"
#include "console/modem_link.h"
#include "console/status_line.h"
#include "host/user_file.h"
#include "host/user_record.h"
#include "logs/log_files.h"
#include "logs/run_time_error.h"
#include "platform/buffered_reader.h"
#include "platform/text.h"
#include "rules/append_mark.h"
#include "rules/ini_walk.h"
#include "rules/list_scan.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/phone_number.h"
#include "rules/text_util.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

namespace vtvr {

namespace {

constexpr std::size_t kListBufferSize = 4096;
constexpr std::size_t kUserBufferSize = 5040;  // 16 records
constexpr std::size_t kPreValidatedLineLength = 80;
constexpr std::size_t kCallerIdLineLength = 80;
constexpr std::size_t kNumberLength = 12;
constexpr std::size_t kCallerIdDigits = 10;
constexpr std::uint32_t kDotTimeOutTicks = 182;  // 10 seconds
constexpr int kProgressEvery = 20;

constexpr std::string_view kFound = "\xFE Found phonenumber ";
constexpr std::string_view kValidatedLog = "VTVR.VAL";

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperCaseCp437(c);
  return out;
}

// A security level word: a 16-bit integer that is not negative.
std::optional<std::uint16_t> LevelWord(std::string_view word) {
  int value = 0;
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  if (value < 0 || value > 32767) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A [PreValidated] or VTVR.OK line without its remark: a ";" after a blank
// or a tab begins one ("200-234-* ; branch office"), while a ";" right
// after a word separates the words ("200-234-5678;secret;30").
std::string_view WithoutRemark(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

// Word n (from 1) of a pre-validation line, without the blanks around it.
std::string_view PreValidationWord(std::string_view line, int n) {
  return TrimBlanks(rules_detail::ExtractWord(WithoutRemark(line), n, ",;"));
}

// The reader's construction status as the run-time check reports it.
int OpenError(int status) { return status == BufferedReader::kNotEnoughMemory ? ENOMEM : status; }

// The numbers a refusal is judged on: the number in effect (the one the
// call-back dials) and the number the host handed over, when it is another,
// each also in the host's form of the line it reaches (LineNumber), so that
// a list entry written AAA-EEE-NNNN also blocks "1-200-234-5678" or the
// seven digits "234-5678" of the own area.
std::vector<std::string> JudgedNumbers(const SessionContext& ctx) {
  std::vector<std::string> numbers;
  auto add = [&](std::string_view n) {
    if (n.empty()) return;
    for (const std::string& known : numbers) {
      if (known == n) return;
    }
    numbers.emplace_back(n);
  };
  for (std::string_view n : {ctx.door.PhoneNumber.view(), ctx.door.HostPhoneNumber.view()}) {
    add(n);
    add(LineNumber(n, ctx.config.LocalAreaCode.view()));
  }
  if (numbers.empty()) numbers.emplace_back();
  return numbers;
}

bool ScanListFileFor(SessionContext& ctx, std::string_view fileName, const std::vector<std::string>& numbers,
                     std::string& line, std::size_t maxLineLength,
                     std::string_view (*pattern)(std::string_view) = nullptr) {
  BufferedReader reader(ctx.env.fs, fileName, kListBufferSize, 0);
  if (reader.Status() == BufferedReader::kNotEnoughMemory) throw DoorExit{kExitNoReaderMemory};
  if (reader.Status() == BufferedReader::kFileNotFound) {
    line = " ";
    return false;
  }
  if (reader.Status() != BufferedReader::kOk) RunTimeIoError(ctx, reader.Status(), fileName);

  ShowStatus(ctx, "[ Scanning " + std::string(BaseName(fileName)) + " ]");
  const bool matched = FirstMatchingLine(reader, numbers, maxLineLength, pattern, line);
  const int error = reader.Error();
  reader.Close();
  if (error != 0) RunTimeIoError(ctx, error, fileName);
  if (matched) {
    ctx.env.screen.WriteLine(std::string(kFound) + std::string(Cut(line, kNumberLength)));
  } else {
    line = " ";
  }
  ClearStatus(ctx);
  return matched;
}

bool InPreValidatedSection(SessionContext& ctx, std::string_view number, std::string& line) {
  return rules_detail::FindInSection(ctx, "PreValidated", line, [&](std::string& l) {
    if (l.size() > kPreValidatedLineLength) l.resize(kPreValidatedLineLength);
    return MatchNumberPattern(WithoutRemark(l), number);
  });
}

// `number` stands in `line` as a number of its own, not as a part of a
// longer one: no digit or dash right before it (but for a long-distance
// "1" or "1-") and no digit right after it.
bool HoldsNumberOfItsOwn(std::string_view line, std::string_view number) {
  auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
  auto joined = [&](std::size_t i) { return digit(i) || line[i] == '-'; };
  for (std::size_t at = line.find(number); at != std::string_view::npos; at = line.find(number, at + 1)) {
    const std::size_t end = at + number.size();
    if (end < line.size() && digit(end)) continue;
    std::size_t start = at;
    if (start > 0 && line[start - 1] == '-') --start;
    if (start > 0 && line[start - 1] == '1') --start;
    else start = at;
    if (start > 0 && joined(start - 1)) continue;
    return true;
  }
  return false;
}

// The caller-ID file is searched for the host's number only when that is a
// whole number of ten digits: a part of one would be found in any line.
bool InCallerIdFile(SessionContext& ctx, std::string_view number) {
  const std::string fileName = ctx.config.CallerIdFile.str();
  if (fileName.empty() || !ctx.env.fs.Exists(fileName)) return false;
  ctx.env.screen.Write("\xFE Scanning Caller ID file ");
  std::string digits;
  for (char c : number) {
    if (c != '-') digits += c;
  }
  const bool whole = digits.size() == kCallerIdDigits && PhoneKey(digits).digits() == digits;

  BufferedReader reader(ctx.env.fs, fileName, kListBufferSize, 0);
  if (reader.Status() != BufferedReader::kOk) RunTimeIoError(ctx, OpenError(reader.Status()), fileName);
  std::string line;
  bool found = false;
  while (whole && !found && reader.NextLine(line)) {
    if (line.size() > kCallerIdLineLength) line.resize(kCallerIdLineLength);
    found = HoldsNumberOfItsOwn(line, digits) || HoldsNumberOfItsOwn(line, number);
  }
  if (reader.Error() != 0) RunTimeIoError(ctx, reader.Error(), fileName);
  reader.Close();
  ctx.env.screen.WriteLine(found ? "Found: " + line : std::string("[number not found]"));
  return found;
}

}  // namespace

std::string ScanProgressText(std::int64_t percent) {
  std::string figure = percent < 0 ? std::string() : std::to_string(percent);
  if (figure.size() < 3) figure.insert(0, 3 - figure.size(), ' ');
  return "(" + figure + "%) Scanning";
}

namespace {

void SendProgressDot(SessionContext& ctx) {
  if (!ctx.console || IsLocalSession(ctx)) return;
  if (ModemLink* modem = ctx.console->Modem()) modem->PutChar('.', kDotTimeOutTicks);
}

void Write(SessionContext& ctx, std::string_view text) {
  if (ctx.console) ctx.console->Write(text);
}

void WriteLine(SessionContext& ctx, std::string_view text) {
  if (ctx.console) ctx.console->WriteLine(text);
}

bool MatchesAnyField(const std::vector<PhoneKey>& keys, const std::uint8_t* field, std::size_t capacity) {
  for (const PhoneKey& k : keys) {
    if (k.MatchesField(field, capacity)) return true;
  }
  return false;
}

// Another validated user of the host's user file has one of the numbers.
// `report`: the scan shows its progress to the caller (the check before the
// call-back); the check at the grant is quiet.
bool DuplicateInUserFile(SessionContext& ctx, const std::vector<PhoneKey>& keys, bool report) {
  if (!UserFileInUse(ctx)) return false;  // [Host] UserFile=none
  const std::string path = UserFilePath(ctx);
  auto reader = std::make_unique<BufferedReader>(ctx.env.fs, path, kUserBufferSize, UserRecord::kSize);
  if (reader->Status() == BufferedReader::kNotEnoughMemory) {
    reader = std::make_unique<BufferedReader>(ctx.env.fs, path, UserRecord::kSize, UserRecord::kSize);
  }
  if (reader->Status() == BufferedReader::kNotEnoughMemory) throw DoorExit{kExitNoReaderMemory};
  if (reader->Status() == BufferedReader::kFileNotFound) return false;
  if (reader->Status() != BufferedReader::kOk) RunTimeIoError(ctx, reader->Status(), path);

  if (report) {
    ShowStatus(ctx, "[ Scanning VTUSERS.DAT ]");
    Write(ctx, ScanProgressText(-1));
  }
  const std::int64_t total = reader->FileSize() / static_cast<std::int64_t>(UserRecord::kSize);
  const std::string_view name = ctx.door.UserName.view();
  const std::int64_t ownRecord = ctx.door.UserRecordNo;
  const int validated = ctx.config.ValidatedSecurity;
  std::int64_t count = 0;
  std::int64_t shown = -1;
  bool duplicate = false;
  std::string found;
  // The take that finds the end is counted too, so a file of 20n - 1
  // records shows one more progress step.
  for (bool more = true; more && !duplicate;) {
    const std::uint8_t* bytes = reader->NextRecord();
    more = bytes != nullptr;
    // Only a record with one of the numbers is decoded: the scan's cost is
    // then the file's reading, not the decoding of every record.
    if (more && MatchesAnyField(keys, bytes + UserRecord::kPhoneOffset, UserRecord::kPhoneMaxLength)) {
      UserRecord record =
          UserRecord::Decode(std::span<const std::uint8_t, UserRecord::kSize>(bytes, UserRecord::kSize));
      // The caller's own record is the one the door file names, whatever
      // name it holds: a second account of the caller's name is another
      // holder. Without a record number the name is all there is.
      const bool own = ownRecord >= 0 ? count == ownRecord : record.Name.view() == name;
      duplicate = record.IsValidated(validated) && !own;
      if (duplicate) found = record.Phone.str();
    }
    ++count;
    if (report && count % kProgressEvery == 0) {
      SendProgressDot(ctx);
      // The line is rewritten in place, and only when its figure changes.
      const std::int64_t percent = total > 0 ? count * 100 / total : 100;  // grown since opened
      if (percent != shown) Write(ctx, "\r" + ScanProgressText(percent));
      shown = percent;
    }
  }
  const int error = reader->Error();
  reader.reset();
  if (error != 0) RunTimeIoError(ctx, error, path);
  if (report) {
    ClearStatus(ctx);
    WriteLine(ctx, "\r" + ScanProgressText(100));
  }
  if (duplicate) ctx.env.screen.WriteLine(std::string(kFound) + WithoutControlBytes(found));
  return duplicate;
}

}  // namespace

ValidatedEntry ParseValidatedLine(std::string_view line) {
  constexpr std::string_view kShape = " at ##:##:## on ##-##-## : ";
  for (std::size_t p = line.find(" at "); p != std::string_view::npos; p = line.find(" at ", p + 1)) {
    if (line.size() < p + kShape.size()) break;
    bool fits = true;
    for (std::size_t i = 0; i < kShape.size() && fits; ++i) {
      const char c = line[p + i];
      fits = kShape[i] == '#' ? (c >= '0' && c <= '9') : c == kShape[i];
    }
    if (fits) return {line.substr(0, p), line.substr(p + kShape.size()), true};
  }
  return {line, {}, false};
}

namespace {

// Who VTVR.VAL shows validated with each key.
struct Holders {
  bool caller = false;  // an entry provably the caller's own (IsTheCallersEntry)
  bool other = false;   // an entry of anyone else, or of nobody known
};

// What the lines of VTVR.VAL read so far showed.
struct LogFacts {
  std::vector<Holders> holders;  // per key
  bool whole = false;            // read from the first line
  std::int64_t from = 0;         // entries from here on count for otherSince
  bool otherSince = false;       // an entry of another holder at or after `from`
  std::string otherLine;         // the first entry of another holder
};

// An entry is the caller's own only when it names this account: the host's
// record number, the BBS's user number, is the account, whatever name the
// drop file gave with it (one package writes the alias into DOOR32.SYS and
// the real name into DOOR.SYS for the same user). A name alone proves
// nothing (two accounts may give one real name, and names are cut and
// filtered), so without a record number on either side, as with a DORINFO
// door file or a line written before records were, no entry is the caller's.
bool IsTheCallersEntry(const SessionContext& ctx, const ValidatedEntry& entry) {
  if (!entry.named || ctx.door.UserRecordNo < 0) return false;
  const PhoneLogHolderParts parts = ParsePhoneLogHolder(entry.holder);
  return parts.record == static_cast<std::int64_t>(ctx.door.UserRecordNo) + 1;
}

// Reads the VTVR.VAL lines that `facts` has not seen into it: those after
// `mark` while the log still holds what the mark saw, otherwise (facts
// begun afresh) those from byte `start` on (0: the whole log; a log shorter
// than that, rotated since, is read whole, and all its entries count for
// otherSince). The log streams through the list files' reader, so memory
// does not grow with it. `mark` is taken after the last whole line (a line
// another node is still writing is read again next time). A missing log
// shows no one.
void ReadValidatedLog(SessionContext& ctx, const std::vector<PhoneKey>& keys, std::int64_t start,
                      std::int64_t from, LogFacts& facts, AppendMark& mark) {
  auto open = [&](std::int64_t at) {
    BufferedReader::Options options;
    options.from = at;
    return std::make_unique<BufferedReader>(ctx.env.fs, kValidatedLog, kListBufferSize, 0, options);
  };
  std::unique_ptr<BufferedReader> reader;
  bool since = false;
  if (mark.taken()) {
    reader = open(mark.end());
    if (reader->Status() == BufferedReader::kOk) {
      int rc = 0;
      since = mark.Holds(*reader->file(), rc);
      if (rc != 0) RunTimeIoError(ctx, rc, kValidatedLog);
    }
  }
  if (!since) {
    reader = open(start);
    facts = LogFacts{};
    facts.holders.resize(keys.size());
    facts.whole = start == 0 || start > reader->FileSize();
    facts.from = from > reader->FileSize() ? 0 : from;
  }
  if (reader->Status() == BufferedReader::kFileNotFound) {
    mark = AppendMark();
    return;
  }
  if (reader->Status() != BufferedReader::kOk) RunTimeIoError(ctx, OpenError(reader->Status()), kValidatedLog);

  std::string_view line;
  std::int64_t lineStart = reader->Offset();
  std::int64_t end = lineStart;  // after the last whole line
  while (reader->NextLineView(line)) {
    if (reader->LineEnded()) end = reader->Offset();
    // Nearly every line begins with a number in the host's form and " at".
    // Its key is then that of those 12 characters wherever the entry's
    // shape is found (a key comes from at most 14 characters, and " a"
    // adds no digit): a line no key matches there is passed unparsed.
    const auto* chars = reinterpret_cast<const unsigned char*>(line.data());
    bool parse = !line.empty();
    if (line.size() >= 14 && line[12] == ' ' && line[13] == 'a' && PhoneKey::IsHostFormChars(chars)) {
      parse = false;
      for (const PhoneKey& key : keys) parse = parse || key.MatchesChars(chars, 12);
    }
    if (parse) {
      const ValidatedEntry entry = ParseValidatedLine(line);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!keys[k].Matches(entry.number)) continue;
        if (IsTheCallersEntry(ctx, entry)) {
          facts.holders[k].caller = true;
          continue;
        }
        if (facts.otherLine.empty()) facts.otherLine = line;
        facts.holders[k].other = true;
        if (lineStart >= facts.from) facts.otherSince = true;
      }
    }
    lineStart = reader->Offset();
  }
  if (reader->Error() != 0) RunTimeIoError(ctx, reader->Error(), kValidatedLog);
  const int rc = mark.Take(*reader->file(), end);
  if (rc != 0) RunTimeIoError(ctx, rc, kValidatedLog);
}

}  // namespace

// What a duplicate judgement has read, kept so that the grant's judgement
// under the index lock reads only what other nodes appended since.
struct DuplicateFacts {
  bool keysKnown = false;
  bool allowed = false;  // a number was on [AllowDuplicate]
  std::vector<PhoneKey> keys;
  std::vector<bool> inIndex;  // per key
  AppendMark indexMark;
  LogFacts log;
  AppendMark logMark;
  std::vector<std::optional<bool>> userFileHolds;  // per key, once scanned
  std::optional<bool> userFileHoldsAny;
  bool duplicate = false;  // what the judgement found
  // Whether VTVR.VAL records this account with the caller's number, and
  // how far the log was read for that.
  LogFacts record;
  AppendMark recordMark;
};

GrantCheck::GrantCheck() = default;
GrantCheck::~GrantCheck() = default;
GrantCheck::GrantCheck(GrantCheck&&) noexcept = default;
GrantCheck& GrantCheck::operator=(GrantCheck&&) noexcept = default;

namespace {

// The numbers judged, as keys, without those on [AllowDuplicate].
void FindKeys(SessionContext& ctx, DuplicateFacts& facts) {
  if (facts.keysKnown) return;
  facts.keysKnown = true;
  for (const std::string& number : JudgedNumbers(ctx)) {
    const PhoneKey key(number, ctx.config.LocalAreaCode.view());
    if (key.empty()) continue;
    std::string line;
    if (rules_detail::FindInSection(ctx, "AllowDuplicate", line,
                                    [&](const std::string& l) { return key.Matches(Cut(l, kNumberLength)); })) {
      facts.allowed = true;
      continue;
    }
    bool known = false;
    for (const PhoneKey& k : facts.keys) known = known || k == key;
    if (!known) facts.keys.push_back(key);
  }
  facts.userFileHolds.resize(facts.keys.size());
}

// An index entry of a number can be the caller's own: left by a validation
// of this caller that was cut short before the new level reached the host.
// It is taken as such when VTVR.VAL shows this account (name and record
// number) validated with that number and neither VTVR.VAL nor the user file
// shows anyone else with it.
bool IndexEntryIsTheCallersOwn(SessionContext& ctx, DuplicateFacts& facts, std::size_t k) {
  const Holders& holders = facts.log.holders[k];
  if (holders.other || !holders.caller) return false;
  if (!facts.userFileHolds[k]) facts.userFileHolds[k] = DuplicateInUserFile(ctx, {facts.keys[k]}, false);
  return !*facts.userFileHolds[k];
}

// The duplicate judgement on the numbers of JudgedNumbers: before the
// call-back with its reports (`report`), and again at the grant, quietly,
// where `validatedLogFrom` (not negative) also counts the VTVR.VAL entries
// other nodes wrote since the first judgement. What `facts` has read
// already is not read again: VTVR.IDX and VTVR.VAL only from where it
// stopped (the whole file when it was rewritten since), the user file not
// at all.
bool JudgeDuplicate(SessionContext& ctx, bool report, std::int64_t validatedLogFrom, DuplicateFacts& facts) {
  if (ctx.config.AllowDuplicates) return false;
  FindKeys(ctx, facts);
  if (facts.allowed && report) ReportReason(ctx, ReasonCode::kAllowDup);
  const std::vector<PhoneKey>& keys = facts.keys;
  if (keys.empty()) return false;
  // VTVR.VAL from where the judgement needs it: the whole log, or only the
  // entries since the validation began.
  auto readLog = [&](bool whole) {
    if (whole && !facts.log.whole) facts.logMark = AppendMark();
    ReadValidatedLog(ctx, keys, whole ? 0 : validatedLogFrom, validatedLogFrom, facts.log, facts.logMark);
  };

  bool duplicate = false;
  if (ctx.config.UseIndex) {
    if (report) {
      ReportReason(ctx, ReasonCode::kScanDup);
      ShowStatus(ctx, "[ Scanning VTVR.IDX ]");
    }
    ScanIndexSince(ctx, keys, facts.inIndex, facts.indexMark);
    bool held = false;
    for (std::size_t k = 0; k < keys.size(); ++k) held = held || facts.inIndex[k];
    if (held) {
      // Another holder among the entries since the validation began
      // decides at once (as below); only otherwise is the whole log needed
      // to tell the caller's own entry.
      if (validatedLogFrom >= 0) {
        readLog(facts.log.whole);
        duplicate = facts.log.otherSince;
      }
      for (std::size_t k = 0; k < keys.size() && !duplicate; ++k) {
        if (!facts.inIndex[k]) continue;
        readLog(true);
        duplicate = !IndexEntryIsTheCallersOwn(ctx, facts, k);
      }
    }
    if (report) ClearStatus(ctx);
  } else {
    // Without a host user file the door's own VTVR.VAL is the only list of
    // validated numbers left, so it is searched whatever ScanValidatedLog says.
    const bool userFile = UserFileInUse(ctx);
    if (ctx.config.ScanValidatedLog || !userFile) {
      if (report) {
        ReportReason(ctx, ReasonCode::kScanVal);
        ShowStatus(ctx, "[ Scanning VTVR.VAL ]");
      }
      readLog(true);
      if (report) ClearStatus(ctx);
      for (const Holders& h : facts.log.holders) duplicate = duplicate || h.other;
      if (duplicate) {
        ctx.env.screen.WriteLine(std::string(kFound) + WithoutControlBytes(Cut(facts.log.otherLine, kNumberLength)));
      }
    }
    if (!duplicate && userFile) {
      if (report) ReportReason(ctx, ReasonCode::kScanDup);
      if (!facts.userFileHoldsAny) facts.userFileHoldsAny = DuplicateInUserFile(ctx, keys, report);
      duplicate = *facts.userFileHoldsAny;
    }
  }
  if (!duplicate && validatedLogFrom >= 0) {
    readLog(facts.log.whole);
    duplicate = facts.log.otherSince;
  }
  return duplicate;
}

}  // namespace

bool ScanListFile(SessionContext& ctx, std::string_view fileName, std::string& line,
                  std::size_t maxLineLength) {
  return ScanListFileFor(ctx, fileName, {ctx.door.PhoneNumber.str()}, line, maxLineLength);
}

bool NumberIsTheHosts(const SessionContext& ctx) {
  const std::string_view host = ctx.door.HostPhoneNumber.view();
  const std::string_view inEffect = ctx.door.PhoneNumber.view();
  return host == inEffect || PhoneKey(host).Matches(inEffect);
}

bool IsPreValidated(SessionContext& ctx) {
  // What grants is judged on the number the host handed over. A number the
  // caller corrected (here or in an earlier session) is proven only by the
  // call-back, so it is never pre-validated.
  if (!NumberIsTheHosts(ctx)) return false;
  // Only a whole line is looked up, in the host's form: a pattern is
  // compared over the number's length, so a part of a number in the profile
  // ("2", "200-234") would match every entry that begins so.
  const std::string host = LineNumber(ctx.door.HostPhoneNumber.view(), ctx.config.LocalAreaCode.view());
  if (!IsDialableLineNumber(host)) return false;

  std::string line;
  bool pre = InPreValidatedSection(ctx, host, line);
  if (!pre) pre = ScanListFileFor(ctx, "VTVR.OK", {host}, line, kPreValidatedLineLength, WithoutRemark);
  if (pre) {
    std::string password = Upper(PreValidationWord(line, 2));
    if (!password.empty()) pre = password == Upper(ctx.door.UserPassword.view());
    if (pre) {
      if (auto level = LevelWord(PreValidationWord(line, 3))) {
        ctx.config.ValidatedSecurity = *level;
      }
    }
    return pre;
  }
  // A caller-ID line shows that the line called, not whose account it is:
  // a number another account holds is no grant (the qualification then
  // refuses it as a duplicate).
  if (!InCallerIdFile(ctx, host) || IsDuplicateAtGrant(ctx, -1)) return false;
  ReportReason(ctx, ReasonCode::kCallerId);
  return true;
}

bool IsDoNotValidate(SessionContext& ctx) {
  const std::vector<std::string> numbers = JudgedNumbers(ctx);
  std::string line;
  if (rules_detail::FindInSection(ctx, "DoNotValidate", line,
                                  [&](const std::string& l) { return MatchesAny(l, numbers); })) {
    return true;
  }
  return ScanListFileFor(ctx, "VTVR.BAD", numbers, line, BufferedReader::kMaxLine);
}

bool IsDuplicateNumber(SessionContext& ctx) {
  DuplicateFacts facts;
  return JudgeDuplicate(ctx, true, -1, facts);
}

bool IsDuplicateAtGrant(SessionContext& ctx, std::int64_t validatedLogFrom) {
  DuplicateFacts facts;
  return JudgeDuplicate(ctx, false, validatedLogFrom, facts);
}

namespace {

// The caller's own key: that of the number in effect, as LogPhoneNumber
// writes it. Empty when no entry can be provably the caller's.
PhoneKey RecordKey(const SessionContext& ctx) {
  const PhoneKey key(ctx.door.PhoneNumber.view(), ctx.config.LocalAreaCode.view());
  return ctx.door.UserRecordNo < 0 ? PhoneKey() : key;
}

bool RecordsTheCaller(SessionContext& ctx, LogFacts& facts, AppendMark& mark) {
  const PhoneKey key = RecordKey(ctx);
  if (key.empty()) return false;
  ReadValidatedLog(ctx, {key}, 0, -1, facts, mark);
  return !facts.holders.empty() && facts.holders.front().caller;
}

}  // namespace

GrantCheck PrepareGrantCheck(SessionContext& ctx, std::int64_t validatedLogFrom, bool judge) {
  GrantCheck check;
  check.facts_ = std::make_unique<DuplicateFacts>();
  check.validatedLogFrom_ = validatedLogFrom;
  if (judge) check.facts_->duplicate = JudgeDuplicate(ctx, false, validatedLogFrom, *check.facts_);
  RecordsTheCaller(ctx, check.facts_->record, check.facts_->recordMark);
  return check;
}

bool IsDuplicateAtGrant(SessionContext& ctx, GrantCheck& check) {
  if (!check.facts_) return IsDuplicateAtGrant(ctx, check.validatedLogFrom_);
  if (check.facts_->duplicate) return true;
  return JudgeDuplicate(ctx, false, check.validatedLogFrom_, *check.facts_);
}

bool ValidatedLogRecordsTheCaller(SessionContext& ctx) {
  LogFacts facts;
  AppendMark mark;
  return RecordsTheCaller(ctx, facts, mark);
}

bool ValidatedLogRecordsTheCaller(SessionContext& ctx, GrantCheck& check) {
  if (!check.facts_) return ValidatedLogRecordsTheCaller(ctx);
  return RecordsTheCaller(ctx, check.facts_->record, check.facts_->recordMark);
}

std::int64_t ValidatedLogSize(SessionContext& ctx) {
  std::int64_t size = 0;
  return ctx.env.fs.FileSize(kValidatedLog, size) == 0 ? size : 0;
}

}  // namespace vtvr
