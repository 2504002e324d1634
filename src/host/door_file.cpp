#include "host/door_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace vtvr {

namespace {

// Line numbers (1-based) of the fields the door uses.
constexpr std::size_t kComLine = 1;
constexpr std::size_t kBaudLine = 2;
constexpr std::size_t kNodeLine = 4;
constexpr std::size_t kPortSpeedLine = 5;
constexpr std::size_t kNameLine = 10;
constexpr std::size_t kInfoLine = 11;
constexpr std::size_t kPhoneLine = 13;
constexpr std::size_t kPasswordLine = 14;
constexpr std::size_t kLevelLine = 15;
constexpr std::size_t kSecondsLine = 18;
constexpr std::size_t kMinutesLine = 19;
constexpr std::size_t kGraphicsLine = 20;
constexpr std::size_t kRecordLine = 26;
constexpr std::size_t kBirthDateLine = 32;
constexpr std::size_t kLongALine = 42;
constexpr std::size_t kLongBLine = 48;
constexpr std::size_t kVersionLine = 53;

constexpr std::size_t kShortForm = 31;
constexpr std::size_t kLongForm = 52;
// A door file is a few hundred bytes; anything this large is not one.
constexpr std::int64_t kMaxFileSize = 64 * 1024;
// The speed of a port the host keeps locked, in the Y/N form of line 5.
constexpr std::int32_t kLockedSpeed = 19200;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ten digits, however written, become AAA-EEE-NNNN; anything else stays.
std::string PhoneOf(std::string_view s) {
  std::string digits;
  for (char c : s) {
    if (IsDigit(c)) digits.push_back(c);
  }
  if (digits.size() != 10) return std::string(s);
  return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6, 4);
}

// "major.minor", each 0..15 -> 0xMm.
std::optional<std::uint8_t> ParseVersion(std::string_view s) {
  s = Trim(s);
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto major = ParseNumber<std::uint8_t>(s.substr(0, dot));
  auto minor = ParseNumber<std::uint8_t>(s.substr(dot + 1));
  if (!major || !minor || *major > 15 || *minor > 15) return std::nullopt;
  return static_cast<std::uint8_t>(*major << 4 | *minor);
}

// Splits the file into lines; fills RawLines, LineEnd, FinalLineEnd, Trailer.
void SplitLines(std::string_view content, HostDoorInfo& info) {
  info.RawLines.clear();
  info.Trailer.clear();
  std::size_t eofMark = content.find('\x1A');
  if (eofMark != std::string_view::npos) {
    info.Trailer = std::string(content.substr(eofMark));
    content = content.substr(0, eofMark);
  }
  std::size_t firstLf = content.find('\n');
  bool crlf = firstLf != std::string_view::npos && firstLf > 0 && content[firstLf - 1] == '\r';
  info.LineEnd = crlf ? "\r\n" : "\n";
  info.FinalLineEnd = content.empty() || content.back() == '\n';
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    std::size_t stop = lf == std::string_view::npos ? content.size() : lf;
    std::string_view line = content.substr(start, stop - start);
    if (crlf && lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    info.RawLines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

// Fills the fields from the lines; false when a line the door relies on is
// missing or not what it must be.
bool ParseLines(const std::vector<std::string>& lines, HostDoorInfo& out) {
  if (lines.size() < kShortForm) return false;
  auto line = [&](std::size_t n) { return Trim(lines[n - 1]); };

  std::string_view com = line(kComLine);
  if (com.size() < 5 || (com[0] | 0x20) != 'c' || (com[1] | 0x20) != 'o' || (com[2] | 0x20) != 'm' ||
      com.back() != ':') {
    return false;
  }
  auto port = ParseNumber<std::uint8_t>(com.substr(3, com.size() - 4));
  auto baud = ParseNumber<std::int32_t>(line(kBaudLine));
  auto node = ParseNumber<std::uint8_t>(line(kNodeLine));
  auto level = ParseNumber<std::int32_t>(line(kLevelLine));
  auto minutes = ParseNumber<std::int64_t>(line(kMinutesLine));
  auto record = ParseNumber<std::int32_t>(line(kRecordLine));
  if (!port || !baud || *baud < 0 || !node || !level || !minutes || !record || *record < 1) return false;

  out.ComPort = *port;
  out.BaudRate = *port == 0 ? 0 : *baud;  // COM0: is the local keyboard
  out.Node = *node;
  out.SecurityLevel = *level;
  out.MinutesLeft = static_cast<std::int16_t>(
      std::clamp<std::int64_t>(*minutes, std::numeric_limits<std::int16_t>::min(),
                               std::numeric_limits<std::int16_t>::max()));
  out.UserRecordNo = *record - 1;

  std::string_view speed = line(kPortSpeedLine);
  if (speed == "Y" || speed == "y") {
    out.SpeedLocked = true;
    out.PortSpeed = kLockedSpeed;
  } else if (speed == "N" || speed == "n") {
    out.SpeedLocked = false;
    out.PortSpeed = out.BaudRate;
  } else {
    auto dte = ParseNumber<std::int32_t>(speed);
    if (!dte || *dte < 0) return false;
    out.SpeedLocked = false;
    out.PortSpeed = *dte;
  }

  out.UserName = line(kNameLine);
  out.UserInfo = line(kInfoLine);
  out.PhoneNumber = PhoneOf(line(kPhoneLine));
  out.UserPassword = line(kPasswordLine);
  std::string_view graphics = line(kGraphicsLine);
  out.Ansi = graphics == "GR" || graphics == "gr";

  out.BirthDate.clear();
  out.UserLongA = 0;
  out.UserLongB = 0;
  if (lines.size() >= kLongForm) {
    auto longA = ParseNumber<std::int32_t>(line(kLongALine));
    auto longB = ParseNumber<std::int32_t>(line(kLongBLine));
    if (!longA || !longB) return false;
    out.BirthDate = line(kBirthDateLine);
    out.UserLongA = *longA;
    out.UserLongB = *longB;
  }
  out.HostVersion = 0x30;
  if (lines.size() >= kVersionLine) {
    if (auto v = ParseVersion(line(kVersionLine))) out.HostVersion = *v;
  }
  return true;
}

}  // namespace

std::string FindFile(FileSystem& fs, std::string_view place, std::string_view name) {
  if (!place.empty() && !fs.IsDirectory(place)) {
    return fs.Exists(place) ? std::string(place) : std::string();
  }
  std::string path(place);
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
    path += path.find('\\') != std::string::npos ? '\\' : '/';
  }
  path += name;
  return fs.Exists(path) && !fs.IsDirectory(path) ? path : std::string();
}

