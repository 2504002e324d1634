#include "host/door_file.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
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
constexpr std::size_t kHomePhoneLine = 12;
constexpr std::size_t kPhoneLine = 13;
constexpr std::size_t kPasswordLine = 14;
constexpr std::size_t kLevelLine = 15;
constexpr std::size_t kSecondsLine = 18;
constexpr std::size_t kMinutesLine = 19;
constexpr std::size_t kGraphicsLine = 20;
constexpr std::size_t kRecordLine = 26;
constexpr std::size_t kBirthDateLine = 32;
constexpr std::size_t kAliasLine = 36;
constexpr std::size_t kLongALine = 42;
constexpr std::size_t kLongBLine = 48;
constexpr std::size_t kVersionLine = 53;

constexpr std::size_t kShortForm = 31;
constexpr std::size_t kLongForm = 52;
// The numbers and the password that packages write into DOOR.SYS lines 12,
// 13 and 14 for every caller.
struct Placeholder {
  std::string_view phone;
  std::string_view password;
};
constexpr Placeholder kPlaceholders[] = {
    {"123-456-7890", "NOPE"},    // ENiGMA½: core/dropfile.js, getDoorSysBuffer
    {"00-0000-0000", "SECRET"},  // Talisman: Door.cpp, Door::createDropfiles
};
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

bool Fail(DoorFileProblem& problem, std::size_t line, std::string what) {
  problem.line = line;
  problem.what = std::move(what);
  return false;
}

// A value as the sysop should see it in a message: quoted, cut, control
// bytes shown as "?".
std::string Quoted(std::string_view value) {
  constexpr std::size_t kShown = 24;
  std::string out = "\"";
  for (char c : value.substr(0, kShown)) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
  if (value.size() > kShown) out += "...";
  return out + "\"";
}

