/*
 * Judges the bytes of a node's files after a run and returns each problem as a line of text.
 * CheckNodeFiles takes a Snapshot of the directory, picks a check by the upper-cased base name of
 * each file and puts the relative name before what it finds; Joined makes one message of the list.
 * The user file is compared with its earlier bytes, while the other files are judged on their own.
 * The checks for single files work on bytes in memory and can be called alone.
 */
#include "support/file_checks.h"

#include "host/door_file.h"
#include "host/user_record.h"
#include "platform/posix_file_system.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vtvr::test {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A file that cannot be opened gives an empty text, not an error.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A length-prefixed text at `offset` with room for `capacity` characters.
bool TextFits(std::string_view record, std::size_t offset, std::size_t capacity) {
  return static_cast<unsigned char>(record[offset]) <= capacity;
}

}  // namespace

// Compares record by record up to the end of the shorter text; a difference in length is reported
// once, by size. If 945 bytes became 700, both size problems are reported and the 2 whole records
// left are still compared.
std::vector<std::string> CheckUserFile(std::string_view before, std::string_view after,
                                       const std::set<std::size_t>& mayChange) {
  std::vector<std::string> problems;
  constexpr std::size_t kSize = UserRecord::kSize;
  if (after.size() != before.size()) {
    problems.push_back("size " + std::to_string(after.size()) + ", was " + std::to_string(before.size()));
  }
  if (after.size() % kSize != 0) problems.push_back("size not a multiple of 315");
  const std::size_t records = std::min(before.size(), after.size()) / kSize;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string_view was = before.substr(i * kSize, kSize);
    const std::string_view now = after.substr(i * kSize, kSize);
    const std::string where = "record " + std::to_string(i + 1) + ": ";
    // Done before the comparison below, so a text that already overran its field before the run is
    // reported as well.
    if (!TextFits(now, UserRecord::kNameOffset, 30) || !TextFits(now, UserRecord::kSecondKeyOffset, 30) ||
        !TextFits(now, UserRecord::kPhoneOffset, 12)) {
      problems.push_back(where + "a text overruns its field");
    }
    if (was == now) continue;
    if (mayChange.count(i) == 0) {
      problems.push_back(where + "changed");
    } else if (now.substr(0, 31) != was.substr(0, 31)) {
      problems.push_back(where + "name changed");
    }
  }
  return problems;
}

std::vector<std::string> CheckCallerList(std::string_view bytes) {
  std::vector<std::string> problems;
  if (bytes.size() % kCallerListEntrySize != 0) {
    problems.push_back("size " + std::to_string(bytes.size()) + " not a multiple of 144");
  }
  // Takes whole entries only: of 300 bytes, two entries are checked and the last 12 show up just
  // in the size problem above.
  for (std::size_t i = 0; (i + 1) * kCallerListEntrySize <= bytes.size(); ++i) {
    const std::string_view e = bytes.substr(i * kCallerListEntrySize, kCallerListEntrySize);
    // Each offset is the one before plus its length byte and capacity: 0 + 31 = 31, 31 + 15 = 46,
    // 46 + 31 = 77, 77 + 31 = 108.
    if (!TextFits(e, 0, 30) || !TextFits(e, 31, 14) || !TextFits(e, 46, 30) || !TextFits(e, 77, 30) ||
        !TextFits(e, 108, 30)) {
      problems.push_back("entry " + std::to_string(i + 1) + ": a text overruns its field");
    }
    // An entry of zero bytes passes the length tests above, so the empty name is what gives it
    // away.
    if (e[0] == 0) problems.push_back("entry " + std::to_string(i + 1) + ": no name");
  }
  return problems;
}

std::vector<std::string> CheckIndex(std::string_view bytes) {
  std::vector<std::string> problems;
  if (bytes.size() % kIndexEntrySize != 0) {
    problems.push_back("size " + std::to_string(bytes.size()) + " not a multiple of 13");
  }
  for (std::size_t i = 0; (i + 1) * kIndexEntrySize <= bytes.size(); ++i) {
    const std::string_view e = bytes.substr(i * kIndexEntrySize, kIndexEntrySize);
    // A build copies the host's field as it is: a length byte above 12
    // reads as 12 characters.
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(e[0]), 12);
    bool ok = true;
    // Works whether char is signed or not: a byte from 0x80 up fails the first test if negative,
    // the second if not. A length of 0 passes.
    for (std::size_t k = 1; ok && k <= n; ++k) ok = e[k] >= 0x20 && e[k] < 0x7F;
    if (!ok) problems.push_back("entry " + std::to_string(i + 1) + " does not decode");
  }
  return problems;
}

