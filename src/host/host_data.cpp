#include "host/host_data.h"

#include "config/ini_file.h"
#include "host/door_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "session/command_line.h"
#include "session/fatal_error.h"
#include "session/session_context.h"

namespace vtvr {

namespace {

constexpr std::uint8_t kNoDoorFile = 7;
constexpr std::uint8_t kBadDoorFile = 8;
constexpr std::size_t kPlaceMax = 127;

std::string_view TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string NodeLabel(const SessionContext& ctx) {
  std::string value = ctx.cmd ? ctx.cmd->Value("NODE") : std::string();
  const std::string_view trimmed = TrimBlanks(value);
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
  if (door.DoorFilePath.empty()) FatalError(ctx, kNoDoorFile);

  if (ReadDoorInfo(ctx.env.fs, door) != 0) FatalError(ctx, kBadDoorFile);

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
