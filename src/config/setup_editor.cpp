/*
 * Lets the sysop change the settings record of VTVR.DAT through numbered text menus.
 * RunSetupEditor loads a starting record and hands it to Editor, whose main menu leads to a group,
 * then to one field, then to a typed value or a time grid. Edits collect in a working copy, and
 * the session's own settings change only after a save has succeeded. Everything is read and
 * written through an EditorIo; LocalEditorIo is the one for the local keyboard and screen. When
 * input ends, each level hands that up at once and the editor stops without saving.
 */
#include "config/setup_editor.h"

#include "config/config_tool.h"
#include "config/load_config.h"
#include "platform/clock.h"
#include "platform/hangup_signal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace vtvr {

// ---- I/O ------------------------------------------------------------------

void LocalEditorIo::Write(std::string_view text) {
  // The flush puts text without a line end, such as a prompt or the echo of one key, on the screen
  // before ReadLine waits for the next key.
  screen_.Write(text);
  screen_.Flush();
}

// Returns true with the typed line, which may be empty, and false once input has ended. The end is
// remembered in ended_, so later calls fail at once without polling the keyboard.
bool LocalEditorIo::ReadLine(std::string& text, std::size_t maxLength) {
  text.clear();
  if (ended_) return false;
  for (;;) {
    KeyEvent e = keyboard_.Poll();
    // An end request replaces whatever was just polled, so it takes the same path as the end of
    // keyboard input. It is tested on each round, also after a wait that brought no key.
    if (signals_ != nullptr && signals_->EndRequested()) e.kind = KeyEvent::Kind::kEndOfInput;
    if (e.kind == KeyEvent::Kind::kNone) {
      // Block until a key comes (the editor has no clock to show).
      WaitSource* const sources[] = {&keyboard_};
      clock_.WaitForInput(sources, 60.0);
      continue;
    }
    if (e.kind == KeyEvent::Kind::kEndOfInput) {
      ended_ = true;
      Write("\r\n");
      return false;
    }
    if (e.kind != KeyEvent::Kind::kKey) {
      lastWasCr_ = false;
      continue;
    }
    const std::uint8_t ch = e.ch;
    // CR, LF and CR LF each end one line. The CR returns at once, so the LF of a pair is met by
    // the next call; lastWasCr_ is a member for that reason. Without this test the pair would also
    // give an empty line, which the menus take as "back" or "keep".
    if (ch == '\n' && lastWasCr_) {
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = ch == '\r';
    if (ch == '\r' || ch == '\n') {
      Write("\r\n");
      return true;
    }
    if (ch == 8 || ch == 127) {
      if (!text.empty()) {
        text.pop_back();
        // Steps back, overwrites the character with a blank and steps back again, since a
        // backspace alone only moves the cursor.
        Write("\b \b");
      }
      continue;
    }
    // The line counts as entered but empty, so in the editor ESC does what Enter alone does: keep
    // the value or go back.
    if (ch == 27) {  // ESC: give up this line
      text.clear();
      Write("\r\n");
      return true;
    }
    if (ch < 32 || ch == 255) continue;
    // Characters past maxLength are dropped without an echo, so the screen shows just what the
    // line holds.
    if (text.size() < maxLength) {
      text.push_back(static_cast<char>(ch));
      Write(std::string_view(&text.back(), 1));
    }
  }
}

// ---- Groups and values ------------------------------------------------------

const std::vector<SetupGroup>& SetupGroups() {
  // Built on the first call and kept, so references to it stay valid. The order here gives the
  // menu numbers. Each string must be a name FindConfigField knows, or its line is left out of the
  // group's menu.
  static const std::vector<SetupGroup> groups = {
      {"Board and paths",
       {"BbsName", "SysopName", "BbsCity", "HostWorkDir", "ProgramDir", "CallerIdFile"}},
      {"Security levels",
       {"MinSecurity", "MaxSecurity", "ValidatedSecurity", "SysopSecurity", "MinLdSecurity",
        "ValidatedBonus", "ValidatedAddByte", "ValidatedAddLong", "SetExpiration", "ExpirationDays"}},
      {"Call-back",
       {"ConfirmCallBack", "CallBackAttempts", "MaxAttempts", "DialTimeOut", "RedialWait",
        "ReconnectWait", "UseAccessCode", "AccessCodeFromList", "DoorInfoOption",
        "ShowPasswordLocally"}},
      {"Call-back times", {"LocalCallBackTimes", "LdCallBackTimes"}},
      {"Modem and port",
       {"ModemInitString", "DialCommand", "HangUpOption", "DtrDelay", "LockPortSpeed",
        "FollowConnectSpeed", "RestorePortSpeed", "ConsoleOptionA", "ConsoleOptionB",
        "ConsoleOptionC"}},
      {"Long distance",
       {"LdValidation", "LocalAreaCode", "LdDialPrefix", "LocalSpecialPrefix", "DialOwnAreaCodeLd",
        "AskLd", "LdHangUpBelowBaud"}},
      {"Caller checks",
       {"AllowPhoneChange", "AllowDuplicates", "ScanValidatedLog", "UseIndex", "HangUpLocal",
        "HangUpOnAbort"}},
      {"Logs and notes", {"TraceLog", "LdLog", "CaptureIncoming", "SysopNote"}},
      {"Messages",
       {"SendMessage", "MessageSubject", "MessageArea", "MessageDir", "ConferenceAccess",
        "MessageQueueArg"}},
      {"Menu options", {"ShowQuitItem", "AllowGoodbye", "SkipTerminal", "SysopCallBackOnline", "Beep"}},
      {"Version and setup", {"VersionText", "VersionNumber", "SetupDate"}},
  };
  return groups;
}

namespace {

std::string Trim(std::string_view s) { return std::string(TrimBlanks(s)); }


// The whole text must be a number: "5x" and a lone "+" give nullopt. from_chars takes no leading
// plus sign, so one is stepped over first. Twelve characters at most always fit 64 bits.
std::optional<std::int64_t> ParseInteger(std::string_view s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::size_t start = s[0] == '+' ? 1 : 0;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size() || start == s.size()) return std::nullopt;
  return value;
}

// Anything else gives nullopt, which is kept apart from "no": the question on leaving treats it as
// no, while a grid command is refused.
std::optional<bool> ParseYesNo(std::string_view s) {
  const std::string u = AsciiUpperCased(Trim(s));
  if (u == "Y" || u == "YES" || u == "1") return true;
  if (u == "N" || u == "NO" || u == "0") return false;
  return std::nullopt;
}

// Counts allowed half hours over all rows: one byte per half hour of the day, one bit per row, so
// 48 * 8 = 384 at most.
int SlotCount(const TimeSlotMask& mask) {
  int n = 0;
  for (std::uint8_t b : mask) {
    for (int bit = 0; bit < 8; ++bit) n += (b >> bit) & 1;
  }
  return n;
}

// The index is the row's bit number in each mask byte: SUN is bit 0, HOL bit 7.
constexpr std::array<const char*, 8> kRowNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT", "HOL"};

// A time of day in half hours (0..48), or nullopt.
std::optional<int> ParseHalfHour(std::string_view s) {
  std::string_view hours = s;
  std::string_view minutes;
  // The minutes may be left out, so "8" means 08:00; after a colon there must be two digits.
  if (auto colon = s.find(':'); colon != std::string_view::npos) {
    hours = s.substr(0, colon);
    minutes = s.substr(colon + 1);
    if (minutes.size() != 2) return std::nullopt;
  }
  if (hours.empty() || hours.size() > 2) return std::nullopt;
  int h = 0;
  auto [p, ec] = std::from_chars(hours.data(), hours.data() + hours.size(), h);
  if (ec != std::errc() || p != hours.data() + hours.size()) return std::nullopt;
  int m = 0;
  if (!minutes.empty()) {
    auto [pm, ecm] = std::from_chars(minutes.data(), minutes.data() + minutes.size(), m);
    if (ecm != std::errc() || pm != minutes.data() + minutes.size()) return std::nullopt;
  }
  if (m != 0 && m != 30) return std::nullopt;
  // "08:30" gives 8 * 2 + 1 = 17. "24:00" gives 48, usable only as an end time, and "24:30" gives
  // 49 and is refused.
  const int slot = h * 2 + (m == 30 ? 1 : 0);
  if (slot < 0 || slot > 48) return std::nullopt;
  return slot;
}

// "nn  " for a menu line.
std::string Numbered(std::size_t n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(0, 1, ' ');
  return s + "  ";
}

// Runs of separators give no empty words, so "MON,  08:00" is two words.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

}  // namespace

