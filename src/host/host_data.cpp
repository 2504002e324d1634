#include "host/host_data.h"

#include "config/ini_file.h"
#include "host/door_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "session/fatal_error.h"
#include "shared/command_line.h"
#include "shared/session_context.h"

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {

namespace {

constexpr std::size_t kPlaceMax = 127;

// The number of the -NODE value, 0 when it is none.
int NodeOption(const SessionContext& ctx) {
  const std::string value = ctx.cmd ? ctx.cmd->Value("NODE") : std::string();
  std::string_view word = TrimSpaces(value);
  word = word.substr(0, word.find(' '));  // the value runs on to the end of the text
  int n = 0;
  for (char c : word) {
    if (c < '0' || c > '9' || n > 255) return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 255 ? n : 0;
}

// The names the BBS packages give a node's DORINFO file: DORINFOn.DEF for
// nodes 1 to 9; past 9 one host counts on in hex (A..F), another writes 0
// for node 10 and letters from A for 11 on; DORINFO1.DEF is the common name
// for any node.
std::vector<std::string> DorInfoNames(int node) {
  std::vector<std::string> names;
  auto add = [&](char c) { names.push_back(std::string("DORINFO") + c + ".DEF"); };
  if (node >= 1 && node <= 9) add(static_cast<char>('0' + node));
  if (node >= 10 && node <= 15) add(static_cast<char>('A' + node - 10));
  if (node == 10) add('0');
  if (node >= 11 && node <= 36) add(static_cast<char>('A' + node - 11));
  if (node != 1) add('1');
  return names;
}

// Where -D points (a directory, or the file itself under any name): the
// door file of `doorFileType`, VTMAIN.DAT standing in for it, then the drop
// files of the BBS packages, DOOR.SYS, DOOR32.SYS and the node's DORINFO
// file, each in any case. "" when none is there.
std::string FindDoorFile(SessionContext& ctx, std::string_view place, std::uint8_t doorFileType,
                         std::vector<std::string>& tried) {
  tried = {std::string(kDoorFileNames[doorFileType < kDoorFileNames.size() ? doorFileType : 0]),
           std::string(kMainDataFileName), "DOOR.SYS", "DOOR32.SYS"};
  for (std::string& name : DorInfoNames(NodeOption(ctx))) tried.push_back(std::move(name));
  for (const std::string& name : tried) {
    std::string found = FindFile(ctx.env.fs, place, name);
    if (!found.empty()) return found;
  }
  return {};
}

// A line for the sysop about the door file, on the local screen and in the
// trace (the trace keeps 80 characters a line, so a long path goes on a
// line of its own there).
void ReportDoorFile(SessionContext& ctx, std::string_view path, std::string_view detail) {
  ctx.env.screen.WriteLine("\xFE " + std::string(path) + std::string(detail));
  TraceLine(ctx, "Door information file " + std::string(path));
  const std::size_t start = detail.find_first_not_of(" :");
  TraceLine(ctx, start == std::string_view::npos ? std::string() : std::string(detail.substr(start)));
}

// What fatal error 7 tells the sysop: where the door information was looked
// for and which names were tried there.
std::string NoDoorFileDetail(SessionContext& ctx, std::string_view place, const std::vector<std::string>& tried) {
  FileSystem& fs = ctx.env.fs;
  std::string names;
  for (const std::string& name : tried) names += (names.empty() ? "" : ", ") + name;
  if (place.empty()) return "No -D given: looked for " + names + " in " + fs.FullPath("");
  std::string where = "-D gives \"" + std::string(place) + "\"";
  if (place.find(' ') != std::string_view::npos) where += " (its value runs to the end of the line: put -D last)";
  if (fs.IsDirectory(place)) return where + ": none of " + names + " is in " + fs.FullPath(place);
  std::int64_t size = 0;
  const int error = fs.FileSize(place, size);
  return where + ": " + fs.FullPath(place) + ": " + SystemErrorText(error != 0 ? error : ENOENT);
}

}  // namespace

bool DoorFileGiven(SessionContext& ctx, std::uint8_t doorFileType) {
  if (ctx.cmd && ctx.cmd->Has("D")) return true;
  std::vector<std::string> tried;
  return !FindDoorFile(ctx, "", doorFileType, tried).empty();
}

std::string NodeLabel(const SessionContext& ctx) {
  std::string value = ctx.cmd ? ctx.cmd->Value("NODE") : std::string();
  const std::string_view trimmed = TrimSpaces(value);
  if (!trimmed.empty()) return "Node" + std::string(trimmed);
  return "Node" + std::to_string(ctx.door.Node);
}

bool PackageDoorFile(const SessionContext& ctx) {
  const std::string path = ctx.door.DoorFilePath.str();
  if (path.empty()) return false;
  const std::size_t slash = path.find_last_of("\\/:");
  const std::string name = AsciiUpperCased(slash == std::string::npos ? path : path.substr(slash + 1));
  return name != kDoorFileNames[0] && name != kMainDataFileName;
}

void ReadHostData(SessionContext& ctx, std::uint8_t doorFileType) {
  HostDoorInfo& door = ctx.door;
  std::string place = ctx.cmd ? ctx.cmd->ValueAsTyped("D") : std::string();
  if (place.size() > kPlaceMax) place.resize(kPlaceMax);

  std::vector<std::string> tried;
  door.DoorFilePath = FindDoorFile(ctx, place, doorFileType, tried);
  if (door.DoorFilePath.empty()) FatalError(ctx, kErrorNoDoorFile, NoDoorFileDetail(ctx, place, tried));

  DoorFileProblem problem;
  if (ReadDoorInfo(ctx.env.fs, door, &problem) != 0) {
    ReportDoorFile(ctx, door.DoorFilePath.view(), DoorFileProblemText("", problem));
    FatalError(ctx, kErrorBadDoorFile);
  }
  // Kept before the caller's corrections (or VTVR.LST's number) replace it.
  door.HostPhoneNumber = door.PhoneNumber;
  // A DORINFO file names no node: -NODE does, else the digit of its name.
  if (door.Kind == DoorFileKind::kDorInfo) {
    const std::string_view path = door.DoorFilePath.view();
    const char digit = path.size() >= 5 ? path[path.size() - 5] : '1';
    door.Node = static_cast<std::uint8_t>(NodeOption(ctx) > 0 ? NodeOption(ctx)
                                                               : (digit >= '1' && digit <= '9' ? digit - '0' : 1));
  }

  if (ctx.state.DebugMode) {
    ctx.env.screen.WriteLine("\xFE DEBUG: Vantorel version " + std::to_string(door.HostVersion / 16) + "." +
                             std::to_string(door.HostVersion % 16) + " detected");
  }

  const std::string label = NodeLabel(ctx);
  const DateTime now = ctx.env.clock.Now();
  TraceLine(ctx, "User: " + std::string(door.UserName.view()) + " attempting validation on " + DateText(now) +
                     " at " + TimeText(now) + " on " + label);

  // Every node key (CallerLine, ComDevice, DialDevice, ...) is read from the
  // node's own section: without one the node runs on the defaults, a serial
  // line, which a sysop who set up another node number would not expect.
  if (ctx.ini && !ctx.ini->FindSection(label)) {
    ctx.env.screen.WriteLine("\xFE No [" + label + "] section in the INI file: this node runs on the defaults");
    TraceLine(ctx, "  No [" + label + "] section in the INI file: the node keys take their defaults");
  }

  std::string init = ctx.ini ? ctx.ini->ReadString(label, "InitString") : std::string();
  if (init.empty()) ctx.state.ModemInit = ctx.config.ModemInitString.view();
  else ctx.state.ModemInit = init;
}

void NoteLocalDropFile(SessionContext& ctx) {
  const std::string sign = PackageLocalSign(ctx.door);
  if (sign.empty()) return;
  ctx.env.screen.WriteLine("\xFE " + sign + " says local, as BBSes write it for a remote caller on");
  ctx.env.screen.WriteLine("\xFE standard I/O too: for those set CallerLine=stdio, or no call is made.");
  TraceLine(ctx, "  " + sign + ": local; a caller on stdio needs CallerLine=stdio");
}

}  // namespace vtvr
