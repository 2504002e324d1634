#include "host/host_data.h"

#include "config/ini_file.h"
#include "host/door_file.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "session/command_line.h"
#include "session/fatal_error.h"
#include "session/session_context.h"

namespace vtvr {

namespace {

constexpr std::size_t kPlaceMax = 127;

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
  if (door.DoorFilePath.empty()) FatalError(ctx, kErrorNoDoorFile);

  if (ReadDoorInfo(ctx.env.fs, door) != 0) FatalError(ctx, kErrorBadDoorFile);
  // Kept before the caller's corrections (or VTVR.LST's number) replace it.
  door.HostPhoneNumber = door.PhoneNumber;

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