int ReadDoorInfo(FileSystem& fs, HostDoorInfo& info) {
  if (info.DoorFilePath.empty()) return ENOENT;
  std::int64_t size = 0;
  int rc = fs.FileSize(info.DoorFilePath.view(), size);
  if (rc != 0) return rc;
  if (size > kMaxFileSize) return EFBIG;
  std::string content;
  rc = ReadWholeFile(fs, info.DoorFilePath.view(), content);
  if (rc != 0) return rc;

  HostDoorInfo read = info;
  SplitLines(content, read);
  if (!ParseLines(read.RawLines, read)) return EINVAL;
  info = std::move(read);
  return 0;
}

int WriteDoorInfo(FileSystem& fs, const HostDoorInfo& info) {
  if (info.DoorFilePath.empty() || info.RawLines.size() < kShortForm) return EINVAL;
  // What the file said; a line is rewritten only when its field changed, so
  // an unchanged field keeps its spelling (a phone number without dashes).
  HostDoorInfo old;
  if (!ParseLines(info.RawLines, old)) return EINVAL;

  std::vector<std::string> lines = info.RawLines;
  // A field never carries a control byte into the host's file: a CR or LF
  // (from a damaged VTVR.LST, say) would shift every later line.
  auto set = [&](std::size_t n, std::string text) {
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
    lines[n - 1] = std::move(text);
  };
  if (info.BaudRate != old.BaudRate) set(kBaudLine, std::to_string(info.BaudRate));
  if (!(info.PhoneNumber == old.PhoneNumber)) set(kPhoneLine, info.PhoneNumber.str());
  if (info.SecurityLevel != old.SecurityLevel) set(kLevelLine, std::to_string(info.SecurityLevel));
  if (info.MinutesLeft != old.MinutesLeft) {
    set(kSecondsLine, std::to_string(static_cast<std::int32_t>(info.MinutesLeft) * 60));
    set(kMinutesLine, std::to_string(info.MinutesLeft));
  }
  if (info.Ansi != old.Ansi) set(kGraphicsLine, info.Ansi ? "GR" : "NG");
  if (lines.size() >= kLongForm) {
    if (info.UserLongA != old.UserLongA) set(kLongALine, std::to_string(info.UserLongA));
    if (info.UserLongB != old.UserLongB) set(kLongBLine, std::to_string(info.UserLongB));
  }

  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    content += lines[i];
    if (i + 1 < lines.size() || info.FinalLineEnd) content += info.LineEnd;
  }
  content += info.Trailer;

  const std::string path = info.DoorFilePath.str();
  const std::string temp = path + ".$$$";
  // A temporary left by a run that was cut short goes first; the new one
  // is created afresh, never written through a link planted at its name.
  int rc = fs.Remove(temp);
  if (rc == ENOENT) rc = 0;
  std::unique_ptr<File> file;
  if (rc == 0) rc = fs.Open(temp, OpenMode::kCreateNew, file);
  if (rc == 0) rc = file->Write(content.data(), content.size());
  if (rc == 0) rc = file->Sync();
  file.reset();
  if (rc == 0) rc = fs.Rename(temp, path);
  if (rc != 0) fs.Remove(temp);
  return rc;
}

}  // namespace vtvr