// Texts are quoted so that blanks at either end can be seen. A reserved field gives an empty
// string.
std::string SetupValueText(const ConfigField& field, const ConfigRecord& record) {
  switch (field.kind) {
    case FieldKind::kBoolean:
      return field.getNumber(record) != 0 ? "Yes" : "No";
    case FieldKind::kByte:
    case FieldKind::kWord:
    case FieldKind::kLongint:
      return std::to_string(field.getNumber(record));
    case FieldKind::kString: {
      std::string_view t = field.getText(record);
      return t.empty() ? "(empty)" : "\"" + std::string(t) + "\"";
    }
    case FieldKind::kSlots: {
      TimeSlotMask mask;
      std::copy_n(field.getBytes(record), mask.size(), mask.begin());
      const int n = SlotCount(mask);
      if (n == 48 * 8) return "always";
      if (n == 0) return "never";
      return std::to_string(n) + " of 384 half hours";
    }
    case FieldKind::kReserved:
      break;
  }
  return "";
}

// Every word is checked before the mask is touched, so a refused command leaves it unchanged.
// `why` is set only on refusal and may be null.
bool ApplyGridCommand(TimeSlotMask& mask, std::string_view command, std::string* why) {
  auto refuse = [&](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
  };
  const std::vector<std::string> w = Words(command);
  if (w.size() != 3 && w.size() != 4) {
    return refuse("expected a row, a start time, an optional end time and Y or N, e.g. MON 08:00 17:00 N");
  }
  const std::string row = AsciiUpperCased(w[0]);
  std::uint8_t bits = 0;
  if (row == "ALL") {
    bits = 0xFF;
  } else {
    for (std::size_t i = 0; i < kRowNames.size(); ++i) {
      if (row == kRowNames[i]) bits = static_cast<std::uint8_t>(1u << i);
    }
  }
  if (bits == 0) return refuse(w[0] + " is not a row: SUN, MON, TUE, WED, THU, FRI, SAT, HOL or ALL");
  const auto from = ParseHalfHour(w[1]);
  if (!from || *from >= 48) return refuse(w[1] + " is not a start time: 00:00 to 23:30, on the half hour");
  // Without an end time the command covers one half hour: "MON 08:00 Y" sets slot 16 alone.
  std::optional<int> to = *from + 1;
  if (w.size() == 4) {
    to = ParseHalfHour(w[2]);
    if (!to || *to > 48) return refuse(w[2] + " is not an end time: 00:30 to 24:00, on the half hour");
    if (*to <= *from) return refuse("the end time " + w[2] + " is not after the start time " + w[1]);
  }
  const auto allow = ParseYesNo(w.back());
  if (!allow) return refuse(w.back() + " is neither Y (allowed) nor N (not allowed)");
  // The end slot is not included. "MON 08:00 17:00 N" has bits 2, from 16 and to 34, so bit 1 is
  // cleared in bytes 16 to 33, the last being 16:30 to 17:00. The other rows' bits in those bytes
  // stay.
  for (int slot = *from; slot < *to; ++slot) {
    auto& b = mask[static_cast<std::size_t>(slot)];
    b = *allow ? static_cast<std::uint8_t>(b | bits) : static_cast<std::uint8_t>(b & ~bits);
  }
  return true;
}

