/*
 * Carries out the vtvrcfg commands that list validations and change them, on the files of the
 * current node. RunValidationAdmin sorts the arguments, loads the settings into a SessionContext
 * and hands over to List, Revoke, Reset or Block, whose return value is the exit code. The
 * settings have to be loaded before that, because the own area code decides which line a typed
 * number means. Revoke and Block read, filter and replace their files under one IndexLock, and
 * write to the activity log after the lock is released. A DoorExit thrown on the way ends as
 * kConfigToolFileFailed.
 */
#include "rules/validation_admin.h"

#include "config/config_record.h"
#include "config/ini_file.h"
#include "config/load_config.h"
#include "logs/log_files.h"
#include "logs/run_time_error.h"
#include "platform/buffered_reader.h"
#include "platform/text.h"
#include "rules/caller_list.h"
#include "rules/ini_walk.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"
#include "rules/phone_number.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

namespace vtvr {

namespace {

constexpr std::string_view kIniName = "VTVR.INI";
constexpr std::size_t kListReadBuffer = 64 * 1024;

// kTerminal prints headings, counts and padded columns. The other two print records alone, so a
// script has no heading to skip.
enum class Format { kTerminal, kTsv, kJson };

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string JsonText(std::string_view s) {
  std::string out = "\"";
  // The loop variable is unsigned so that a byte of 0x80 or more is not taken for a negative
  // value, which would pass the test for control characters and index kHex out of range.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // A control character becomes a four-digit escape from its two halves: a tab, 0x09, gives 0
      // and 9 and so ends in 0009.
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One record for a script: a line of tab-separated values (the kind, then
// the fields; tabs and line ends in a value become blanks) or a JSON object.
void EmitRecord(std::ostream& out, Format format, std::string_view kind, const Fields& fields) {
  if (format == Format::kTsv) {
    out << kind;
    // The names are not written in this form, so the order of the fields is the column order a
    // script relies on. An empty value still gets its tab, which keeps the later columns in place.
    for (const auto& [name, value] : fields) {
      std::string v = value;
      std::replace_if(v.begin(), v.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
      out << '\t' << v;
    }
    out << '\n';
    return;
  }
  out << "{\"kind\":" << JsonText(kind);
  for (const auto& [name, value] : fields) out << ',' << JsonText(name) << ':' << JsonText(value);
  out << "}\n";
}

// Pads to a column width and adds two blanks as the gap. A longer text is not cut but pushes the
// rest of its row to the right: "236-1234" at width 14 gets six blanks and the gap.
std::string Padded(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out + "  ";
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  // An empty part is in any text; this is how a listing without a name lets all callers through.
  if (part.empty()) return true;
  // The bound is written as a sum because text.size() - part.size() would wrap around to a huge
  // number when the part is longer than the text.
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (SameAsciiIgnoreCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

// "mm-dd-yy" of a VTVR.LST day number.
std::string DayText(std::int32_t dayNumber) {
  DateTime t;
  DateOfDayNumber(dayNumber, t.year, t.month, t.day);
  return DateText(t);
}

// The door's settings and lists as a node has them: VTVR.DAT for the own
// area code, VTVR.INI for its sections. Either may be missing (then the
// defaults and empty sections); neither is written.
void LoadNodeFiles(SessionContext& ctx) {
  ctx.config.TraceLog = false;  // the tool's errors go to its own output only
  std::string bytes;
  // A file shorter than one record is passed over and the defaults stay, since DecodeConfig is
  // given a bare pointer and no length to check.
  if (ReadWholeFile(ctx.env.fs, kConfigFileName, bytes) == 0 && bytes.size() >= ConfigRecord::kSize) {
    ctx.config = DecodeConfig(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // Decoding replaced the whole config, including the flag cleared above, so it has to be
    // cleared again.
    ctx.config.TraceLog = false;
  }
  if (ctx.env.fs.Exists(kIniName)) ctx.ini = IniFile::Load(ctx.env.fs, ctx.env.screen, kIniName, IniFile::kDoorFlags);
}

// Collects a section by way of the search: the callback stores the line and answers false, so no
// line counts as the one sought and the walk goes on to the end.
std::vector<std::string> SectionLines(SessionContext& ctx, std::string_view section) {
  std::vector<std::string> lines;
  std::string line;
  rules_detail::FindInSection(ctx, section, line, [&](const std::string& l) {
    lines.push_back(l);
    return false;
  });
  return lines;
}

// The lines of a list file (none when it is missing), cut as the door cuts
// them.
std::vector<std::string> ListFileLines(SessionContext& ctx, std::string_view fileName) {
  std::vector<std::string> lines;
  BufferedReader reader(ctx.env.fs, fileName, kListReadBuffer, 0);
  if (reader.Status() == BufferedReader::kFileNotFound) return lines;
  if (reader.Status() != BufferedReader::kOk) RunTimeIoError(ctx, reader.Status(), fileName);
  std::string line;
  while (reader.NextLine(line)) lines.push_back(line);
  // A read that failed partway must not pass for a shorter list, so the error is asked for once
  // the loop is over.
  if (reader.Error() != 0) RunTimeIoError(ctx, reader.Error(), fileName);
  return lines;
}

// The words of a pre-validated line: the pattern and, when given, the level
// (its password is never shown).
struct PreValidatedLine {
  std::string pattern;
  // Empty when the line has fewer than three words.
  std::string level;
};

// Cuts at commas and semicolons and stops after three words. "200-555-*,SECRET,50" gives the
// pattern "200-555-*" and the level "50"; the second word is dropped here and goes no further.
// "200-236-1234 ;old line" stops at the remark, with no level.
PreValidatedLine SplitPreValidated(std::string_view line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find_first_of(",;", start);
    words.emplace_back(TrimBlanks(line.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos || words.size() == 3) break;
    // A ";" after a blank begins a remark.
    if (line[end] == ';' && end > 0 && line[end - 1] == ' ') break;
    start = end + 1;
  }
  // words[0] exists even for an empty line, because the loop stores a word before it tests for the
  // end.
  PreValidatedLine out{words[0], {}};
  if (words.size() >= 3) out.level = words[2];
  return out;
}

// The node of each validation as the trace in VTVR.LOG tells it: "User: NAME
// attempting validation on mm-dd-yy at hh:mm:ss on NodeN" lines, by name
// and date, in the order of the log.
class NodeFinder {
 public:
  explicit NodeFinder(SessionContext& ctx) {
    BufferedReader reader(ctx.env.fs, kActivityLogName, kListReadBuffer, 0);
    if (reader.Status() != BufferedReader::kOk) return;  // no log: no nodes known
    constexpr std::string_view kUser = "User: ";
    constexpr std::string_view kAttempt = " attempting validation on ";
    std::string line;
    while (reader.NextLine(line)) {
      if (line.rfind(kUser, 0) != 0) continue;
      const std::size_t a = line.find(kAttempt);
      // The 20 characters are the date (8), " at " (4) and the time (8), which puts the time at
      // offset 12. A line cut off before that is skipped, so the two substr calls below stay
      // within the text.
      if (a == std::string::npos || line.size() < a + kAttempt.size() + 20) continue;
      const std::string date = line.substr(a + kAttempt.size(), 8);
      const std::string time = line.substr(a + kAttempt.size() + 12, 8);
      // The last " on " stands before the node. The phrase itself contains one too, so a hit that
      // lies before the end of the phrase means the line names no node.
      const std::size_t on = line.rfind(" on ");
      if (on == std::string::npos || on < a + kAttempt.size()) continue;
      // Name and date form the key, with the name trimmed here and again in NodeOf, so that blanks
      // around it on either side make no difference.
      starts_[{std::string(TrimBlanks(line.substr(kUser.size(), a - kUser.size()))), date}].push_back(
          {time, line.substr(on + 4)});
    }
  }

  // The node of the last attempt of `name` on `date` that began at or
  // before `time`; "" when the log has none.
  std::string NodeOf(std::string_view name, const std::string& date, const std::string& time) const {
    auto it = starts_.find({std::string(TrimBlanks(name)), date});
    if (it == starts_.end()) return "";
    std::string node;
    // Times of the form hh:mm:ss sort as text. The loop runs through the whole list and a later
    // hit replaces an earlier one: with starts at 10:05:00 on Node1 and 10:40:00 on Node2, a
    // validation at 10:30:00 gets Node1.
    for (const auto& [start, label] : it->second) {
      if (start <= time) node = label;
    }
    return node;
  }

 private:
  // From name and date to the attempts of that day, as pairs of start time and node label.
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::string, std::string>>> starts_;
};

// The number as the door compares it: the line it reaches in the host's
// form when it has ten digits (with the own area code), else as typed.
std::string NumberInEffect(const SessionContext& ctx, std::string_view typed) {
  const std::string line = LineNumber(typed, ctx.config.LocalAreaCode.view());
  return line.empty() ? std::string(TrimBlanks(typed)) : line;
}

// What the command line asked for. Format, name and number are filled for list; words holds the
// arguments of the other commands.
struct Request {
  Format format = Format::kTerminal;
  std::string name;
  std::string number;
  std::vector<std::string> words;
};

// Gathers a group of records completely before printing it, since the terminal heading gives the
// count ahead of the rows. An empty listing is still a success.
int List(SessionContext& ctx, const Request& request, std::ostream& out) {
  const PhoneKey key(request.number, ctx.config.LocalAreaCode.view());
  const bool byNumber = !request.number.empty();
  const std::string numberInEffect = NumberInEffect(ctx, request.number);
  // With digits in the request, numbers are compared by the line they reach, so "236-1234" finds
  // "200-236-1234" when the own area code is 200. A request without digits has an empty key, which
  // matches nothing, so it is looked for as plain text instead.
  auto numberWanted = [&](std::string_view number) {
    return !byNumber || (key.empty() ? ContainsIgnoreCase(number, request.number) : key.Matches(number));
  };
  const bool terminal = request.format == Format::kTerminal;

  // Validated numbers, newest first: VTVR.VAL grows by appends, so the
  // last line is the newest.
  const NodeFinder nodes(ctx);
  std::vector<Fields> validated;
  for (const std::string& line : ListFileLines(ctx, kValidatedLogName)) {
    const ValidatedEntry entry = ParseValidatedLine(line);
    if (!entry.named) continue;  // headings and lines of another shape
    const PhoneLogHolderParts holder = ParsePhoneLogHolder(entry.holder);
    // The name is sought in the whole holder text, not just in the parsed name.
    if (!ContainsIgnoreCase(entry.holder, request.name) || !numberWanted(entry.number)) continue;
    // The search starts past the length of the number. From the hit, the time stands at offset 4
    // and the date at offset 16: four characters of " at ", eight of time, four between, then
    // eight of date.
    const std::size_t at = line.find(" at ", entry.number.size());
    const std::string time = line.substr(at + 4, 8);
    const std::string date = line.substr(at + 16, 8);
    // The order matters twice: it is the column order of the tab-separated form, and the terminal
    // rows below pick the fields by index, f[0] to f[5]. A negative record number means none and
    // becomes an empty value.
    validated.push_back({{"date", date},
                         {"time", time},
                         {"node", nodes.NodeOf(holder.name, date, time)},
                         {"number", std::string(entry.number)},
                         {"name", std::string(holder.name)},
                         {"record", holder.record < 0 ? "" : std::to_string(holder.record)}});
  }
  std::reverse(validated.begin(), validated.end());
  if (terminal) out << "Validated numbers, newest first (VTVR.VAL): " << validated.size() << "\n";
  for (const Fields& f : validated) {
    if (!terminal) {
      EmitRecord(out, request.format, "validated", f);
      continue;
    }
    const std::string node = f[2].second.empty() ? "-" : f[2].second;
    out << "  " << Padded(f[0].second, 8) << Padded(f[1].second, 8) << Padded(node, 7) << Padded(f[3].second, 14)
        << f[4].second << (f[5].second.empty() ? "" : " #" + f[5].second) << "\n";
  }

  // Callers whose call-back did not complete, with their attempts.
  std::vector<CallerListRecord> attempts;
  for (const CallerListRecord& r : ReadCallerList(ctx)) {
    if (ContainsIgnoreCase(r.Name.view(), request.name) && numberWanted(r.Phone.view())) attempts.push_back(r);
  }
  if (terminal) out << "\nCallers with failed call-backs (VTVR.LST): " << attempts.size() << "\n";
  for (const CallerListRecord& r : attempts) {
    // The terminal name goes to scripts alone; the terminal row leaves it out. The row takes its
    // date from f[3], so a field put in front of it would shift that.
    const Fields f{{"name", r.Name.str()},
                   {"number", r.Phone.str()},
                   {"attempts", std::to_string(r.Attempts)},
                   {"date", DayText(r.Date)},
                   {"terminal", r.TerminalName.str()}};
    if (!terminal) {
      EmitRecord(out, request.format, "attempts", f);
      continue;
    }
    out << "  " << Padded(r.Name.view(), 30) << Padded(r.Phone.view(), 14)
        << Padded(std::to_string(r.Attempts) + (r.Attempts == 1 ? " attempt" : " attempts"), 11) << "last "
        << f[3].second << "\n";
  }

  // The patterns, unless the listing is of one caller by name.
  if (!request.name.empty()) return kConfigToolDone;
  // Here the listed text is the pattern and the request is the number held against it. The number
  // in effect is used, so with area code 200 a request for "236-1234" is tested as "200-236-1234".
  auto patternWanted = [&](std::string_view pattern) {
    return !byNumber || MatchNumberPattern(pattern, numberInEffect);
  };
  std::vector<Fields> pre;
  // Both sources are read before the first pass of the loop, and the INI lines come first in the
  // output. The source travels with its lines so that a reader knows where to change an entry.
  for (const auto& [source, lines] : {std::pair{std::string("VTVR.INI [PreValidated]"), SectionLines(ctx, "PreValidated")},
                                      std::pair{std::string(kPreValidatedListFileName),
                                                ListFileLines(ctx, kPreValidatedListFileName)}}) {
    for (const std::string& line : lines) {
      const PreValidatedLine p = SplitPreValidated(line);
      // Blank lines and lines that begin with a semicolon have an empty first word and drop out
      // here.
      if (!p.pattern.empty() && patternWanted(p.pattern)) {
        pre.push_back({{"pattern", p.pattern}, {"level", p.level}, {"source", source}});
      }
    }
  }
  std::vector<Fields> blocked;
  for (const auto& [source, lines] : {std::pair{std::string("VTVR.INI [DoNotValidate]"), SectionLines(ctx, "DoNotValidate")},
                                      std::pair{std::string(kBlockedListFileName),
                                                ListFileLines(ctx, kBlockedListFileName)}}) {
    for (const std::string& line : lines) {
      // The whole trimmed line is the pattern, with no further words split off. Block compares
      // lines in the same way.
      const std::string pattern(TrimBlanks(line));
      if (!pattern.empty() && patternWanted(pattern)) blocked.push_back({{"pattern", pattern}, {"source", source}});
    }
  }
  if (terminal) out << "\nPre-validated patterns: " << pre.size() << "\n";
  for (const Fields& f : pre) {
    if (!terminal) {
      EmitRecord(out, request.format, "prevalidated", f);
      continue;
    }
    out << "  " << Padded(f[0].second, 14) << Padded(f[1].second.empty() ? "" : "level " + f[1].second, 10)
        << f[2].second << "\n";
  }
  if (terminal) out << "\nBlocked patterns: " << blocked.size() << "\n";
  for (const Fields& f : blocked) {
    if (!terminal) {
      EmitRecord(out, request.format, "blocked", f);
      continue;
    }
    out << "  " << Padded(f[0].second, 24) << f[1].second << "\n";
  }
  return kConfigToolDone;
}

// Replaces `fileName` with `bytes` (ReplaceWholeFile); a failure ends the
// run naming the file.
void ReplaceFile(SessionContext& ctx, std::string_view fileName, std::string_view bytes) {
  if (const int rc = ReplaceWholeFile(ctx.env.fs, fileName, bytes); rc != 0) RunTimeIoError(ctx, rc, fileName);
}

// The whole file, "" when it does not exist.
std::string ReadIfThere(SessionContext& ctx, std::string_view fileName) {
  std::string bytes;
  const int rc = ReadWholeFile(ctx.env.fs, fileName, bytes);
  // A missing file counts as an empty one, which lets Block start a list that does not exist yet.
  // Other errors end the run, because a file taken for empty by mistake would be replaced without
  // its old content.
  if (rc != 0 && rc != ENOENT) RunTimeIoError(ctx, rc, fileName);
  return bytes;
}

// The file's lines with their ends, the last one possibly without.
std::vector<std::string_view> SplitKeepingEnds(std::string_view text) {
  // The pieces are views into the given text, which must outlive them. Put together again they
  // give the text back byte for byte, so lines that are kept do not change their ends.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return lines;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string LogHeading(SessionContext& ctx, std::string_view sysop, std::string_view what) {
  // The clock is read once, so that date and time belong together even around midnight. The
  // heading begins with "Sysop", not "User: ", so NodeFinder does not take it for an attempt.
  const DateTime now = ctx.env.clock.Now();
  return "Sysop " + std::string(sysop) + " (vtvrcfg) on " + DateText(now) + " at " + TimeText(now) + ": " +
         std::string(what);
}

// Takes a number out of both the validated log and the index, matching by key so that any spelling
// of the line is found. New contents are built in memory first, and nothing is written unless
// something was found.
int Revoke(SessionContext& ctx, const std::string& typed, std::string_view sysop, std::ostream& out,
           std::ostream& err) {
  const PhoneKey key(typed, ctx.config.LocalAreaCode.view());
  // An empty key matches nothing and would end as "not validated here", which would hide the
  // typing error.
  if (key.empty()) {
    err << "\"" << typed << "\": not a phone number (no digits); type it as the caller would, e.g. 200-236-1234\n";
    return kConfigToolBadCommandLine;
  }
  const std::string number = NumberInEffect(ctx, typed);
  // Declared outside the block because the output and the log entry are written after the lock is
  // gone.
  std::vector<std::string> removedLines;
  std::size_t removedEntries = 0;
  {
    // The lock under which every node adds to the index and grants: no node
    // writes either file meanwhile, and a grant after this sees the change.
    IndexLock lock(ctx);
    const std::string index = ReadIfThere(ctx, kIndexFileName);
    std::string keptIndex;
    // The division rounds down to whole entries: with entries of 13 bytes, a file of 30 bytes has
    // 26 to compare and 4 left over.
    const std::size_t whole = index.size() / kIndexEntrySize * kIndexEntrySize;
    for (std::size_t at = 0; at < whole; at += kIndexEntrySize) {
      const auto* entry = reinterpret_cast<const unsigned char*>(index.data() + at);
      // The capacity leaves out the length byte, so a damaged length cannot make the compare read
      // into the next entry.
      if (key.MatchesField(entry, kIndexEntrySize - 1)) {
        ++removedEntries;
      } else {
        keptIndex.append(index, at, kIndexEntrySize);
      }
    }
    keptIndex.append(index, whole);  // an add cut short: left for the next add to overwrite

    const std::string log = ReadIfThere(ctx, kValidatedLogName);
    std::string keptLog;
    bool ended = false;  // after a Ctrl-Z nothing is an entry
    for (std::string_view line : SplitKeepingEnds(log)) {
      // The line that holds the Ctrl-Z counts as past the end too, and the flag stays set, so it
      // and what follows are kept as they are.
      ended = ended || line.find('\x1A') != std::string_view::npos;
      const std::string_view text = WithoutLineEnd(line);
      if (!ended && !text.empty() && key.Matches(ParseValidatedLine(text).number)) {
        // Stored as a copy, because the view points into the log text, which ends with this block.
        removedLines.emplace_back(text);
      } else {
        keptLog.append(line);
      }
    }
    if (removedEntries == 0 && removedLines.empty()) {
      err << number << ": not validated here (no entry in " << kValidatedLogName << " or " << kIndexFileName
          << "); nothing changed\n";
      return kConfigToolNothingFound;
    }
    // A file without a hit is not rewritten. If the run fails after the first replacement, the
    // same command can be given again: it still finds the entries in the index and removes them.
    if (!removedLines.empty()) ReplaceFile(ctx, kValidatedLogName, keptLog);
    if (removedEntries != 0) ReplaceFile(ctx, kIndexFileName, keptIndex);
  }

  std::vector<std::string> logLines{LogHeading(ctx, sysop, "revoked " + number)};
  for (const std::string& line : removedLines) {
    logLines.push_back("  Removed from " + std::string(kValidatedLogName) + ": " + line);
    out << "Removed from " << kValidatedLogName << ": " << line << "\n";
  }
  // The index count is reported even when it is 0, which shows that the number stood in the
  // validated log alone.
  logLines.push_back("  Removed from " + std::string(kIndexFileName) + ": " + std::to_string(removedEntries) +
                     (removedEntries == 1 ? " entry" : " entries"));
  out << "Removed from " << kIndexFileName << ": " << removedEntries << (removedEntries == 1 ? " entry" : " entries")
      << "\n"
      << number << " may be validated again. The caller's level in the BBS's user file is as it was:\n"
      << "lower it there too, or the door still finds the number with that user.\n";
  AppendActivityLog(ctx, logLines);
  return kConfigToolDone;
}

int Reset(SessionContext& ctx, const std::string& name, std::string_view sysop, std::ostream& out,
          std::ostream& err) {
  // RunValidationAdmin stops an empty argument, but a quoted one made of blanks gets this far.
  if (TrimBlanks(name).empty()) {
    err << "reset: name the caller, as the BBS shows the name\n";
    return kConfigToolBadCommandLine;
  }
  // The removed records come back from the call, so the report below shows what was taken out
  // without a second read of the list.
  const std::vector<CallerListRecord> removed = RemoveCallerEntries(ctx, name);
  if (removed.empty()) {
    err << "\"" << name << "\": no entry in " << kCallerListFileName << " (its failed attempts are 0); nothing changed\n";
    return kConfigToolNothingFound;
  }
  std::vector<std::string> logLines{LogHeading(ctx, sysop, "reset the attempts of " + name)};
  for (const CallerListRecord& r : removed) {
    const std::string what = r.Name.str() + ", " + r.Phone.str() + ", " + std::to_string(r.Attempts) +
                             (r.Attempts == 1 ? " attempt" : " attempts");
    logLines.push_back("  Removed from " + std::string(kCallerListFileName) + ": " + what);
    out << "Removed from " << kCallerListFileName << ": " << what << "\n";
  }
  AppendActivityLog(ctx, logLines);
  return kConfigToolDone;
}

// The pattern as VTVR.BAD keeps it: a whole number in the host's form of the
// line it reaches; a pattern with '?' or '*' as typed. "" with `why` set
// when it is not a pattern the door can match.
std::string BlockPattern(const SessionContext& ctx, std::string_view typed, std::string& why) {
  const std::string_view pattern = TrimBlanks(typed);
  if (pattern.empty()) {
    why = "an empty pattern";
  } else if (pattern.find_first_of("?*") == std::string_view::npos) {
    // With LocalAreaCode 200, "236-1234" is kept as "200-236-1234", while "555" has too few digits
    // and is refused. Storing one form lets Block find the number again by comparing text.
    const std::string line = LineNumber(pattern, ctx.config.LocalAreaCode.view());
    if (!line.empty()) return line;
    why = "neither a whole number (ten digits, or seven with LocalAreaCode set) nor a pattern";
  } else if (pattern.find_first_not_of("0123456789-?*") != std::string_view::npos) {
    why = "a pattern takes digits, '-', '?' (any one character) and '*' (the rest of the number)";
  } else {
    return std::string(pattern);
  }
  return "";
}

// Serves both block and unblock. One pass copies the list into kept, leaves the matching lines out
// when unblocking, and counts them; the count then decides whether there is anything to do.
int Block(SessionContext& ctx, const std::string& typed, bool block, std::string_view sysop, std::ostream& out,
          std::ostream& err) {
  std::string why;
  const std::string pattern = BlockPattern(ctx, typed, why);
  if (pattern.empty()) {
    err << "\"" << typed << "\": " << why << "\n";
    return kConfigToolBadCommandLine;
  }
  const std::vector<std::string> iniLines = SectionLines(ctx, "DoNotValidate");
  // The INI section is only looked at, not changed: a pattern found there makes block unnecessary,
  // and makes unblock tell the sysop to remove the line by hand.
  const bool inIni = std::any_of(iniLines.begin(), iniLines.end(),
                                 [&](const std::string& l) { return TrimBlanks(l) == pattern; });
  {
    // Tools changing VTVR.BAD at once take turns; the door only reads it,
    // and sees the old file or the new one whole.
    IndexLock lock(ctx);
    const std::string text = ReadIfThere(ctx, kBlockedListFileName);
    std::string kept;
    std::size_t found = 0;
    for (std::string_view line : SplitKeepingEnds(text)) {
      if (TrimBlanks(WithoutLineEnd(line)) == pattern) {
        // The loop does not stop at the first hit, so unblocking removes repeated lines of the
        // same pattern as well.
        ++found;
        if (block) kept.append(line);
      } else {
        kept.append(line);
      }
    }
    // Turning down a pattern that is already there keeps duplicates out of the list. When both
    // places have it, the message names the file.
    if (block && (found != 0 || inIni)) {
      err << pattern << ": already blocked in " << (found != 0 ? std::string(kBlockedListFileName) : "VTVR.INI [DoNotValidate]")
          << "; nothing changed\n";
      return kConfigToolNothingFound;
    }
    if (!block && found == 0) {
      err << pattern << ": not in " << kBlockedListFileName
          << (inIni ? "; it is in VTVR.INI [DoNotValidate]: remove that line there" : "") << "; nothing changed\n";
      return kConfigToolNothingFound;
    }
    if (block) {
      // The last line may lack its end; without this the new pattern would be joined to it and
      // neither would match.
      if (!kept.empty() && kept.back() != '\n') kept += "\r\n";
      kept += pattern + "\r\n";
    }
    // Still under the lock: a change by another tool between the read and this replacement would
    // otherwise be lost.
    ReplaceFile(ctx, kBlockedListFileName, kept);
  }
  out << pattern << (block ? ": added to " : ": removed from ") << kBlockedListFileName << "\n";
  if (!block && inIni) out << pattern << ": VTVR.INI [DoNotValidate] still blocks it: remove that line there\n";
  AppendActivityLog(ctx, {LogHeading(ctx, sysop, (block ? "blocked " : "unblocked ") + pattern + " (" +
                                                     std::string(kBlockedListFileName) + ")")});
  return kConfigToolDone;
}

void AdminUsage(std::ostream& err) {
  err << "usage: vtvrcfg list [--name TEXT] [--number NUMBER] [--tsv | --json]\n"
         "       vtvrcfg revoke NUMBER | reset NAME | block PATTERN | unblock PATTERN\n"
         "Run in the node directory; safe while nodes run.\n";
}

}  // namespace

// This list and the dispatch at the end of RunValidationAdmin must agree. A name added here alone
// would fall through to Block and run as unblock.
bool IsValidationAdminCommand(std::string_view command) {
  return command == "list" || command == "revoke" || command == "reset" || command == "block" ||
         command == "unblock";
}

// Checks the whole command line before any file is opened, so a mistyped option changes nothing.
// Messages about misuse go to err, results to out.
int RunValidationAdmin(Env& env, const std::vector<std::string>& args, std::string_view sysop, std::ostream& out,
                       std::ostream& err) {
  if (args.empty() || !IsValidationAdminCommand(args[0])) {
    AdminUsage(err);
    return kConfigToolBadCommandLine;
  }
  const std::string& command = args[0];
  Request request;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool listing = command == "list";
    if (listing && a == "--tsv") {
      // When both formats are given, the later one counts.
      request.format = Format::kTsv;
    } else if (listing && a == "--json") {
      request.format = Format::kJson;
    } else if (listing && (a == "--name" || a == "--number") && i + 1 < args.size()) {
      (a == "--name" ? request.name : request.number) = args[++i];
    } else if (!listing && (request.words.empty() || a.rfind("--", 0) != 0)) {
      // The first word is taken even if it begins with two dashes; after it, such a word is
      // refused as an unknown option, as in "revoke 200-236-1234 --json".
      request.words.push_back(a);
    } else {
      err << command << ": \"" << a << "\" not understood\n";
      AdminUsage(err);
      return kConfigToolBadCommandLine;
    }
  }
  // A name of several words may be given unquoted.
  std::string word;
  for (const std::string& w : request.words) word += (word.empty() ? "" : " ") + w;
  if (command != "list" && word.empty()) {
    AdminUsage(err);
    return kConfigToolBadCommandLine;
  }

  SessionContext ctx(env);
  try {
    LoadNodeFiles(ctx);
    if (command == "list") return List(ctx, request, out);
    if (command == "revoke") return Revoke(ctx, word, sysop, out, err);
    if (command == "reset") return Reset(ctx, word, sysop, out, err);
    // What is left here is block or unblock, since the check at the top let no other command
    // through.
    return Block(ctx, word, command == "block", sysop, out, err);
  } catch (const DoorExit&) {
    // The file and its error are on the screen (standard error).
    return kConfigToolFileFailed;
  }
}

}  // namespace vtvr
