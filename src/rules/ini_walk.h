#pragma once
// Walking a section of VTVR.INI line by line, with the walk always released,
// so that the phone lists and holidays each start at a section's first line.
#include "config/ini_file.h"
#include "shared/session_context.h"

#include <string>
#include <string_view>

namespace vtvr::rules_detail {

// Calls `test` with each stored line of `section` from its first line until
// it returns true. The walk is always released before returning, so that the
// next walk of the same section starts again at its first line. No INI
// loaded counts as an empty section.
template <typename Test>
bool FindInSection(SessionContext& ctx, std::string_view section, std::string& line, Test test) {
  if (!ctx.ini) return false;
  IniFile& ini = *ctx.ini;
  ini.FindSection(section);  // rewinds a walk left in progress
  while (ini.NextValue(section, line)) {
    if (test(line)) {
      std::string found = line;
      ini.EndIteration();
      ini.NextValue(section, line);  // returns false and releases the walk
      line = found;
      return true;
    }
  }
  return false;
}

}  // namespace vtvr::rules_detail