std::vector<std::string> GridLines(const TimeSlotMask& mask) {
  std::vector<std::string> lines;
  // Five blanks stand over the row name and its two blanks. Each hour label is four characters
  // wide, the four half hours until the next label.
  std::string header = "     ";
  for (int h = 0; h < 24; h += 2) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d  ", h);
    header += buf;
  }
  lines.push_back(header);
  for (std::size_t r = 0; r < kRowNames.size(); ++r) {
    std::string line = kRowNames[r];
    line += "  ";
    for (std::uint8_t b : mask) line.push_back(((b >> r) & 1) != 0 ? '#' : '.');
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- The editor ---------------------------------------------------------------

namespace {

// kEnded means that input ran out, not that a menu was left; callers must pass it on up to Run.
enum class Step { kGoOn, kEnded };

// Holds the working record and, in original_, the encoded bytes it started from. Nothing reaches
// ctx_ before Save.
class Editor {
 public:
  Editor(SessionContext& ctx, EditorIo& io, ConfigRecord work)
      : ctx_(ctx), io_(io), work_(work), original_(EncodeConfig(work)) {}

  // Shows the menu again until a save succeeds, the sysop leaves or input ends. A failed save
  // comes back here with the edits still in place.
  SetupResult Run() {
    for (;;) {
      ShowMainMenu();
      std::string line;
      if (!Ask("Choice: ", line, 10)) return SetupResult::kInputEnded;
      const std::string choice = AsciiUpperCased(Trim(line));
      if (choice.empty()) continue;
      if (choice == "S") {
        if (Save()) return SetupResult::kSaved;
        continue;
      }
      if (choice == "Q") {
        if (!Changed()) return SetupResult::kLeft;
        std::string answer;
        if (!Ask("Changes are not saved. Leave anyway (Y/N)? ", answer, 10)) {
          return SetupResult::kInputEnded;
        }
        // Only a clear yes drops the changes; an empty or unknown answer returns to the menu.
        if (ParseYesNo(answer).value_or(false)) return SetupResult::kLeft;
        continue;
      }
      const auto n = ParseInteger(choice);
      const auto& groups = SetupGroups();
      if (n && *n >= 1 && *n <= static_cast<std::int64_t>(groups.size())) {
        if (EditGroup(groups[static_cast<std::size_t>(*n - 1)]) == Step::kEnded) {
          return SetupResult::kInputEnded;
        }
        continue;
      }
      io_.WriteLine("Choose a group number, S or Q.");
    }
  }

 private:
  bool Ask(std::string_view prompt, std::string& answer, std::size_t maxLength) {
    io_.Write(prompt);
    return io_.ReadLine(answer, maxLength);
  }

  // Compares encoded records, so a value changed and then put back counts as unchanged.
  bool Changed() const { return EncodeConfig(work_) != original_; }

  void ShowMainMenu() {
    io_.WriteLine("");
    io_.WriteLine(Changed() ? "VTVR Setup - VTVR.DAT (changed, not saved)" : "VTVR Setup - VTVR.DAT");
    const auto& groups = SetupGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
      io_.WriteLine(Numbered(i + 1) + groups[i].title);
    }
    io_.WriteLine(" S  Save and leave");
    io_.WriteLine(" Q  Leave without saving");
  }

  Step EditGroup(const SetupGroup& group) {
    for (;;) {
      io_.WriteLine("");
      io_.WriteLine(group.title);
      for (std::size_t i = 0; i < group.fields.size(); ++i) {
        const ConfigField* f = FindConfigField(group.fields[i]);
        // A skipped name keeps its number, so the numbers shown still match positions in
        // group.fields. Choosing the missing number is answered like any wrong choice.
        if (f == nullptr) continue;
        std::string name = f->name;
        // Pads short names to 20 so the values line up; the max keeps longer names from being cut.
        name.resize(std::max<std::size_t>(name.size(), 20), ' ');
        io_.WriteLine(Numbered(i + 1) + name + " " + SetupValueText(*f, work_));
        io_.WriteLine("      " + std::string(f->help));
      }
      std::string line;
      if (!Ask("Field number (Enter = back): ", line, 10)) return Step::kEnded;
      const std::string choice = Trim(line);
      if (choice.empty()) return Step::kGoOn;
      const auto n = ParseInteger(choice);
      const ConfigField* f = nullptr;
      if (n && *n >= 1 && *n <= static_cast<std::int64_t>(group.fields.size())) {
        f = FindConfigField(group.fields[static_cast<std::size_t>(*n - 1)]);
      }
      if (f == nullptr) {
        io_.WriteLine("Choose a field number.");
        continue;
      }
      if (EditField(*f) == Step::kEnded) return Step::kEnded;
    }
  }

  Step EditField(const ConfigField& f) {
    io_.WriteLine("");
    io_.WriteLine(f.name);
    io_.WriteLine("  " + std::string(f.help));
    switch (f.kind) {
      case FieldKind::kBoolean:
      case FieldKind::kByte:
      case FieldKind::kWord:
      case FieldKind::kLongint:
      case FieldKind::kString:
        return EditValue(f);
      case FieldKind::kSlots:
        return EditGrid(f);
      case FieldKind::kReserved:
        break;
    }
    return Step::kGoOn;
  }

  // A new value, checked as vtvrcfg checks it: a refused one is named with
  // its reason, the old value stays and the question comes again.
  Step EditValue(const ConfigField& f) {
    io_.WriteLine("Now: " + SetupValueText(f, work_));
    const bool text = f.kind == FieldKind::kString;
    if (text) {
      std::string rule = ConfigValueRule(f);
      rule[0] = AsciiUpper(rule[0]);
      io_.WriteLine(rule + "; Enter keeps it, - alone empties it.");
    }
    const std::string prompt = text ? "New text: " : "New value (" + ConfigValueRule(f) + ", Enter = keep): ";
    for (;;) {
      std::string line;
      if (!Ask(prompt, line, 255)) return Step::kEnded;
      // Blanks typed in a text are part of it; around a number or a yes/no they are dropped.
      std::string value = text ? line : Trim(line);
      if (value.empty()) return Step::kGoOn;
      // Enter already means "keep", so a text needs another way to become empty.
      if (text && value == "-") value.clear();
      // The copy lets NewConfigWarnings compare the record before and after the change.
      const ConfigRecord before = work_;
      const std::string why = SetConfigValue(work_, f, value);
      if (why.empty()) {
        for (const std::string& w : NewConfigWarnings(before, work_)) io_.WriteLine("Warning: " + w);
        return Step::kGoOn;
      }
      io_.WriteLine("Refused, " + why + "; kept " + SetupValueText(f, work_) + ".");
    }
  }

  Step EditGrid(const ConfigField& f) {
    TimeSlotMask mask;
    for (;;) {
      // Read again from the working record each round, so the grid shows the changes accepted so
      // far.
      std::copy_n(f.getBytes(work_), mask.size(), mask.begin());
      for (const std::string& l : GridLines(mask)) io_.WriteLine(l);
      io_.WriteLine("'#' allowed, '.' not. A change: row from [to] Y/N, e.g. MON 08:00 17:00 N");
      io_.WriteLine("(rows SUN..SAT, HOL for holidays, ALL; times on the half hour, up to 'to')");
      std::string line;
      if (!Ask("Change (Enter = done): ", line, 40)) return Step::kEnded;
      if (Trim(line).empty()) return Step::kGoOn;
      std::string why;
      if (ApplyGridCommand(mask, line, &why)) {
        // An accepted change goes into the working record at once. Enter then only ends the grid;
        // dropping the change takes leaving the editor without saving.
        std::copy(mask.begin(), mask.end(), f.bytes(work_));
      } else {
        io_.WriteLine("Not understood: " + Trim(line));
        io_.WriteLine(why);
      }
    }
  }

  bool Save() {
    // Works on a copy, so when the write fails neither work_ nor the session's settings have
    // changed.
    ConfigRecord toSave = work_;
    // A setup date is filled in only where there is none; one already set is kept.
    if (toSave.SetupDate == 0) toSave.SetupDate = DayNumber(ctx_.env.clock.Now());
    const int rc = SaveConfigFile(ctx_.env.fs, kConfigFileName, toSave);
    if (rc != 0) {
      io_.WriteLine("\xFE VTVR.DAT not saved: error " + std::to_string(rc));
      return false;
    }
    const bool traceOn = ctx_.config.TraceLog;
    ctx_.config = toSave;
    // A trace that was on in this session stays on, even if the saved record turns it off; the
    // file holds the sysop's choice.
    ctx_.config.TraceLog = toSave.TraceLog || traceOn;
    io_.WriteLine("VTVR.DAT saved.");
    return true;
  }

  SessionContext& ctx_;
  EditorIo& io_;
  ConfigRecord work_;
  std::array<std::uint8_t, ConfigRecord::kSize> original_;
};

// The record stored in VTVR.DAT, when it can be read whole.
std::optional<ConfigRecord> ReadStoredConfig(FileSystem& fs) {
  std::string bytes;
  // A file shorter than a full record is treated like an unreadable one; a longer one is accepted.
  if (ReadWholeFile(fs, kConfigFileName, bytes) != 0 || bytes.size() < ConfigRecord::kSize) {
    return std::nullopt;
  }
  return DecodeConfig(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

}  // namespace

// Prefers the stored record to ctx.config, because the session's copy can differ from the file, as
// Save itself makes it do with TraceLog. Without a usable file the session's settings are the
// start; they count as unchanged, so Q then leaves without a question and writes no file.
SetupResult RunSetupEditor(SessionContext& ctx, EditorIo& io) {
  ConfigRecord start = ReadStoredConfig(ctx.env.fs).value_or(ctx.config);
  return Editor(ctx, io, start).Run();
}

}  // namespace vtvr
