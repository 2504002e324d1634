#pragma once
// The configuration tool: shows VTVR.DAT as Name=value lines, changes
// fields by name with checks, and writes a fresh set-up file. The text form
// is shared with anything else that edits the record by name.
//
// Text form, one field a line in block order (reserved bytes are left out):
//   numbers   decimal                      DialTimeOut=60
//   booleans  yes / no (set also takes 1/0, true/false, y/n)
//   texts     in double quotes, bytes as stored, backslashes as they are
//             (set takes the value with or without the quotes)
//   windows   one row per weekday and one for holidays, 48 half hours from
//             00:00, '#' allowed, '.' not:
//             LocalCallBackTimes.Sun .. .Sat, LocalCallBackTimes.Holiday
#include "config/config_record.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

// Every field as text, each line ending in "\n".
std::string FormatConfig(const ConfigRecord& record);

// Applies one "Name=value"; "" on success, else why it was refused (the
// record is then unchanged).
std::string ApplyConfigSetting(ConfigRecord& record, std::string_view assignment);

// Sets a number, yes/no or text field from its text form (a text exactly
// as given); "" when done, else why it was refused (CheckConfigNumber,
// CheckConfigText; the record is then unchanged). The setup editor and
// ApplyConfigSetting both set fields through it.
std::string SetConfigValue(ConfigRecord& record, const ConfigField& field, std::string_view value);

// The range or the capacity a field takes, as its prompt shows it
// ("0..2", "yes or no", "at most 20 characters, ending in / or \").
std::string ConfigValueRule(const ConfigField& field);

// vtvrcfg show [FILE] | set [--file FILE] Name=value... | init [--force] [FILE]
// | --help | --version. FILE defaults to VTVR.DAT. init also writes
// `sampleIni` as VTVR.INI in FILE's directory when no VTVR.INI is there
// (never over one; nothing when `sampleIni` is empty). Exit codes: 0 done,
// 1 file missing, unreadable, too short or not written, 2 bad command line,
// name or value (nothing is changed).
int RunConfigTool(const std::vector<std::string>& args, FileSystem& fs, Clock& clock, std::ostream& out,
                  std::ostream& err, std::string_view sampleIni = {});

}  // namespace vtvr
