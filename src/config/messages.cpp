/*
 * Turns reason codes, INI keys and prompts into text for the caller, the log and the local screen.
 * A raw line comes from [Messages] or [LogFile], ExpandText fills in its percent fields, and the
 * result goes to the console, or to the local screen when no console exists. A raw message
 * starting with "@" names a display file instead. ReportReason drives this from the kReasons table
 * and also records the outcome in the session state. PickAccessCode draws a line of [Codes]
 * through the INI cursor that lookups share, so no other INI read may come between its steps.
 */
#include "config/messages.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <array>
#include <string>

namespace vtvr {

namespace {

constexpr std::size_t kKeyLength = 10;
constexpr std::size_t kParameterLength = 80;
constexpr std::size_t kReasonFileLength = 12;
constexpr std::size_t kAccessCodeLength = 40;

// One row per ReasonCode, in code order. The key is the same in [Messages]
// and [LogFile]; the default display file is shown instead of the text when
// it exists.
constexpr std::uint8_t kShown = 1, kLogged = 2, kFails = 4;
// `sets` combines the bits kShown, kLogged and kFails. An empty `displayFile` means the reason has
// no default file and its text is shown.
struct ReasonRow {
  ReasonCode code;
  std::string_view key;
  std::uint8_t sets;
  std::string_view displayFile;
};
// INI lookups match a key by its leading part, so "NotEnou" also finds a line whose key is written
// out further. A new reason needs its row at the position of its code and a larger array size.
constexpr std::array<ReasonRow, 28> kReasons = {{
    {ReasonCode::kHighSec, "HighSec", kShown | kLogged, ""},
    {ReasonCode::kBadSec, "BadSec", kShown | kLogged | kFails, ""},
    {ReasonCode::kNotEnough, "NotEnou", kShown | kLogged | kFails, ""},
    {ReasonCode::kTimeLock, "TimeLock", kShown | kLogged | kFails, "TIMEDAY"},
    {ReasonCode::kBadNumber, "BadNum", kShown | kLogged | kFails, "NUMNOVAL"},
    {ReasonCode::kDuplicate, "Dupl", kShown | kLogged | kFails, "NODUPES"},
    {ReasonCode::kLdOff, "LDOff", kShown | kLogged | kFails, "CBNOLD"},
    {ReasonCode::kLdTimeLock, "LDTimeL", kShown | kLogged | kFails, ""},
    {ReasonCode::kAllowDup, "AllowDup", kLogged, ""},
    {ReasonCode::kUserQuit, "UserQ", kLogged, ""},
    {ReasonCode::kAttemptsFailed, "AttemptsF", kLogged, ""},
    {ReasonCode::kPhoneIncorrect, "PhoneInc", kLogged, ""},
    {ReasonCode::kPhoneChanged, "PhoneCh", kLogged, ""},
    {ReasonCode::kPreValidated, "PreVal", kShown | kLogged, "VERIFY"},
    {ReasonCode::kHangUpLd, "HangUpLD", kShown | kLogged, ""},
    {ReasonCode::kValidated, "ValidTo", kShown | kLogged, ""},
    {ReasonCode::kScanVal, "ScanVal", kShown, ""},
    {ReasonCode::kScanDup, "ScanDup", kShown, ""},
    {ReasonCode::kInProgress, "InProg", kShown, ""},
    {ReasonCode::kFullDuplex, "FullDup", kShown, ""},
    {ReasonCode::kNoLd, "NoLD", kShown | kFails, ""},
    {ReasonCode::kNoQualify, "NoQual", kShown, "NOQUALFY"},
    {ReasonCode::kAccessCode, "AccessC", kShown, ""},
    {ReasonCode::kReconnected, "Recon", kShown, "CONNECT"},
    {ReasonCode::kNoSuccess, "NoSuc", kShown, ""},
    {ReasonCode::kWrongPhone, "WrongPh", kShown, ""},
    {ReasonCode::kBadExchange, "BadExch", kShown | kLogged, ""},
    {ReasonCode::kCallerId, "CallerID", kShown | kLogged, ""},
}};

// Checked while compiling, because RowOf indexes by code without searching: code 1 must be in row
// 0 and code 28 in row 27. A row left out of the list is zero-filled, so its code 0 fails the
// check too.
constexpr bool RowsInCodeOrder() {
  for (std::size_t i = 0; i < kReasons.size(); ++i) {
    if (static_cast<std::size_t>(kReasons[i].code) != i + 1) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder(), "kReasons holds the row of code n at n - 1");

// The row of `code`; nullptr for a number that is no ReasonCode.
const ReasonRow* RowOf(ReasonCode code) {
  const auto n = static_cast<std::size_t>(code);
  // Testing n >= 1 first keeps code 0 from wrapping n - 1 round to a huge index. The pointer
  // refers to the constant table and stays valid.
  return n >= 1 && n <= kReasons.size() ? &kReasons[n - 1] : nullptr;
}

std::uint8_t ReasonSets(ReasonCode code) {
  const ReasonRow* row = RowOf(code);
  return row != nullptr ? row->sets : 0;
}

// Answers "" both without a loaded INI and for a key not found, so callers cannot tell these from
// an empty value. ShowPrompt needs that difference and calls ReadValue itself.
std::string ReadIni(SessionContext& ctx, std::string_view section, std::string_view key) {
  if (!ctx.ini) return {};
  return ctx.ini->ReadString(section, key);
}

// A line for the sysop alone, on the local screen.
void LocalNotice(SessionContext& ctx, std::string_view text) {
  std::string line = "\xFE ";
  line += text;
  ctx.env.screen.WriteLine(line);
}

void ConsoleWrite(SessionContext& ctx, std::string_view text) {
  if (ctx.console) ctx.console->Write(text);
  else ctx.env.screen.Write(text);
}

void ConsoleWriteLine(SessionContext& ctx, std::string_view text) {
  if (ctx.console) ctx.console->WriteLine(text);
  else ctx.env.screen.WriteLine(text);
}

// Without a console no file is looked for, and only `missingText` goes to the local screen, if
// there is any.
void ConsoleShowFile(SessionContext& ctx, std::string_view name, std::string_view missingText) {
  std::uint8_t scratch = 0;
  if (ctx.console) {
    ctx.console->ShowFile(ctx.config.ProgramDir.view(), name, scratch, missingText);
  } else if (!missingText.empty()) {
    ctx.env.screen.WriteLine(missingText);
  }
}

// Values put into a text come from the caller's record or the caller's
// typing: control characters never pass into a message or a log line.
void AppendValue(std::string& out, std::string_view value) {
  for (char c : value) {
    // The unsigned value matters: where char is signed, accented CP437 letters from 128 up would
    // be negative and dropped as control characters.
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127 && b != 255) out += c;
  }
}

// Leading spaces are skipped and the first space after them ends the name, so "  AB CD" gives
// "AB". An empty or all-space name gives "".
std::string FirstName(std::string_view name) {
  std::size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::size_t end = name.find(' ', start);
  return std::string(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// An open console gives the running time, in whole minutes rounded down: 125 seconds give "2", and
// a negative rest counts as 0. Otherwise the MinutesLeft of the door record is used as it stands.
std::string MinutesLeftText(SessionContext& ctx) {
  if (ctx.console && ctx.console->IsOpen()) {
    double left = ctx.console->SecondsLeft();
    if (left < 0) left = 0;
    return std::to_string(static_cast<long>(left / 60.0));
  }
  return std::to_string(ctx.door.MinutesLeft);
}

}  // namespace

// A code outside the table has no bits set, so this and the next two tests answer false for it.
bool IsShownReason(ReasonCode code) { return (ReasonSets(code) & kShown) != 0; }
bool IsLoggedReason(ReasonCode code) { return (ReasonSets(code) & kLogged) != 0; }
bool IsFailingReason(ReasonCode code) { return (ReasonSets(code) & kFails) != 0; }

std::string_view DefaultDisplayFile(ReasonCode code) {
  const ReasonRow* row = RowOf(code);
  return row != nullptr ? row->displayFile : std::string_view();
}

// Makes one pass over `raw` and never scans inserted values again, so a "%N" inside the caller's
// name or the parameter stays plain text. Field letters work in either case.
std::string ExpandText(SessionContext& ctx, std::string_view raw, std::string_view parameter) {
  parameter = Cut(parameter, kParameterLength);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A percent sign at the very end has no field letter and is copied as it is.
    if (c != '%' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    char field = UpperCaseCp437(raw[i + 1]);
    DateTime now;
    switch (field) {
      case '%': out += '%'; break;
      case '1': AppendValue(out, parameter); break;
      case 'N': AppendValue(out, ctx.door.UserName.view()); break;
      case 'F': AppendValue(out, FirstName(ctx.door.UserName.view())); break;
      case 'P': AppendValue(out, ctx.door.PhoneNumber.view()); break;
      case 'B': AppendValue(out, ctx.config.BbsName.view()); break;
      case 'S': AppendValue(out, ctx.config.SysopName.view()); break;
      case 'C': AppendValue(out, ctx.config.BbsCity.view()); break;
      case 'M': out += MinutesLeftText(ctx); break;
      case 'L': out += std::to_string(ctx.door.SecurityLevel); break;
      case 'T': now = ctx.env.clock.Now(); out += TimeText(now); break;
      case 'D': now = ctx.env.clock.Now(); out += DateText(now); break;
      default:
        out += c;  // not a field: the percent sign stays, the next character follows
        // Continues the for loop, skipping the extra step below. In "%Z%N" the "%" is kept, "Z" is
        // copied on the next round and "%N" is still expanded.
        continue;
    }
    // Steps onto the field letter; the loop's own step then moves past it.
    ++i;
  }
  return out;
}

namespace {

// A [Messages] text as written in VTVR.INI: a display file after "@", else
// expanded and sent to the caller (with `after` when it does not end a
// line). False when there is nothing to show.
bool ShowRawMessage(SessionContext& ctx, const std::string& raw, std::string_view parameter,
                    std::string_view after = {}) {
  // The "@" is decided on the text as the sysop wrote it, so that no value
  // expanded into it (the caller's name, what the caller typed) can make it
  // name a display file.
  if (!raw.empty() && raw[0] == '@') {
    std::string name = raw.substr(1);
    ConsoleShowFile(ctx, name, "Error: File " + name + " missing");
    // Counts as shown even when the file is missing, so ShowMessage does not add its notice about
    // a missing option.
    return true;
  }
  std::string text = ExpandText(ctx, raw, parameter);
  if (text.empty()) return false;
  if (text.back() != '\n') text += after;
  ConsoleWrite(ctx, text);
  return true;
}

}  // namespace

// The notice also appears when the option exists but expands to nothing, as "%1" does with an
// empty parameter.
void ShowMessage(SessionContext& ctx, std::string_view key, std::string_view parameter) {
  key = Cut(key, kKeyLength);
  if (!ShowRawMessage(ctx, ReadIni(ctx, "Messages", key), parameter)) {
    LocalNotice(ctx, "Missing INI option: [Messages] " + std::string(key));
  }
}

void ShowPrompt(SessionContext& ctx, const PromptText& prompt, std::string_view parameter) {
  std::string raw;
  // The default text is used only when the key is not found. A key present with an empty value
  // silences the prompt.
  if (!ctx.ini || !ctx.ini->ReadValue("Messages", prompt.key, raw)) raw = std::string(prompt.defaultText);
  (void)ShowRawMessage(ctx, raw, parameter, " ");
}

void LogText(SessionContext& ctx, std::string_view key) { LogTextWith(ctx, key, {}); }

void LogTextWith(SessionContext& ctx, std::string_view key, std::string_view parameter) {
  key = Cut(key, kKeyLength);
  std::string text = ExpandText(ctx, ReadIni(ctx, "LogFile", key), parameter);
  if (text.empty()) {
    LocalNotice(ctx, "Missing INI option: [LogFile] " + std::string(key));
    return;
  }
  TraceIniText(ctx, text);
}

// Shows, logs and fails as the row's bits say, then stores the code. Disqualified is only ever set
// here, so a later harmless reason does not undo an earlier failing one.
void ReportReason(SessionContext& ctx, ReasonCode code, std::string_view parameter) {
  const std::string_view key = RowOf(code) != nullptr ? RowOf(code)->key : std::string_view();
  if (IsShownReason(code)) {
    std::string raw = ReadIni(ctx, "Messages", key);
    std::string displayFile(DefaultDisplayFile(code));
    std::string text = ExpandText(ctx, raw, parameter);
    if (text.empty() && displayFile.empty()) {
      LocalNotice(ctx, "Missing display string");
    } else {
      // A file named in the INI replaces the row's default one. The raw line is tested, not the
      // expanded text, so a caller's value cannot select a file.
      if (!raw.empty() && raw[0] == '@') displayFile = std::string(Cut(std::string_view(raw).substr(1), kReasonFileLength));
      if (!displayFile.empty()) {
        // The expanded text goes along as the replacement for a missing file, so a sysop without
        // the default file still has the [Messages] text shown.
        ConsoleShowFile(ctx, displayFile, text);
      } else {
        ConsoleWriteLine(ctx, text);
      }
    }
  }
  if (IsLoggedReason(code)) {
    TraceIniText(ctx, ExpandText(ctx, ReadIni(ctx, "LogFile", key), parameter));
  }
  if (IsFailingReason(code)) {
    ctx.state.Disqualified = true;
    AlarmBeep(ctx);
  }
  // Stored for every code, including those neither shown nor logged.
  ctx.state.LastOutcome = static_cast<std::uint8_t>(code);
}

void AlarmBeep(SessionContext& ctx) {
  if (!ctx.config.Beep) return;
  ctx.env.speaker.Tone(500, 200);
  ctx.env.speaker.Tone(800, 200);
  ctx.env.speaker.Tone(1000, 200);
  ctx.env.speaker.Silence();
}

// Leaves `destination` empty when there is no INI or [Codes] has no lines. The section is walked
// twice, first to count the lines and then to stop at the drawn one.
void PickAccessCode(SessionContext& ctx, std::string& destination) {
  destination.clear();
  if (!ctx.ini) return;
  IniFile& ini = *ctx.ini;
  std::uint32_t count = 0;
  std::string line;
  // The call that answers false also rewinds the walk, so the second walk starts at the top.
  // `destination` now holds the last line.
  while (ini.NextValue("Codes", line)) {
    destination = line;
    ++count;
  }
  if (count == 0) {
    destination.clear();
    return;
  }
  // The system's random source, so that the code cannot be foretold.
  std::uint32_t k = ctx.env.random.Uniform(count);
  // Taking k lines leaves the k-th in `destination`, while k = 0 keeps the last line from the
  // counting walk. With three lines, k = 0, 1, 2 picks the third, first and second.
  std::uint32_t taken = 0;
  for (; taken < k; ++taken) {
    if (!ini.NextValue("Codes", line)) break;
    destination = line;
  }
  // Walk on to the end, so that the next walk of [Codes] starts at its top.
  if (taken == k) {
    while (ini.NextValue("Codes", line)) {
    }
  }
  destination = std::string(Cut(destination, kAccessCodeLength));
}

char UpperCaseCp437(char c) {
  // Upper case of CP437 128..165 (accented letters without a capital form
  // become the plain capital).
  static constexpr std::array<std::uint8_t, 38> kHigh = {
      0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
      0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
      0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};
  auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // The table covers 0x80 to 0xA5, so the index runs from 0 to 37, its last entry. Widening the
  // range needs more entries.
  if (b >= 0x80 && b <= 0xA5) return static_cast<char>(kHigh[b - 0x80]);
  return c;
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] within `b` in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseCp437(a[i]) != UpperCaseCp437(b[i])) return false;
  }
  return true;
}

}  // namespace vtvr
