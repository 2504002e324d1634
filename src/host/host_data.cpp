#include "host/host_data.h"

#include "config/ini_file.h"
#include "host/door_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "session/command_line.h"
#include "session/fatal_error.h"
#include "session/session_context.h"

#include <cerrno>

namespace vtvr {

namespace {

constexpr std::size_t kPlaceMax = 127;

// What fatal error 7 tells the sysop: where the door information was looked
// for and why nothing was found there.
std::string NoDoorFileDetail(SessionContext& ctx, std::string_view place, std::string_view name) {
  FileSystem& fs = ctx.env.fs;
  const std::string first(name);
  const std::string second(kMainDataFileName);
  if (place.empty()) return "No -D given: looked for " + first + " and " + second + " in " + fs.FullPath("");
  std::string where = "-D gives \"" + std::string(place) + "\"";
  if (place.find(' ') != std::string_view::npos) where += " (its value runs to the end of the line: put -D last)";
  if (fs.IsDirectory(place)) return where + ": neither " + first + " nor " + second + " is in " + fs.FullPath(place);
  std::int64_t size = 0;
  const int error = fs.FileSize(place, size);
  return where + ": " + fs.FullPath(place) + ": " + SystemErrorText(error != 0 ? error : ENOENT);
}

}  // namespace

std::string NodeLabel(const SessionContext& ctx) {
  std::string value = ctx.cmd ? ctx.cmd->Value("NODE") : std::string();
  const std::string_view trimmed = TrimSpaces(value);
  if (!trimmed.empty()) return "Node" + std::string(trimmed);
  return "Node" + std::to_string(ctx.door.Node);
}

void ReadHostData(SessionContext& ctx, std::uint8_t doorFileType) {
  HostDoorInfo& door = ctx.door;
  std::string place = ctx.cmd ? ctx.cmd->Value("D") : std::string();
  if (place.size() > kPlaceMax) place.resize(kPlaceMax);

  const std::string_view name = kDoorFileNames[doorFileType < kDoorFileNames.size() ? doorFileType : 0];
  door.DoorFilePath = FindFile(ctx.env.fs, place, name);
  if (door.DoorFilePath.empty()) door.DoorFilePath = FindFile(ctx.env.fs, place, kMainDataFileName);
  if (door.DoorFilePath.empty()) FatalError(ctx, kErrorNoDoorFile, NoDoorFileDetail(ctx, place, name));

  if (ReadDoorInfo(ctx.env.fs, door) != 0) FatalError(ctx, kErrorBadDoorFile);

  if (ctx.state.DebugMode) {
    ctx.env.screen.WriteLine("\xFE DEBUG: Vantorel version " + std::to_string(door.HostVersion / 16) + "." +
                             std::to_string(door.HostVersion % 16) + " detected");
  }

  const std::string label = NodeLabel(ctx);
  const DateTime now = ctx.env.clock.Now();
  TraceLine(ctx, "User: " + std::string(door.UserName.view()) + " attempting validation on " + DateText(now) +
                     " at " + TimeText(now) + " on " + label);

  std::string init = ctx.ini ? ctx.ini->ReadString(label, "InitString") : std::string();
  if (init.empty()) ctx.state.ModemInit = ctx.config.ModemInitString.view();
  else ctx.state.ModemInit = init;
}

}  // namespace vtvr
