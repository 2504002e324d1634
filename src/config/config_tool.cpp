#include "config/config_tool.h"

#include "config/load_config.h"
#include "platform/text.h"
#include "shared/exit_codes.h"
#include "shared/version.h"

#include <cstring>
#include <memory>
#include <ostream>

namespace vtvr {

namespace {

constexpr const char* kDayNames[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Holiday"};
constexpr std::size_t kSlotsPerDay = 48;

// Bit of a weekday (0 = Sunday .. 6 = Saturday) or of holidays (7).
std::uint8_t DayBit(std::size_t day) { return static_cast<std::uint8_t>(1u << day); }

bool ParseInteger(std::string_view s, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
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
    if (SameAsciiIgnoreCase(s, t)) return out = true, true;
  }
  for (const char* f : {"no", "n", "0", "false", "off"}) {
    if (SameAsciiIgnoreCase(s, f)) return out = false, true;
  }
  return false;
}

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
  if (record.VersionNumber <= 140) {
    err << path << ": warning: layout version " << record.VersionNumber << " is older than the door accepts\n";
  }
  return kConfigToolDone;
}

int WriteConfigFile(FileSystem& fs, const std::string& path, const ConfigRecord& record, std::ostream& err) {
  if (int e = SaveConfigFile(fs, path, record)) {
    err << path << ": not written: " << std::strerror(e) << "\n";
    return kConfigToolFileFailed;
  }
  return kConfigToolDone;
}

void Usage(std::ostream& err) {
  err << "usage: vtvrcfg show [FILE]\n"
         "       vtvrcfg set [--file FILE] Name=value...\n"
         "       vtvrcfg init [--force] [FILE]\n"
         "       vtvrcfg voice-check [VTVR.INI]\n"
         "       vtvrcfg voice-prompt IN.wav OUT.wav\n"
         "FILE is VTVR.DAT unless given. init writes the default settings (set up\n"
         "today) and, when its directory has none, the sample VTVR.INI beside it.\n"
         "voice-check checks the [Voice] set-up of the voice call-back; voice-prompt\n"
         "makes the 8 kHz prompt from a WAV file of another rate.\n";
}

// The sample VTVR.INI beside the configuration file at `path`, unless one
// is there. Written under a temporary name and renamed, so a failed write
// leaves no half file.
int WriteSampleIni(FileSystem& fs, const std::string& path, std::string_view sample, std::ostream& out,
                   std::ostream& err) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string ini = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "VTVR.INI";
  if (fs.Exists(ini)) {
    out << ini << ": kept as it is\n";
    return kConfigToolDone;
  }
  const std::string temp = ini + ".new";
  std::unique_ptr<File> file;
  int e = fs.Open(temp, OpenMode::kCreate, file);
  if (e == 0) e = file->Write(sample.data(), sample.size());
  if (e == 0) e = file->Sync();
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

}  // namespace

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
        out += std::string(f.name) + "=" + std::to_string(f.getNumber(record)) + "\n";
        break;
      case FieldKind::kString:
        out += std::string(f.name) + "=\"" + std::string(f.getText(record)) + "\"\n";
        break;
      case FieldKind::kSlots: {
        const std::uint8_t* slots = f.getBytes(record);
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

std::string ApplyConfigSetting(ConfigRecord& record, std::string_view assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return std::string(assignment) + ": expected Name=value";
  std::string_view name = assignment.substr(0, eq);
  const std::string_view value = assignment.substr(eq + 1);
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
    if (value.size() != kSlotsPerDay || value.find_first_not_of("#.") != std::string_view::npos) {
      return quoted + ": expected 48 characters, '#' allowed or '.' not, one per half hour from 00:00";
    }
    std::uint8_t* slots = f->bytes(record);
    for (std::size_t i = 0; i < kSlotsPerDay; ++i) {
      if (value[i] == '#') {
        slots[i] = static_cast<std::uint8_t>(slots[i] | DayBit(day));
      } else {
        slots[i] = static_cast<std::uint8_t>(slots[i] & ~DayBit(day));
      }
    }
    return "";
  }
  if (dot != std::string_view::npos) return quoted + ": no such setting";

  std::string_view text = value;
  if (f->kind == FieldKind::kString && text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  const std::string why = SetConfigValue(record, *f, text);
  return why.empty() ? why : quoted + ": " + why;
}

std::string ConfigValueRule(const ConfigField& field) {
  switch (field.kind) {
    case FieldKind::kBoolean:
      return "yes or no";
    case FieldKind::kByte:
    case FieldKind::kWord:
    case FieldKind::kLongint:
      return std::to_string(field.MinValue()) + ".." + std::to_string(field.MaxValue());
    case FieldKind::kString:
      if (field.digits != 0) return std::to_string(field.digits) + " digits";
      return (field.required ? "1 to " : "at most ") + std::to_string(field.capacity) + " characters" +
             (field.directory ? ", ending in / or \\" : "");
    default:
      return "";
  }
}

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
      if (!ParseInteger(value, n)) n = field.MaxValue() + 1;  // refused as out of range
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
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--file") {
        if (i + 1 == args.size()) {
          Usage(err);
          return kConfigToolBadCommandLine;
        }
        path = args[++i];
      } else {
        assignments.push_back(args[i]);
      }
    }
    if (assignments.empty()) {
      Usage(err);
      return kConfigToolBadCommandLine;
    }
    ConfigRecord record;
    if (int rc = ReadConfigFile(fs, path, record, err)) return rc;
    const ConfigRecord before = record;
    bool bad = false;
    for (const std::string& a : assignments) {
      const std::string why = ApplyConfigSetting(record, a);
      if (!why.empty()) {
        err << why << "\n";
        bad = true;
      }
    }
    if (bad) {
      err << path << ": nothing changed\n";
      return kConfigToolBadCommandLine;
    }
    for (const std::string& w : NewConfigWarnings(before, record)) err << path << ": warning: " << w << "\n";
    return WriteConfigFile(fs, path, record, err);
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
      err << path << ": already exists; use --force to replace it with the defaults\n";
      return kConfigToolFileFailed;
    }
    ConfigRecord record;
    record.SetupDate = DayNumber(clock.Now());
    if (int rc = WriteConfigFile(fs, path, record, err)) return rc;
    out << path << ": default settings written\n";
    return sampleIni.empty() ? kConfigToolDone : WriteSampleIni(fs, path, sampleIni, out, err);
  }

  Usage(err);
  return kConfigToolBadCommandLine;
}

}  // namespace vtvr