bool Short(DoorFileProblem& problem, std::size_t have, std::size_t need, std::string_view layout) {
  return Fail(problem, have + 1,
              "missing: the file has " + std::to_string(have) + " lines, " + std::string(layout) + " " +
                  std::to_string(need));
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// "COMn:", "COMn" (any case) or "0"; COM0 and 0 are the local keyboard.
std::optional<std::uint8_t> ParsePort(std::string_view s) {
  if (s == "0") return 0;
  if (s.size() < 4 || (s[0] | 0x20) != 'c' || (s[1] | 0x20) != 'o' || (s[2] | 0x20) != 'm') return std::nullopt;
  s.remove_prefix(3);
  if (s.back() == ':') s.remove_suffix(1);
  if (!AllDigits(s)) return std::nullopt;
  return ParseNumber<std::uint8_t>(s);
}

std::int16_t ClampMinutes(std::int64_t minutes) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(minutes, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

// A birth date as the re-login asks for it, "mm/dd/yy": from m/d/y with
// "/" or "-", one or two digits of month and day and a year of two or four
// digits. "" for anything else (no date, a day count, 00/00/00): then no
// birth date is asked.
std::string BirthDateOf(std::string_view s) {
  std::size_t a = s.find_first_of("/-");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find(s[a], a + 1);
  if (b == std::string_view::npos) return {};
  std::string_view m = s.substr(0, a), d = s.substr(a + 1, b - a - 1), y = s.substr(b + 1);
  if (!AllDigits(m) || !AllDigits(d) || !AllDigits(y) || m.size() > 2 || d.size() > 2 ||
      (y.size() != 2 && y.size() != 4)) {
    return {};
  }
  auto month = ParseNumber<int>(m), day = ParseNumber<int>(d);
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return {};
  auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
  return two(*month) + "/" + two(*day) + "/" + std::string(y.substr(y.size() - 2));
}

bool HasDigit(std::string_view s) { return std::any_of(s.begin(), s.end(), IsDigit); }

// The 52-line form: a 31-line file padded with empty lines to 52 (as one
// package writes its short form) is the short form, and its empty lines 32
// to 52 are neither read nor written.
bool IsLongForm(const std::vector<std::string>& lines) {
  if (lines.size() < kLongForm) return false;
  return std::any_of(lines.begin() + kShortForm, lines.begin() + kLongForm,
                     [](const std::string& l) { return !Trim(l).empty(); });
}

// The DOOR.SYS layout. Fills the fields from the lines; false (with the
// line and what was wrong) when a line the door relies on is missing or not
// what it must be.
bool ParseDoorSys(const std::vector<std::string>& lines, HostDoorInfo& out, DoorFileProblem& problem) {
  if (lines.size() < kShortForm) return Short(problem, lines.size(), kShortForm, "at least");
  auto line = [&](std::size_t n) { return Trim(lines[n - 1]); };

  auto port = ParsePort(line(kComLine));
  if (!port) return Fail(problem, kComLine, Quoted(line(kComLine)) + " is not a port (COMn:, COMn or 0)");
  auto baud = ParseNumber<std::int32_t>(line(kBaudLine));
  if (!baud || *baud < 0) return Fail(problem, kBaudLine, Quoted(line(kBaudLine)) + " is not a speed");
  auto node = ParseNumber<std::uint8_t>(line(kNodeLine));
  if (!node) return Fail(problem, kNodeLine, Quoted(line(kNodeLine)) + " is not a node number (0..255)");
  auto level = ParseNumber<std::int32_t>(line(kLevelLine));
  if (!level) return Fail(problem, kLevelLine, Quoted(line(kLevelLine)) + " is not a security level");
  auto minutes = ParseNumber<std::int64_t>(line(kMinutesLine));
  if (!minutes) return Fail(problem, kMinutesLine, Quoted(line(kMinutesLine)) + " is not a number of minutes");
  auto record = ParseNumber<std::int32_t>(line(kRecordLine));
  if (!record || *record < 1) {
    return Fail(problem, kRecordLine, Quoted(line(kRecordLine)) + " is not a record number (1 or more)");
  }

  out.ComPort = *port;
  out.BaudRate = *port == 0 ? 0 : *baud;  // COM0: is the local keyboard
  out.Node = *node;
  out.SecurityLevel = *level;
  out.MinutesLeft = ClampMinutes(*minutes);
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
    if (!dte || *dte < 0) return Fail(problem, kPortSpeedLine, Quoted(speed) + " is not a port speed or Y or N");
    out.SpeedLocked = false;
    out.PortSpeed = *dte;
  }

  out.UserName = line(kNameLine);
  out.UserInfo = line(kInfoLine);
  // Some hosts put something else on the data phone line (the real name);
  // the home phone is the caller's number then.
  std::string_view phone = line(kPhoneLine);
  if (!HasDigit(phone) && HasDigit(line(kHomePhoneLine))) phone = line(kHomePhoneLine);
  out.PhoneNumber = PhoneOf(phone);
  out.UserPassword = line(kPasswordLine);
  // What some packages write for every caller in place of a number or a
  // password is none: the caller types the number and the access code
  // stands in for the password. The password only goes with the package's
  // own placeholder numbers, so that a caller's real password is never
  // taken for one.
  for (const Placeholder& p : kPlaceholders) {
    if (line(kHomePhoneLine) != p.phone || line(kPhoneLine) != p.phone) continue;
    out.PhoneNumber.clear();
    if (line(kPasswordLine) == p.password) out.UserPassword.clear();
  }
  // WWIV (bbs/dropfile.cpp, CreateDoorSysDropFile): the real name of line
  // 10 again on 13, and X on 14 where the password would be.
  if (line(kPhoneLine) == line(kNameLine) && line(kPasswordLine) == "X") out.UserPassword.clear();
  std::string_view graphics = line(kGraphicsLine);
  out.Ansi = graphics == "GR" || graphics == "gr";

  out.BirthDate.clear();
  out.OtherName.clear();
  out.UserLongA = 0;
  out.UserLongB = 0;
  if (IsLongForm(lines)) {
    auto longA = ParseNumber<std::int32_t>(line(kLongALine));
    if (!longA) return Fail(problem, kLongALine, Quoted(line(kLongALine)) + " is not a number of minutes");
    auto longB = ParseNumber<std::int32_t>(line(kLongBLine));
    if (!longB) return Fail(problem, kLongBLine, Quoted(line(kLongBLine)) + " is not a number of kilobytes");
    out.BirthDate = BirthDateOf(line(kBirthDateLine));
    out.OtherName = line(kAliasLine);
    out.UserLongA = *longA;
    out.UserLongB = *longB;
  }
  out.HostVersion = 0x30;
  if (lines.size() >= kVersionLine) {
    if (auto v = ParseVersion(line(kVersionLine))) out.HostVersion = *v;
  }
  out.CommType = -1;
  out.CommHandle = -1;
  return true;
}

// Fields the DOOR32.SYS and DORINFO layouts do not carry.
void ClearMissingFields(HostDoorInfo& out) {
  out.UserPassword.clear();
  out.OtherName.clear();
  out.PhoneNumber.clear();
  out.UserInfo.clear();
  out.BirthDate.clear();
  out.UserLongA = 0;
  out.UserLongB = 0;
  out.SpeedLocked = false;
  out.HostVersion = 0x30;
  out.CommType = -1;
  out.CommHandle = -1;
}

// DOOR32.SYS, 11 lines: comm type, handle, speed, BBS name, record number
// (from 1), real name, alias, level, minutes left, emulation, node.
bool ParseDoor32(const std::vector<std::string>& lines, HostDoorInfo& out, DoorFileProblem& problem) {
  constexpr std::size_t kLines = 11;
  if (lines.size() < kLines) return Short(problem, lines.size(), kLines, "DOOR32.SYS has");
  auto line = [&](std::size_t n) { return Trim(lines[n - 1]); };

  auto comm = ParseNumber<std::int32_t>(line(1));
  if (!comm || *comm < 0 || *comm > 2) {
    return Fail(problem, 1, Quoted(line(1)) + " is not a comm type (0 local, 1 serial, 2 telnet)");
  }
  auto handle = ParseNumber<std::int64_t>(line(2));
  if (!handle) return Fail(problem, 2, Quoted(line(2)) + " is not a handle");
  auto baud = ParseNumber<std::int32_t>(line(3));
  if (!baud || *baud < 0) return Fail(problem, 3, Quoted(line(3)) + " is not a speed");
  auto record = ParseNumber<std::int32_t>(line(5));
  if (!record || *record < 1) return Fail(problem, 5, Quoted(line(5)) + " is not a record number (1 or more)");
  auto level = ParseNumber<std::int32_t>(line(8));
  if (!level) return Fail(problem, 8, Quoted(line(8)) + " is not a security level");
  auto minutes = ParseNumber<std::int64_t>(line(9));
  if (!minutes) return Fail(problem, 9, Quoted(line(9)) + " is not a number of minutes");
  auto emulation = ParseNumber<std::int32_t>(line(10));
  if (!emulation) return Fail(problem, 10, Quoted(line(10)) + " is not an emulation (0..4)");
  auto node = ParseNumber<std::uint8_t>(line(11));
  if (!node) return Fail(problem, 11, Quoted(line(11)) + " is not a node number (0..255)");

  ClearMissingFields(out);
  out.CommType = *comm;
  out.CommHandle = *handle;
  out.ComPort = *comm == 0 ? 0 : 1;  // the line is not a numbered port; -P may name one
  out.BaudRate = *comm == 0 ? 0 : *baud;
  out.PortSpeed = out.BaudRate;
  out.UserRecordNo = *record - 1;
  // The alias is the name the caller logs on with; the real name stands in
  // when a host leaves it empty.
  out.UserName = line(7).empty() ? line(6) : line(7);
  if (!line(7).empty()) out.OtherName = line(6);
  out.SecurityLevel = *level;
  out.MinutesLeft = ClampMinutes(*minutes);
  out.Ansi = *emulation == 1 || *emulation == 3 || *emulation == 4;  // ANSI, RIP, "max graphics"
  out.Node = *node;
  return true;
}

// The leading number of a DORINFO speed line: "2400 BAUD,N,8,1" or "57600".
std::optional<std::int32_t> DorInfoSpeed(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  if (n == 0 || (n < s.size() && s[n] != ' ' && s[n] != ',')) return std::nullopt;
  return ParseNumber<std::int32_t>(s.substr(0, n));
}

// DORINFOn.DEF, 13 lines (the last, the FOSSIL flag, may be missing): BBS
// name, sysop first and last name, port, speed, network flag, caller's
// first and last name, city, graphics, level, minutes left.
bool ParseDorInfo(const std::vector<std::string>& lines, HostDoorInfo& out, DoorFileProblem& problem) {
  constexpr std::size_t kLines = 12;
  if (lines.size() < kLines) return Short(problem, lines.size(), kLines, "DORINFO needs");
  auto line = [&](std::size_t n) { return Trim(lines[n - 1]); };

  auto port = ParsePort(line(4));
  if (!port) return Fail(problem, 4, Quoted(line(4)) + " is not a port (COMn or COM0)");
  auto baud = DorInfoSpeed(line(5));
  if (!baud) return Fail(problem, 5, Quoted(line(5)) + " is not a speed");
  auto graphics = ParseNumber<std::int32_t>(line(10));
  if (!graphics) return Fail(problem, 10, Quoted(line(10)) + " is not a graphics mode (0 or 1)");
  auto level = ParseNumber<std::int32_t>(line(11));
  if (!level) return Fail(problem, 11, Quoted(line(11)) + " is not a security level");
  auto minutes = ParseNumber<std::int64_t>(line(12));
  if (!minutes) return Fail(problem, 12, Quoted(line(12)) + " is not a number of minutes");

  ClearMissingFields(out);
  out.ComPort = *port;
  out.BaudRate = *port == 0 ? 0 : *baud;
  out.PortSpeed = out.BaudRate;
  out.UserRecordNo = -1;  // the layout names no record
  // One host writes the first word of the name on both lines.
  std::string name(line(7));
  if (!line(8).empty() && !SameAsciiIgnoreCase(line(8), line(7))) name += " " + std::string(line(8));
  out.UserName = name;
  out.UserInfo = line(9);
  out.Ansi = *graphics != 0;
  out.SecurityLevel = *level;
  out.MinutesLeft = ClampMinutes(*minutes);
  return true;
}

bool ParseLines(DoorFileKind kind, const std::vector<std::string>& lines, HostDoorInfo& out,
                DoorFileProblem& problem) {
  switch (kind) {
    case DoorFileKind::kDoor32: return ParseDoor32(lines, out, problem);
    case DoorFileKind::kDorInfo: return ParseDorInfo(lines, out, problem);
    case DoorFileKind::kDoorSys: break;
  }
  return ParseDoorSys(lines, out, problem);
}

std::string_view LastPart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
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

DoorFileKind DoorFileKindOf(std::string_view path) {
  const std::string name = AsciiUpperCased(LastPart(path));
  if (name == "DOOR32.SYS") return DoorFileKind::kDoor32;
  if (name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF")) return DoorFileKind::kDorInfo;
  return DoorFileKind::kDoorSys;
}

std::string DoorFileProblemText(std::string_view path, const DoorFileProblem& problem) {
  std::string text(path);
  if (problem.line > 0) text += " line " + std::to_string(problem.line);
  return text + ": " + problem.what;
}

int ReadDoorInfo(FileSystem& fs, HostDoorInfo& info, DoorFileProblem* problem) {
  DoorFileProblem unused;
  DoorFileProblem& p = problem != nullptr ? *problem : unused;
  p = DoorFileProblem{};
  auto failed = [&](int rc, std::string what) {
    p.error = rc;
    p.what = std::move(what);
    return rc;
  };
  if (info.DoorFilePath.empty()) return failed(ENOENT, "no file named");
  std::int64_t size = 0;
  int rc = fs.FileSize(info.DoorFilePath.view(), size);
  if (rc != 0) return failed(rc, std::strerror(rc));
  if (size > kMaxFileSize) return failed(EFBIG, "larger than 64 KiB: not a door information file");
  std::string content;
  rc = ReadWholeFile(fs, info.DoorFilePath.view(), content);
  if (rc != 0) return failed(rc, std::strerror(rc));

  HostDoorInfo read = info;
  read.Kind = DoorFileKindOf(info.DoorFilePath.view());
  SplitLines(content, read);
  if (!ParseLines(read.Kind, read.RawLines, read, p)) {
    // The layout goes by the name alone: a DOOR32.SYS or DORINFO file saved
    // under another name reads as a broken DOOR.SYS unless the sysop is told.
    const std::string name = AsciiUpperCased(LastPart(info.DoorFilePath.view()));
    if (read.Kind == DoorFileKind::kDoorSys && name != "DOOR.SYS" && name != "VTDOORS.DAT" && name != "VTMAIN.DAT") {
      p.what += "; read as DOOR.SYS by its name (a DOOR32.SYS or DORINFOn.DEF file must keep that name)";
    }
    return EINVAL;
  }
  info = std::move(read);
  return 0;
}

std::string PackageLocalSign(const HostDoorInfo& info) {
  switch (info.Kind) {
    case DoorFileKind::kDoor32:
      return info.CommType == 0 ? "DOOR32.SYS comm type 0" : "";
    case DoorFileKind::kDorInfo:
      if (info.ComPort != 0 || info.RawLines.size() < 4) return "";
      return "DORINFO line 4 " + std::string(Trim(info.RawLines[3]));
    case DoorFileKind::kDoorSys:
      break;
  }
  // COM0: is the local keyboard in the door's own host's files as well.
  if (info.ComPort != 0 || info.RawLines.empty()) return "";
  const std::string_view port = Trim(info.RawLines[0]);
  if (port.empty() || port.back() == ':') return "";
  return "DOOR.SYS line " + std::to_string(kComLine) + " " + std::string(port);
}

bool IsPackageDropFile(const HostDoorInfo& info) {
  if (info.Kind != DoorFileKind::kDoorSys) return true;
  return AsciiUpperCased(LastPart(info.DoorFilePath.view())) == "DOOR.SYS";
}

int WriteDoorInfo(FileSystem& fs, const HostDoorInfo& info) {
  PreparedDoorFile prepared;
  PrepareDoorInfo(fs, info, prepared);
  return prepared.Commit();
}

namespace {

// Removes the temporary a run cut short left at `temp`. One that another
// run still holds (locked, to be committed) is its own: EBUSY, and it stays.
// The lock is held over the removal, so that a run that has just created
// the file and not yet locked it finds it taken and gives up.
int RemoveStaleTemporary(FileSystem& fs, const std::string& temp) {
  std::unique_ptr<File> old;
  // Where the disk has no such locks, it goes as it did without them.
  if (fs.Open(temp, OpenMode::kRead, old) == 0 && old->TryLockExclusive() == EAGAIN) return EBUSY;
  const int rc = fs.Remove(temp);
  return rc == ENOENT ? 0 : rc;
}

}  // namespace

PreparedDoorFile::~PreparedDoorFile() {
  if (fs_ != nullptr) fs_->Remove(temp_);
}

int PreparedDoorFile::Commit() {
  if (fs_ == nullptr || error_ != 0) return error_;
  int rc = fs_->Rename(temp_, path_);
  if (rc == 0) {
    fs_ = nullptr;  // nothing left to remove
    written_.reset();
  }
  return rc;
}

void PrepareDoorInfo(FileSystem& fs, const HostDoorInfo& info, PreparedDoorFile& out) {
  out.error_ = 0;
  if (info.Kind != DoorFileKind::kDoorSys) return;  // nothing of these is read back
  if (info.DoorFilePath.empty() || info.RawLines.size() < kShortForm) {
    out.error_ = EINVAL;
    return;
  }
  // What the file said; a line is rewritten only when its field changed, so
  // an unchanged field keeps its spelling (a phone number without dashes).
  HostDoorInfo old;
  DoorFileProblem ignored;
  if (!ParseDoorSys(info.RawLines, old, ignored)) {
    out.error_ = EINVAL;
    return;
  }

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
  if (IsLongForm(lines)) {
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
  // is created afresh, never written through a link planted at its name,
  // and readable by no more users than the file it replaces (line 14 is
  // the caller's password). It is locked from its creation to its rename
  // or removal, so that another run on the same door file neither removes
  // nor renames it while it waits to be committed.
  int rc = RemoveStaleTemporary(fs, temp);
  std::unique_ptr<File> file;
  if (rc == 0) rc = fs.CreateReplacement(temp, path, file);
  // Locked first by a run that took it for a stale one, the name is that
  // run's now. Nothing created, or the name not held: what stands there is
  // not this run's to remove. A disk without the locks writes unlocked.
  if (rc == 0 && file->TryLockExclusive() == EAGAIN) rc = EBUSY;
  if (!file || rc == EBUSY) {
    out.error_ = rc;
    return;
  }
  if (rc == 0) rc = file->Write(content.data(), content.size());
  if (rc == 0) rc = file->Sync();
  out.error_ = rc;
  if (rc != 0) {
    fs.Remove(temp);
    return;
  }
  out.written_ = std::move(file);
  out.fs_ = &fs;
  out.temp_ = temp;
  out.path_ = path;
  if (fs.Open(path, OpenMode::kRead, out.replaced_) != 0) out.replaced_.reset();
}

}  // namespace vtvr
