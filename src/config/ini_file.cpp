/*
 * Loads an INI file into memory as sections of lines and answers key lookups and section walks
 * from there. Load splits the bytes, and AddLine trims each line and stores it under the section
 * opened last. The ReadValue forms find their line through LocateValue and then convert the text
 * it returns. Lookups and NextValue move the same cursor, so finish a walk before looking up a
 * key. Unload optionally writes the lines back and then empties the object.
 */
#include "config/ini_file.h"

#include "platform/text.h"

namespace vtvr {

namespace {

// Without the cast, codes from 128 up would be negative where char is signed and would count as
// blanks.
bool IsBlankCode(char c) { return static_cast<unsigned char>(c) <= 32; }

// Splits file bytes into lines: LF, CR LF or a lone CR ends a line, Ctrl-Z
// ends the text (the DOS end-of-file mark), a last line without an end
// counts. Each line is cut to `maxLine` characters.
std::vector<std::string> SplitLines(const std::string& bytes, std::size_t maxLine) {
  std::vector<std::string> lines;
  std::string line;
  // Set while characters have been read since the last line end, so "a\n" gives one line and
  // "a\nb" gives two.
  bool open = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      ++i;
      continue;
    }
    // Characters past the limit are dropped but still consumed, so the rest of a long line does
    // not become a line of its own.
    if (line.size() < maxLine) line.push_back(c);
    open = true;
    ++i;
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Leading blanks, one sign, then decimal digits, or hex digits marked by a
// leading "$", a leading "0x"/"0X" or a last "H"/"h". Must fit 32 bits
// signed.
bool ParseNumber(std::string_view s, std::int32_t& out) {
  while (!s.empty() && IsBlankCode(s.back())) s.remove_suffix(1);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The sign comes before the base mark: "-$1F" is -31, and "1Fh" and "0x1F" are both 31.
  std::string_view digits = s.substr(i);
  int base = 10;
  if (!digits.empty() && digits.front() == '$') {
    base = 16;
    digits.remove_prefix(1);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 1 && (digits.back() == 'H' || digits.back() == 'h')) {
    base = 16;
    digits.remove_suffix(1);
  }
  if (digits.empty()) return false;
  // The negative side reaches one further, so -2147483648 is accepted and 2147483648 is not. Hex
  // follows the same limit, so $FFFFFFFF is refused. Testing after every digit also keeps the
  // 64-bit value from overflowing.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    // HexDigit knows A to F in either case, so the base test is what refuses them in a decimal
    // number.
    if (d < 0 || d >= base) return false;
    value = value * base + d;
    if (value > limit) return false;
  }
  out = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

}  // namespace

bool IniKeyMatches(std::string_view wanted, std::string_view stored, bool prefixMode) {
  std::size_t n;
  if (prefixMode) {
    // Either side may be the shorter one. Key "Bell" matches the lines "Bell=1" and "BellTone=2",
    // and key "BellTone" matches a line that is just "Bell". An empty side matches nothing, so
    // stored empty lines are never hits.
    n = wanted.size() < stored.size() ? wanted.size() : stored.size();
    if (n == 0) return false;
  } else {
    if (wanted.size() != stored.size()) return false;
    n = wanted.size();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (AsciiUpper(wanted[i]) != AsciiUpper(stored[i])) return false;
  }
  return true;
}

IniFile::IniFile(FileSystem& fs, LocalScreen& console, std::uint8_t flags)
    : fs_(fs), console_(console), flags_(flags) {}

IniFile::~IniFile() = default;

std::unique_ptr<IniFile> IniFile::Load(FileSystem& fs, LocalScreen& console, std::string_view fileName,
                                       std::uint8_t flags, int* errorNumber) {
  std::unique_ptr<IniFile> ini(new IniFile(fs, console, flags));
  const bool verbose = (flags & kVerbose) != 0;

  std::string bytes;
  if (const int error = ReadWholeFile(fs, fileName, bytes); error != 0) {
    if (errorNumber != nullptr) *errorNumber = error;
    if (verbose) console.WriteLine("File " + std::string(fileName) + " does not exist!");
    return nullptr;
  }
  if (verbose) console.WriteLine("Loading " + std::string(fileName));
  ini->fileName_ = std::string(fileName);
  // AddLine indexes sections_[current] at once, so one nameless section must exist before the
  // first line.
  ini->sections_.push_back(Section{});
  std::size_t current = 0;
  for (std::string& line : SplitLines(bytes, kMaxLine)) ini->AddLine(std::move(line), current);
  return ini;
}

void IniFile::AddLine(std::string line, std::size_t& current) {
  if ((flags_ & kStripComments) != 0) {
    // Comments go before the empty test, so a line holding only a comment is dropped like an empty
    // one. The test comes before trimming, though, so a line of blanks is stored, by default as an
    // empty line.
    const std::size_t semi = line.find(';');
    if (semi != std::string::npos) line.erase(semi);
  }
  if (line.empty() && (flags_ & kKeepEmptyLines) == 0) return;
  if (!line.empty() && line.front() == '[') {
    // The name is the line without its first and last character; the
    // header is not trimmed, so "[Messages] " names "Messages]".
    std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
    // The first header names the section Load created instead of adding another, so lines stored
    // ahead of that header belong to it. Each later header opens a new section, even when the name
    // repeats; FindSection then finds the first.
    if (!sections_[current].name) {
      sections_[current].name = std::move(name);
    } else {
      sections_.push_back(Section{std::move(name), {}});
      current = sections_.size() - 1;
    }
    return;
  }
  if ((flags_ & kKeepLeadingBlanks) == 0) {
    std::size_t start = 0;
    while (start < line.size() && IsBlankCode(line[start])) ++start;
    line.erase(0, start);
  }
  if ((flags_ & kKeepTrailingSpaces) == 0) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  sections_[current].lines.push_back(std::move(line));
}

// Memory is released even when the rewrite fails. The file name is cleared as well, so a second
// call writes nothing and returns 0.
int IniFile::Unload() {
  int result = 0;
  if ((flags_ & kSaveOnClose) != 0 && !fileName_.empty()) {
    std::unique_ptr<File> file;
    result = fs_.Open(fileName_, OpenMode::kCreate, file);
    if (result == 0) {
      if ((flags_ & kVerbose) != 0) console_.WriteLine("Saving " + fileName_);
      std::string out;
      // Writes the lines as stored: what AddLine removed or SplitLines cut off is not in the new
      // file.
      for (const Section& s : sections_) {
        if (s.name) out += "[" + *s.name + "]\r\n";
        for (const std::string& line : s.lines) out += line + "\r\n";
      }
      result = file->Write(out.data(), out.size());
    }
  }
  sections_.clear();
  iterationSection_.reset();
  cursor_ = Position{};
  fileName_.clear();
  return result;
}

bool IniFile::CursorOnLine() const {
  return cursor_.section != kNone && cursor_.section < sections_.size() &&
         cursor_.line < sections_[cursor_.section].lines.size();
}

// Call only while CursorOnLine() is true; the indexes are not checked here.
const std::string& IniFile::CursorLine() const { return sections_[cursor_.section].lines[cursor_.line]; }

void IniFile::AdvanceCursor() {
  ++cursor_.line;
  // Past the last line the cursor becomes "none" and does not run on into the next section.
  if (!CursorOnLine()) cursor_ = Position{};
}

bool IniFile::FindSection(std::string_view section) {
  if (sections_.empty() || section.empty()) return false;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const auto& name = sections_[i].name;
    if (name && IniKeyMatches(section, *name, false)) {
      // An empty section still counts as found, but with no line for the cursor to rest on.
      cursor_ = sections_[i].lines.empty() ? Position{} : Position{i, 0};
      return true;
    }
  }
  return false;
}

