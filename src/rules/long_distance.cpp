/*
 * Decides whether a phone number counts as local by trying list entries in turn until one matches.
 * Three INI sections are searched first, then the exchange file, and both sources go through the
 * same entry matcher. That matcher cuts a line to its first word, picks a form from the word's
 * length and punctuation, and hands wildcard entries to the position-by-position compare.
 */
#include "rules/long_distance.h"

#include "logs/run_time_error.h"
#include "platform/buffered_reader.h"
#include "rules/ini_walk.h"
#include "rules/phone_lists.h"
#include "rules/text_util.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

using rules_detail::Mid;

namespace {
constexpr std::string_view kExchangeFileName = "VTVR.XCH";
constexpr std::size_t kExchangeBufferSize = 128;
}  // namespace

bool MatchNumberPattern(std::string_view pattern, std::string_view number) {
  number = number.substr(0, number.size() < 12 ? number.size() : 12);
  for (std::size_t i = 0; i < number.size(); ++i) {
    // A pattern that has run out reads as blanks, so "200-234-567" fails on the final "8" of
    // 200-234-5678 but would match a number with a blank there.
    char p = i < pattern.size() ? pattern[i] : ' ';
    // The first position that differs decides the result, so a "*" counts only if all before it
    // matched. An empty number never gets here and matches any pattern.
    if (p != number[i] && p != '?') return p == '*';
  }
  return true;
}

std::string_view FirstEntryWord(std::string_view line) {
  return rules_detail::ExtractWord(line, 1, " ;");
}

bool MatchExchangeEntry(std::string_view line, std::string_view number,
                        std::string_view localAreaCode) {
  std::string_view entry = FirstEntryWord(line);
  if (entry.size() == 12 || entry.find('*') != std::string_view::npos) {
    return MatchNumberPattern(entry, number);
  }
  std::string_view exchange = Mid(number, 4, 3);
  if (entry.size() == 3) {
    // An empty area code is refused because every number starts with the empty string, which would
    // make the exchange local everywhere.
    return exchange == entry && !localAreaCode.empty() && number.starts_with(localAreaCode);
  }
  if (entry.size() >= 4 && entry[3] == ':') {
    // Text comparison orders the exchanges correctly as long as both sides have three digits.
    return Mid(entry, 0, 3) <= exchange && exchange <= Mid(entry, 4, 3);
  }
  if (entry.size() >= 8 && entry[7] == ':') {
    return Mid(number, 0, 3) == Mid(entry, 0, 3) && Mid(entry, 4, 3) <= exchange &&
           exchange <= Mid(entry, 8, 3);
  }
  // An empty entry, from a blank or remark line, would otherwise be a prefix of every number.
  return !entry.empty() && number.starts_with(entry);
}

bool IsLocalNumber(SessionContext& ctx, std::string_view number, bool& localSpecial) {
  const std::string_view areaCode = ctx.config.LocalAreaCode.view();
  auto matches = [&](const std::string& line) { return MatchExchangeEntry(line, number, areaCode); };
  std::string line;
  if (rules_detail::FindInSection(ctx, "LocalExchanges", line, matches)) return true;
  if (rules_detail::FindInSection(ctx, "LocalAreaCode", line, matches)) return true;
  // Searched after the other two sections, so a number they also list returns earlier and leaves
  // the flag alone.
  if (rules_detail::FindInSection(ctx, "LocalSpecial", line, matches)) {
    localSpecial = true;
    return true;
  }

  if (!ctx.env.fs.Exists(kExchangeFileName)) return false;
  BufferedReader reader(ctx.env.fs, kExchangeFileName, kExchangeBufferSize, 0);
  if (reader.Status() == BufferedReader::kNotEnoughMemory) {
    throw DoorExit{kExitNoReaderMemory};
  }
  if (reader.Status() == BufferedReader::kFileNotFound) return false;  // gone meanwhile
  if (reader.Status() != BufferedReader::kOk) {
    RunTimeIoError(ctx, reader.Status(), kExchangeFileName);
  }
  bool matched = false;
  while (!matched && reader.NextLine(line)) matched = matches(line);
  // The loop also ends on a read error, which must not pass for a number that is not listed.
  if (reader.Error() != 0) RunTimeIoError(ctx, reader.Error(), kExchangeFileName);
  reader.Close();
  return matched;
}

}  // namespace vtvr
