/*
 * Works the command line of the configuration tool: prints the settings, changes single ones, or
 * writes a fresh file of defaults. RunConfigTool picks the command and returns an exit code; with
 * set, the block is read into a ConfigRecord, each assignment passes through ApplyConfigSetting
 * and SetConfigValue, and the record is written only when all of them and the directory checks
 * succeed. FormatConfig gives the text form for show and for the old and new values set reports.
 * Helpers return an empty string or kConfigToolDone for success, and a reason or another exit code
 * otherwise.
 */
#include "config/config_tool.h"

#include "config/load_config.h"
#include "platform/text.h"
#include "shared/exit_codes.h"
#include "shared/version.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

namespace vtvr {

namespace {

// The index is the bit number in a TimeSlotMask byte, so the order must not change. FormatConfig
// prints these names after the dot and ApplyConfigSetting looks them up, case ignored.
constexpr const char* kDayNames[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Holiday"};
// Must equal the length of TimeSlotMask: it is both the width of a printed row and the bound for
// indexing the mask.
constexpr std::size_t kSlotsPerDay = 48;

// Bit of a weekday (0 = Sunday .. 6 = Saturday) or of holidays (7).
std::uint8_t DayBit(std::size_t day) { return static_cast<std::uint8_t>(1u << day); }

// Takes an optional sign and then 1 to 12 decimal digits, nothing else: no blanks, and neither an
// empty text nor a lone sign. `out` is set only on success.
bool ParseInteger(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  // Twelve digits at most keep `v` far below the 64-bit limit, so the multiplication below cannot
  // overflow, yet leave room for every 32-bit value. The range of the field itself is checked
  // later, by CheckConfigNumber.
  if (i == s.size() || s.size() - i > 12) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

bool ParseBoolean(std::string_view s, bool& out) {
  for (const char* t : {"yes", "y", "1", "true", "on"}) {
    // The comma expression stores the value first and then returns true for "recognized"; `out`
    // stays untouched when no word matches.
    if (SameAsciiIgnoreCase(s, t)) return out = true, true;
  }
  for (const char* f : {"no", "n", "0", "false", "off"}) {
    if (SameAsciiIgnoreCase(s, f)) return out = false, true;
  }
  return false;
}

// A day number as YYYY-MM-DD; 0 (not set) as it is.
std::string DayNumberText(std::int64_t day) {
  // Negative numbers and those beyond 32 bits also come out as plain digits, which keeps the cast
  // below from cutting the value.
  if (day <= 0 || day > std::numeric_limits<std::int32_t>::max()) return std::to_string(day);
  int year = 0, month = 0, date = 0;
  DateOfDayNumber(static_cast<std::int32_t>(day), year, month, date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, date);
  return buf;
}

// YYYY-MM-DD of a real day to its day number.
bool ParseDate(std::string_view s, std::int64_t& out) {
  // The fixed length and dash positions make the substr calls below valid, and months and days
  // need two characters: 2026-3-1 is refused.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  std::int64_t y = 0, m = 0, d = 0;
  if (!ParseInteger(s.substr(0, 4), y) || !ParseInteger(s.substr(5, 2), m) || !ParseInteger(s.substr(8, 2), d)) {
    return false;
  }
  // Day numbers count from 1600, so earlier years have none. The day is checked only roughly here;
  // the length of the month is left to the round trip below.
  if (y < 1600 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  const std::int32_t n = DayNumber(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  int ry = 0, rm = 0, rd = 0;
  DateOfDayNumber(n, ry, rm, rd);
  if (ry != y || rm != m || rd != d) return false;  // 2026-02-30
  out = n;
  return true;
}

// Fills `record` from the 510-byte block and then from the long paths file beside it. A file
// longer than the block is accepted and its rest ignored; a shorter one is refused before
// decoding, since DecodeConfig reads a full block.
int ReadConfigFile(FileSystem& fs, const std::string& path, ConfigRecord& record, std::ostream& err) {
  std::string bytes;
  if (int e = ReadWholeFile(fs, path, bytes)) {
    err << path << ": cannot read: " << std::strerror(e) << "\n";
    return kConfigToolFileFailed;
  }
  if (bytes.size() < ConfigRecord::kSize) {
    err << path << ": " << bytes.size() << " bytes, a configuration file has " << ConfigRecord::kSize << "\n";
    return kConfigToolFileFailed;
  }
  record = DecodeConfig(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  // Must come after DecodeConfig, which replaces the whole record: a path too long for its field
  // is empty in the block and gets its text only here.
  if (int e = ReadLongPaths(fs, path, record)) {
    err << LongPathsFileBeside(path) << ": cannot read: " << std::strerror(e) << "\n";
    return kConfigToolFileFailed;
  }
  // Only a warning, so an old file can still be shown and changed. 140 warns, 141 (the default of
  // a new record) does not.
  if (record.VersionNumber <= 140) {
    err << path << ": warning: layout version " << record.VersionNumber << " is older than the door accepts\n";
  }
  return kConfigToolDone;
}

// Turns the error number of SaveConfigFile into a message and an exit code, so callers just pass
// on a nonzero result.
int WriteConfigFile(FileSystem& fs, const std::string& path, const ConfigRecord& record, std::ostream& err) {
  if (int e = SaveConfigFile(fs, path, record)) {
    err << path << ": not written: " << std::strerror(e) << "\n";
    return kConfigToolFileFailed;
  }
  return kConfigToolDone;
}

// The stream is the caller's choice: --help sends this to the normal output and succeeds, a bad
// command line sends it to the error output.
void Usage(std::ostream& err) {
  err << "usage: vtvrcfg show [FILE]\n"
         "       vtvrcfg set [--file FILE] [--create] Name=value...\n"
         "       vtvrcfg init [--force] [FILE]\n"
         "       vtvrcfg list [--name TEXT] [--number NUMBER] [--tsv | --json]\n"
         "       vtvrcfg revoke NUMBER | reset NAME | block PATTERN | unblock PATTERN\n"
         "       vtvrcfg voice-check [VTVR.INI]\n"
         "       vtvrcfg voice-prompt IN.wav OUT.wav\n"
         "FILE is VTVR.DAT unless given. init writes the default settings (set up\n"
         "today) and, when its directory has none, the sample VTVR.INI beside it.\n"
         "set prints each setting's old and new value; a directory that does not\n"
         "exist is refused, or created with --create.\n"
         "list, revoke, reset, block and unblock work on the validations of the node\n"
         "directory they are run in, safely while nodes run.\n"
         "voice-check checks the [Voice] set-up of the voice call-back; voice-prompt\n"
         "makes the 8 kHz prompt from a WAV file of another rate.\n";
}

// VTVR.INI in the directory of the configuration file at `path`.
std::string IniBeside(const std::string& path) {
  // Both separators count, and the last one stays in the prefix: node1/VTVR.DAT gives
  // node1/VTVR.INI. Without a separator the name stands alone, in the current directory.
  const std::size_t slash = path.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "VTVR.INI";
}

// The sample VTVR.INI beside the configuration file at `path`, unless one
// is there. Written under a temporary name and renamed, so a failed write
// leaves no half file.
int WriteSampleIni(FileSystem& fs, const std::string& path, std::string_view sample, std::ostream& out,
                   std::ostream& err) {
  const std::string ini = IniBeside(path);
  if (fs.Exists(ini)) {
    out << ini << ": kept as it is\n";
    return kConfigToolDone;
  }
  const std::string temp = ini + ".new";
  std::unique_ptr<File> file;
  // Each step runs only while `e` is 0, so the first failure is the one reported.
  int e = fs.Open(temp, OpenMode::kCreate, file);
  if (e == 0) e = file->Write(sample.data(), sample.size());
  // Flushed before the rename, so that the final name is not given to a file whose data may not
  // have reached the disk.
  if (e == 0) e = file->Sync();
  // Closes the file on success and failure alike, before it is renamed or removed.
  file.reset();
  if (e == 0) e = fs.Rename(temp, ini);
  if (e != 0) {
    fs.Remove(temp);
    err << ini << ": not written: " << std::strerror(e) << "\n";
    return kConfigToolFileFailed;
  }
  out << ini << ": the sample written; change its texts and lists for your board\n";
  return kConfigToolDone;
}

// The lines of FormatConfig, without their ends.
std::vector<std::string> FormLines(const ConfigRecord& record);

// A directory setting as the door finds it: a relative one from the
// directory of the settings file (the node directory the door runs in).
std::string InDirectoryOf(const std::string& configPath, std::string_view dir) {
  // A leading separator of either kind means the path is taken as given. Otherwise, with
  // node1/VTVR.DAT, "work/" becomes node1/work/, and an empty text yields the directory of the
  // settings file.
  if (!dir.empty() && (dir.front() == '/' || dir.front() == '\\')) return std::string(dir);
  const std::size_t slash = configPath.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1)) + std::string(dir);
}

}  // namespace

// One Name=value line per setting in block order, each ended by a newline, in a form
// ApplyConfigSetting takes back. Reserved bytes are left out. FormLines and the report of set rely
// on the number and order of lines not depending on the values.
std::string FormatConfig(const ConfigRecord& record) {
  std::string out;
  for (const ConfigField& f : ConfigFields()) {
    switch (f.kind) {
      case FieldKind::kReserved:
        break;
      case FieldKind::kBoolean:
        out += std::string(f.name) + "=" + (f.getNumber(record) != 0 ? "yes" : "no") + "\n";
        break;
      case FieldKind::kByte:
      case FieldKind::kWord:
      case FieldKind::kLongint:
        out += std::string(f.name) + "=" +
               (f.date ? DayNumberText(f.getNumber(record)) : std::to_string(f.getNumber(record))) + "\n";
        break;
      case FieldKind::kString:
        // The quotes make leading, trailing or lone blanks visible; ApplyConfigSetting strips one
        // such pair again.
        out += std::string(f.name) + "=\"" + std::string(f.getText(record)) + "\"\n";
        break;
      case FieldKind::kSlots: {
        const std::uint8_t* slots = f.getBytes(record);
        // The mask is stored by half hour with a bit per day, but shown the other way round, as
        // one row per day. Bit 1 of byte 18 is the 19th character of the Mon row, 09:00 to 09:30.
        for (std::size_t day = 0; day < 8; ++day) {
          std::string row(kSlotsPerDay, '.');
          for (std::size_t i = 0; i < kSlotsPerDay; ++i) {
            if ((slots[i] & DayBit(day)) != 0) row[i] = '#';
          }
          out += std::string(f.name) + "." + kDayNames[day] + "=" + row + "\n";
        }
        break;
      }
    }
  }
  return out;
}

// Applies one Name=value text, or Name.Day=row for a time window, to the record in memory. Returns
// "" on success, else a reason that starts with the name; the record is then unchanged. The split
// is at the first '=', so a value may contain more of them.
std::string ApplyConfigSetting(ConfigRecord& record, std::string_view assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return std::string(assignment) + ": expected Name=value";
  std::string_view name = assignment.substr(0, eq);
  const std::string_view value = assignment.substr(eq + 1);
  // Copied before the day is cut off `name`, so that messages show the setting as it was typed.
  const std::string quoted = "\"" + std::string(name) + "\"";

  // A time window row: Field.Day.
  std::size_t day = 8;
  const std::size_t dot = name.find('.');
  std::string_view dayName;
  if (dot != std::string_view::npos) {
    dayName = name.substr(dot + 1);
    name = name.substr(0, dot);
  }
  const ConfigField* f = FindConfigField(name);
  if (f == nullptr || f->kind == FieldKind::kReserved) return quoted + ": no such setting";

  if (f->kind == FieldKind::kSlots) {
    for (std::size_t d = 0; d < 8; ++d) {
      if (SameAsciiIgnoreCase(dayName, kDayNames[d])) day = d;
    }
    if (day == 8) {
      return quoted + ": name a day: " + f->name + ".Sun .. .Sat or " + f->name + ".Holiday";
    }
    // The whole row is checked before the first slot is touched, so a bad row cannot be half
    // applied.
    if (value.size() != kSlotsPerDay || value.find_first_not_of("#.") != std::string_view::npos) {
      return quoted + ": expected 48 characters, '#' allowed or '.' not, one per half hour from 00:00";
    }
    std::uint8_t* slots = f->bytes(record);
    for (std::size_t i = 0; i < kSlotsPerDay; ++i) {
      if (value[i] == '#') {
        // Only the bit of the named day changes; the other seven days share the same bytes and
        // must keep theirs.
        slots[i] = static_cast<std::uint8_t>(slots[i] | DayBit(day));
      } else {
        slots[i] = static_cast<std::uint8_t>(slots[i] & ~DayBit(day));
      }
    }
    return "";
  }
  // Only time windows have a part after the dot, so Beep.Sun is refused rather than taken as Beep.
  if (dot != std::string_view::npos) return quoted + ": no such setting";

  std::string_view text = value;
  // Only one outer pair goes, and only from strings; the size test keeps a single quote character
  // from counting as both ends.
  if (f->kind == FieldKind::kString && text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  const std::string why = SetConfigValue(record, *f, text);
  return why.empty() ? why : quoted + ": " + why;
}

// Describes in words what a field accepts, for prompts and messages; the checking itself is done
// in SetConfigValue. Time windows and reserved bytes give "", as they take no single value.
std::string ConfigValueRule(const ConfigField& field) {
  switch (field.kind) {
    case FieldKind::kBoolean:
      return "yes or no";
    case FieldKind::kByte:
    case FieldKind::kWord:
    case FieldKind::kLongint:
      if (field.date) return "a date YYYY-MM-DD, or 0 for none";
      return std::to_string(field.MinValue()) + ".." + std::to_string(field.MaxValue());
    case FieldKind::kString:
      if (field.digits != 0) return std::to_string(field.digits) + " digits";
      // A long path setting is limited by kLongPathMax, not by its field in the block: 255
      // characters even where `capacity` is 20.
      return (field.required ? "1 to " : "at most ") +
             std::to_string(field.longPath ? kLongPathMax : field.capacity) + " characters" +
             (field.directory ? ", ending in / or \\" : "");
    default:
      return "";
  }
}

// Parses, checks, then stores, so a returned reason means the record is unchanged. The reason does
// not name the setting; ApplyConfigSetting puts the name in front. Quotes are not stripped here
// and would become part of a text.
std::string SetConfigValue(ConfigRecord& record, const ConfigField& field, std::string_view value) {
  switch (field.kind) {
    case FieldKind::kBoolean: {
      bool b = false;
      if (!ParseBoolean(value, b)) return "expected yes or no";
      field.setNumber(record, b ? 1 : 0);
      return "";
    }
    case FieldKind::kByte:
    case FieldKind::kWord:
    case FieldKind::kLongint: {
      std::int64_t n = 0;
      // The search starts at the second character, so that a leading minus still means a number:
      // "-5" goes to ParseInteger, "2026-03-01" to ParseDate.
      if (field.date && value.find('-', 1) != std::string_view::npos) {
        if (!ParseDate(value, n)) return "expected " + ConfigValueRule(field);
      } else if (!ParseInteger(value, n)) {
        // Text that is no number thus gets the same reason as a number too large. The sum is 64
        // bits wide, so even the top of a longint, 2147483647, can be exceeded by one.
        n = field.MaxValue() + 1;  // refused as out of range
      }
      if (std::string why = CheckConfigNumber(field, n); !why.empty()) return why;
      field.setNumber(record, n);
      return "";
    }
    case FieldKind::kString: {
      if (std::string why = CheckConfigText(field, value); !why.empty()) return why;
      field.setText(record, value);
      return "";
    }
    default:
      return "cannot be set as one value";
  }
}

int RunConfigTool(const std::vector<std::string>& args, FileSystem& fs, Clock& clock, std::ostream& out,
                  std::ostream& err, std::string_view sampleIni) {
  if (args.empty()) {
    Usage(err);
    return kConfigToolBadCommandLine;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    Usage(out);
    return kConfigToolDone;
  }
  if (command == "--version") {
    out << "vtvrcfg (VTVR " VTVR_VERSION ")\n";
    return kConfigToolDone;
  }
  std::string path(kConfigFileName);

  if (command == "show") {
    if (args.size() > 2) {
      Usage(err);
      return kConfigToolBadCommandLine;
    }
    if (args.size() == 2) path = args[1];
    ConfigRecord record;
    if (int rc = ReadConfigFile(fs, path, record, err)) return rc;
    out << FormatConfig(record);
    return kConfigToolDone;
  }

  if (command == "set") {
    std::vector<std::string> assignments;
    bool create = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--file") {
        if (i + 1 == args.size()) {
          Usage(err);
          return kConfigToolBadCommandLine;
        }
        path = args[++i];
      } else if (args[i] == "--create") {
        create = true;
      } else {
        // Unknown options land here too and are refused later for lacking the Name=value form.
        assignments.push_back(args[i]);
      }
    }
    if (assignments.empty()) {
      Usage(err);
      return kConfigToolBadCommandLine;
    }
    ConfigRecord record;
    if (int rc = ReadConfigFile(fs, path, record, err)) return rc;
    // Kept to find the directories that changed, the warnings that are new and the old values to
    // report.
    const ConfigRecord before = record;
    bool bad = false;
    // Goes on after a refusal, so one run reports every bad assignment. They apply in order: of
    // two for the same setting the last one counts.
    for (const std::string& a : assignments) {
      const std::string why = ApplyConfigSetting(record, a);
      if (!why.empty()) {
        err << why << "\n";
        bad = true;
      }
    }
    // A directory the door would not find: every validation would end
    // with a file error there.
    std::vector<std::string> toCreate;
    for (const ConfigField& f : ConfigFields()) {
      // Only directories changed by this call are checked, so one already missing does not block
      // an unrelated change. Empty means the node directory and needs no check.
      if (!f.directory || f.getText(record) == f.getText(before) || f.getText(record).empty()) continue;
      const std::string dir = InDirectoryOf(path, f.getText(record));
      if (fs.IsDirectory(dir)) continue;
      if (create) {
        // Only noted here; nothing is created until every assignment and directory has been
        // checked.
        toCreate.push_back(dir);
      } else {
        err << "\"" << f.name << "\": " << fs.FullPath(dir)
            << " is not a directory; create it, or give --create to have it created\n";
        bad = true;
      }
    }
    if (bad) {
      err << path << ": nothing changed\n";
      return kConfigToolBadCommandLine;
    }
    // Made before the settings are written, so a directory that cannot be created leaves the
    // configuration file as it was.
    for (const std::string& dir : toCreate) {
      if (int e = fs.MakeDirectories(dir)) {
        err << fs.FullPath(dir) << ": not created: " << std::strerror(e) << "\n" << path << ": nothing changed\n";
        return kConfigToolFileFailed;
      }
      out << fs.FullPath(dir) << ": created\n";
    }
    for (const std::string& w : NewConfigWarnings(before, record)) err << path << ": warning: " << w << "\n";
    if (int rc = WriteConfigFile(fs, path, record, err)) return rc;
    // What each named setting was and is now, in the text form show uses.
    const std::vector<std::string> oldLines = FormLines(before);
    const std::vector<std::string> newLines = FormLines(record);
    for (const std::string& a : assignments) {
      // Every assignment has been accepted by now, so the '=' is there. A setting named twice is
      // reported twice, both times with its final value.
      const std::string_view name = std::string_view(a).substr(0, a.find('='));
      for (std::size_t i = 0; i < oldLines.size() && i < newLines.size(); ++i) {
        const std::size_t eq = oldLines[i].find('=');
        if (!SameAsciiIgnoreCase(std::string_view(oldLines[i]).substr(0, eq), name)) continue;
        const std::string_view oldValue = std::string_view(oldLines[i]).substr(eq + 1);
        const std::string_view newValue = std::string_view(newLines[i]).substr(eq + 1);
        out << oldLines[i].substr(0, eq) << ": " << oldValue;
        if (oldValue == newValue) {
          out << " (unchanged)\n";
        } else {
          out << " -> " << newValue << "\n";
        }
      }
    }
    return kConfigToolDone;
  }

  if (command == "init") {
    bool force = false;
    bool named = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--force") {
        force = true;
      } else if (!named) {
        path = args[i];
        named = true;
      } else {
        Usage(err);
        return kConfigToolBadCommandLine;
      }
    }
    if (!force && fs.Exists(path)) {
      // Settings without the INI beside them: the INI is written, the
      // settings kept.
      if (!sampleIni.empty() && !fs.Exists(IniBeside(path))) {
        out << path << ": kept as it is (--force replaces it with the defaults)\n";
        return WriteSampleIni(fs, path, sampleIni, out, err);
      }
      err << path << ": already exists; use --force to replace it with the defaults\n";
      return kConfigToolFileFailed;
    }
    ConfigRecord record;
    record.SetupDate = DayNumber(clock.Now());
    // Linux defaults: the directories are the node directory itself (the
    // record's own defaults are DOS paths no Linux board has).
    record.HostWorkDir = "";
    record.ProgramDir = "";
    record.MessageDir = "";
    // A failure returns before the sample INI is tried, so no INI is left without its settings.
    if (int rc = WriteConfigFile(fs, path, record, err)) return rc;
    out << path << ": default settings written\n"
        << path << ": HostWorkDir, ProgramDir and MessageDir are the node directory; for the BBS's\n"
        << "  data directory: vtvrcfg set HostWorkDir=/path/to/bbs/data/\n";
    // --force replaces only the settings: WriteSampleIni still keeps a VTVR.INI that exists.
    return sampleIni.empty() ? kConfigToolDone : WriteSampleIni(fs, path, sampleIni, out, err);
  }

  Usage(err);
  return kConfigToolBadCommandLine;
}

namespace {

// FormatConfig ends every line with a newline, so `end` is always found and the last line is
// followed by no empty one.
std::vector<std::string> FormLines(const ConfigRecord& record) {
  std::vector<std::string> lines;
  const std::string text = FormatConfig(record);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

}  // namespace vtvr