// Restarts from the section's first line, so the first match wins. The cursor stays on the line
// found, or at none if the search runs out.
bool IniFile::LocateValue(std::string_view section, std::string_view key, std::string& value,
                          std::string& line) {
  if (!FindSection(section) || key.empty()) return false;
  while (CursorOnLine() && !IniKeyMatches(key, CursorLine(), true)) AdvanceCursor();
  if (!CursorOnLine()) return false;
  line = CursorLine();
  // The match needs equal first characters, so only a key that itself starts with ';' gets here.
  if (!line.empty() && line.front() == ';') return false;
  const std::size_t eq = line.find('=');
  value = eq == std::string::npos ? line : line.substr(eq + 1);
  return true;
}

bool IniFile::ReadValue(std::string_view section, std::string_view key, std::string& dest) {
  std::string value, line;
  if (!LocateValue(section, key, value, line)) return false;
  if ((flags_ & kExpandCtrlM) != 0) {
    // Two characters replace two, so the length stays the same: "Hi^MBob" becomes "Hi", CR LF,
    // "Bob". Only a capital M counts, and the stored line is untouched because `value` is a copy.
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
      if (value[i] == '^' && value[i + 1] == 'M') {
        value[i] = '\r';
        value[i + 1] = '\n';
        ++i;
      }
    }
  }
  dest = std::move(value);
  return true;
}

