#include "rules/phone_lists.h"

#include "callback/modem_link.h"
#include "config/messages.h"
#include "console/door_console.h"
#include "console/status_line.h"
#include "host/user_file.h"
#include "host/user_record.h"
#include "platform/buffered_reader.h"
#include "rules/ini_walk.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/text_util.h"
#include "session/door_exit.h"
#include "session/fatal_error.h"
#include "session/session_context.h"

#include <cerrno>
#include <charconv>
#include <optional>

namespace vtvr {

namespace {

constexpr std::size_t kListBufferSize = 4096;
constexpr std::size_t kUserBufferSize = 5040;  // 16 records
constexpr std::size_t kPreValidatedLineLength = 80;
constexpr std::size_t kCallerIdLineLength = 80;
constexpr std::size_t kNumberLength = 12;
constexpr std::uint32_t kDotTimeOutTicks = 182;  // 10 seconds
constexpr int kProgressEvery = 20;

constexpr ReasonCode kReasonAllowDup = 9;
constexpr ReasonCode kReasonScanVal = 17;
constexpr ReasonCode kReasonScanDup = 18;
constexpr ReasonCode kReasonCallerId = 28;

constexpr std::string_view kFound = "\xFE Found phonenumber ";

std::string_view Cut(std::string_view s, std::size_t n) { return s.substr(0, s.size() < n ? s.size() : n); }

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

// The reader's construction status as the run-time check reports it.
int OpenError(int status) { return status == BufferedReader::kNotEnoughMemory ? ENOMEM : status; }

bool InPreValidatedSection(SessionContext& ctx, std::string_view number, std::string& line) {
  return rules_detail::FindInSection(ctx, "PreValidated", line, [&](std::string& l) {
    if (l.size() > kPreValidatedLineLength) l.resize(kPreValidatedLineLength);
    return MatchNumberPattern(l, number);
  });
}

bool InCallerIdFile(SessionContext& ctx) {
  const std::string fileName = ctx.config.CallerIdFile.str();
  if (fileName.empty() || !ctx.env.fs.Exists(fileName)) return false;
  ctx.env.screen.Write("\xFE Scanning Caller ID file ");
  const std::string number = ctx.door.PhoneNumber.str();
  std::string digits;
  for (char c : number) {
    if (c != '-') digits += c;
  }

  BufferedReader reader(ctx.env.fs, fileName, kListBufferSize, 0);
  if (reader.Status() != BufferedReader::kOk) RunTimeIoError(ctx, OpenError(reader.Status()), fileName);
  std::string line;
  bool found = false;
  while (!found && reader.NextLine(line)) {
    if (line.size() > kCallerIdLineLength) line.resize(kCallerIdLineLength);
    found = (!digits.empty() && line.find(digits) != std::string::npos) ||
            (!number.empty() && line.find(number) != std::string::npos);
  }
  if (reader.Error() != 0) RunTimeIoError(ctx, reader.Error(), fileName);
  reader.Close();
  if (found) ReportReason(ctx, kReasonCallerId);
  ctx.env.screen.WriteLine(found ? "Found: " + line : std::string("[number not found]"));
  return found;
}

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

// The record's Phone field, as decoding would give it, equals `number`.
bool PhoneFieldEquals(const std::uint8_t* record, std::string_view number) {
  const std::uint8_t* field = record + UserRecord::kPhoneOffset;
  constexpr std::size_t kMax = UserRecord::kPhoneMaxLength;
  const std::size_t len = field[0] < kMax ? field[0] : kMax;
  if (len != number.size()) return false;
  for (std::size_t i = 0; i < len; ++i) {
    if (field[1 + i] != static_cast<std::uint8_t>(number[i])) return false;
  }
  return true;
}

bool DuplicateInUserFile(SessionContext& ctx) {
  const std::string path = UserFilePath(ctx);
  auto reader = std::make_unique<BufferedReader>(ctx.env.fs, path, kUserBufferSize, UserRecord::kSize);
  if (reader->Status() == BufferedReader::kNotEnoughMemory) {
    reader = std::make_unique<BufferedReader>(ctx.env.fs, path, UserRecord::kSize, UserRecord::kSize);
  }
  if (reader->Status() == BufferedReader::kNotEnoughMemory) throw DoorExit{kExitNoReaderMemory};
  if (reader->Status() == BufferedReader::kFileNotFound) return false;
  if (reader->Status() != BufferedReader::kOk) RunTimeIoError(ctx, reader->Status(), path);

  ShowStatus(ctx, "[ Scanning VTUSERS.DAT ]");
  Write(ctx, "(   %) Scanning");
  const std::int64_t total = reader->FileSize() / static_cast<std::int64_t>(UserRecord::kSize);
  const std::string_view number = ctx.door.PhoneNumber.view();
  const std::string_view name = ctx.door.UserName.view();
  const int validated = ctx.config.ValidatedSecurity;
  std::int64_t count = 0;
  bool duplicate = false;
  // The take that finds the end is counted too, so a file of 20n - 1
  // records shows one more progress step.
  for (bool more = true; more && !duplicate;) {
    const std::uint8_t* bytes = reader->NextRecord();
    more = bytes != nullptr;
    // Only a record with the caller's number is decoded: the scan's cost is
    // then the file's reading, not the decoding of every record.
    if (more && PhoneFieldEquals(bytes, number)) {
      UserRecord record =
          UserRecord::Decode(std::span<const std::uint8_t, UserRecord::kSize>(bytes, UserRecord::kSize));
      duplicate = record.IsValidated(validated) && record.Name.view() != name;
    }
    ++count;
    if (count % kProgressEvery == 0) {
      SendProgressDot(ctx);
      Write(ctx, "(" + std::to_string(total > 0 ? count * 100 / total : 100));  // grown since opened
    }
  }
  const int error = reader->Error();
  reader.reset();
  if (error != 0) RunTimeIoError(ctx, error, path);
  ClearStatus(ctx);
  WriteLine(ctx, "(100%)");
  if (duplicate) ctx.env.screen.WriteLine(std::string(kFound) + std::string(number));
  return duplicate;
}

}  // namespace

bool ScanListFile(SessionContext& ctx, std::string_view fileName, std::string& line,
                  std::size_t maxLineLength) {
  BufferedReader reader(ctx.env.fs, fileName, kListBufferSize, 0);
  if (reader.Status() == BufferedReader::kNotEnoughMemory) throw DoorExit{kExitNoReaderMemory};
  if (reader.Status() == BufferedReader::kFileNotFound) {
    line = " ";
    return false;
  }
  if (reader.Status() != BufferedReader::kOk) RunTimeIoError(ctx, reader.Status(), fileName);

  ShowStatus(ctx, "[ Scanning " + std::string(BaseName(fileName)) + " ]");
  const std::string_view number = ctx.door.PhoneNumber.view();
  bool matched = false;
  while (!matched && reader.NextLine(line)) {
    if (line.size() > maxLineLength) line.resize(maxLineLength);
    matched = MatchNumberPattern(line, number);
  }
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

bool IsPreValidated(SessionContext& ctx) {
  const std::string_view number = ctx.door.PhoneNumber.view();
  std::string line;
  bool pre = InPreValidatedSection(ctx, number, line);
  if (!pre) pre = ScanListFile(ctx, "VTVR.OK", line, kPreValidatedLineLength);
  if (pre) {
    std::string password = Upper(rules_detail::ExtractWord(line, 2, ",;"));
    if (!password.empty()) pre = password == Upper(ctx.door.UserPassword.view());
    if (pre) {
      if (auto level = LevelWord(rules_detail::ExtractWord(line, 3, ",;"))) {
        ctx.config.ValidatedSecurity = *level;
      }
    }
    return pre;
  }
  return InCallerIdFile(ctx);
}

bool IsDoNotValidate(SessionContext& ctx) {
  const std::string_view number = ctx.door.PhoneNumber.view();
  std::string line;
  if (rules_detail::FindInSection(ctx, "DoNotValidate", line,
                                  [&](const std::string& l) { return MatchNumberPattern(l, number); })) {
    return true;
  }
  return ScanListFile(ctx, "VTVR.BAD", line);
}

bool IsDuplicateNumber(SessionContext& ctx) {
  if (ctx.config.AllowDuplicates) return false;
  const std::string_view number = ctx.door.PhoneNumber.view();
  std::string line;
  if (rules_detail::FindInSection(ctx, "AllowDuplicate", line, [&](const std::string& l) {
        return Cut(l, kNumberLength) == number;
      })) {
    ReportReason(ctx, kReasonAllowDup);
    return false;
  }
  if (ctx.config.UseIndex) return IsNumberInIndex(ctx, number);
  // Without a host user file the door's own VTVR.VAL is the only list of
  // validated numbers left, so it is searched whatever ScanValidatedLog says.
  const bool userFile = UserFileInUse(ctx);
  if (ctx.config.ScanValidatedLog || !userFile) {
    ReportReason(ctx, kReasonScanVal);
    if (ScanListFile(ctx, "VTVR.VAL", line)) return true;
  }
  if (!userFile) return false;
  ReportReason(ctx, kReasonScanDup);
  return DuplicateInUserFile(ctx);
}

}  // namespace vtvr