std::vector<std::string> CheckTextLog(std::string_view bytes, bool openLastLine) {
  std::vector<std::string> problems;
  std::size_t line = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        // Steps over the LF of the pair, which would otherwise be reported as standing alone.
        ++i;
        ++line;
        continue;
      }
      if (i + 1 == bytes.size()) break;  // reported below as an open line
      problems.push_back("line " + std::to_string(line) + ": a CR alone");
    } else if (c == '\n') {
      problems.push_back("line " + std::to_string(line) + ": a LF alone");
    } else if (c < 0x20 || c == 0x7F) {
      // A tab is a control byte here too; bytes from 0x80 up pass.
      problems.push_back("line " + std::to_string(line) + ": control byte " + std::to_string(c));
    }
  }
  // A file ending in a bare CR is not ended, so it counts as torn unless openLastLine is set. An
  // empty file is whole.
  const bool ended = bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n";
  if (!bytes.empty() && !ended && !openLastLine) {
    problems.push_back("line " + std::to_string(line) + " torn (no CR LF)");
  }
  return problems;
}

// "a\r\n\r\nb" gives "a", "" and "b". A final CR LF adds no empty line after it, and a lone CR or
// LF stays inside its line.
std::vector<std::string> CrLfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

DirSnapshot Snapshot(const std::string& dir) {
  DirSnapshot files;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty snapshot instead of an
  // exception, and an error on the way ends the walk with the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The generic form keeps forward slashes in the key, as in WORK/VTUSERS.DAT, so keys of two
    // snapshots can be matched.
    files[std::filesystem::relative(it->path(), dir).generic_string()] = ReadAll(it->path());
  }
  return files;
}

std::vector<std::string> CheckNodeFiles(const std::string& dir, const DirSnapshot& before,
                                        const std::set<std::size_t>& callerRecords) {
  std::vector<std::string> problems;
  auto add = [&](const std::string& name, const std::vector<std::string>& found) {
    for (const std::string& p : found) problems.push_back(name + ": " + p);
  };
  const DirSnapshot now = Snapshot(dir);
  for (const auto& [name, bytes] : now) {
    const std::string base = Upper(std::filesystem::path(name).filename().string());
    if (base == "VTUSERS.DAT") {
      auto was = before.find(name);
      // A user file that was not there before is compared with an empty text, so any content shows
      // as a changed size.
      add(name, CheckUserFile(was == before.end() ? std::string_view() : std::string_view(was->second), bytes,
                              callerRecords));
    } else if (base == "VTVR.LST") {
      add(name, CheckCallerList(bytes));
    } else if (base == "VTVR.IDX") {
      add(name, CheckIndex(bytes));
    } else if (base == "VTVR.LD") {
      add(name, CheckTextLog(bytes, /*openLastLine=*/true));
    } else if (base == "VTVR.LOG" || base == "VTVR.VAL" || base == "VTVR.NVL" || base == "HEYSYSOP.LOG" ||
               (base.rfind("VTVR.", 0) == 0 && base.size() > 5 &&
                base.find_first_not_of("0123456789", 5) == std::string::npos)) {
      // VTVR.12 comes here by its digits. The length test keeps out a bare "VTVR.", whose empty
      // tail has no character that is not a digit.
      add(name, CheckTextLog(bytes));
    } else if (base.rfind("VTDOORS", 0) == 0 && base.size() > 4 && base.substr(base.size() - 4) == ".DAT") {
      // The door's own reader decides whether this file is whole; its path is given relative to
      // dir.
      PosixFileSystem fs(dir);
      HostDoorInfo info;
      info.DoorFilePath = name;
      if (ReadDoorInfo(fs, info) != 0) problems.push_back(name + ": does not read as a door file");
    }
  }
  return problems;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

}  // namespace vtvr::test