bool IniFile::ReadValue(std::string_view section, std::string_view key, std::int32_t& dest) {
  std::string value, line;
  if (!LocateValue(section, key, value, line)) return false;
  // Covers "Key=" with nothing after it. A line with no '=' arrives whole and goes to ParseNumber.
  if (value.empty()) {
    dest = 0;
    return true;
  }
  std::int32_t n = 0;
  if (!ParseNumber(value, n)) {
    console_.WriteLine("Bad number format: " + line);
    return false;
  }
  dest = n;
  return true;
}

bool IniFile::ReadValue(std::string_view section, std::string_view key, bool& dest) {
  std::string value, line;
  if (!LocateValue(section, key, value, line)) return false;
  if (value.empty()) {
    dest = true;
    return true;
  }
  std::size_t start = 0;
  while (start < value.size() && IsBlankCode(value[start])) ++start;
  // Only the first character after blanks decides, so "yes" and "Yonder" are both true, while "on"
  // and "off" are refused. A value of blanks alone becomes '\0' and is refused too.
  const char c = start < value.size() ? value[start] : '\0';
  switch (c) {
    case '0': case 'F': case 'N': case 'f': case 'n':
      dest = false;
      return true;
    case '1': case 'T': case 'Y': case 't': case 'y':
      dest = true;
      return true;
    default:
      console_.WriteLine("Bad boolean value: " + line);
      return false;
  }
}

std::string IniFile::ReadString(std::string_view section, std::string_view key) {
  std::string value;
  if (!ReadValue(section, key, value)) return std::string();
  return value;
}

// Runs of '|' count as one separator: index 3 of "Mon|Tue||Wed" picks "Wed". Index 0 or one past
// the last word leaves the key empty, which LocateValue refuses, so the result is "".
std::string IniFile::ReadIndexedString(std::string_view section, std::uint8_t index, std::string_view keyList) {
  std::string_view key;
  unsigned word = 0;
  std::size_t i = 0;
  while (i < keyList.size() && index != 0) {
    while (i < keyList.size() && keyList[i] == '|') ++i;
    const std::size_t start = i;
    while (i < keyList.size() && keyList[i] != '|') ++i;
    if (i > start && ++word == index) {
      key = keyList.substr(start, i - start);
      break;
    }
  }
  return ReadString(section, key);
}

bool IniFile::NextValue(std::string_view section, std::string& dest) {
  if (sections_.empty()) return false;
  const std::string_view walking = iterationSection_ ? std::string_view(*iterationSection_) : std::string_view();
  // The name is compared with case here, so asking for the same section in another spelling starts
  // the walk over.
  if (section != walking) {
    if (!FindSection(section)) return false;
    iterationSection_ = std::string(section);
  }
  if (CursorOnLine()) {
    dest = CursorLine();
    AdvanceCursor();
    return true;
  }
  // Forgetting the name is what makes the next call look the section up again and start at its
  // first line.
  iterationSection_.reset();
  return false;
}

// Leaves the section name set, so the next NextValue for it finds no line, answers false and
// clears the name; the call after that starts over. Another section's walk can begin at once.
void IniFile::EndIteration() { cursor_ = Position{}; }

}  // namespace vtvr
