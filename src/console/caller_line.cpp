/*
 * Decides how the door reaches its caller: over a socket, a serial line, standard I/O, or locally.
 * The SessionContext overload of PlanCallerLine gathers the CallerLine setting, the TCP option,
 * the door file's data and the kind of handle found; the other overload decides from those values
 * alone. A plan with a problem text names no line to use, while a note only explains a choice that
 * still stands. SettleLocalTerminal goes by the same setting, but not by the plan.
 */
#include "console/caller_line.h"

#include "config/ini_file.h"
#include "host/host_data.h"
#include "platform/text.h"
#include "shared/command_line.h"
#include "shared/session_context.h"

#include <climits>

namespace vtvr {

namespace {

using Handle = SerialPortFactory::Handle;

std::string HandleText(std::int64_t handle) { return std::to_string(handle); }

}  // namespace

// An empty value counts as serial, and case does not matter: "stdio" gives kStdio. Any other word
// is kInvalid, which the plan turns into a problem instead of falling back to serial.
CallerLineSetting ParseCallerLineSetting(std::string_view value) {
  const std::string word = AsciiUpperCased(TrimSpaces(value));
  if (word.empty() || word == "SERIAL") return CallerLineSetting::kSerial;
  if (word == "STDIO") return CallerLineSetting::kStdio;
  return CallerLineSetting::kInvalid;
}

CallerLinePlan PlanCallerLine(CallerLineSetting setting, int tcpPort, const HostDoorInfo& door,
                              Handle handleKind) {
  CallerLinePlan plan;
  if (setting == CallerLineSetting::kInvalid) {
    plan.problem = "CallerLine is neither serial nor stdio";
    return plan;
  }
  // A port given on the command line comes before the door file and before CallerLine=stdio. Zero
  // means no port was asked for, a negative value an unusable one.
  if (tcpPort != 0) {
    if (tcpPort < 0) {
      plan.problem = "-TCP needs a port number 1..65535";
      return plan;
    }
    plan.kind = CallerLineKind::kSocket;
    plan.tcpPort = tcpPort;
    return plan;
  }

  const bool stdio = setting == CallerLineSetting::kStdio;
  const bool door32 = door.Kind == DoorFileKind::kDoor32;
  // Checked before the casts to int below, so a handle above INT_MAX is refused rather than cut to
  // some other number.
  const bool usable = door.CommHandle >= 0 && door.CommHandle <= INT_MAX;
  if (door32 && door.CommType == 2) {
    if (usable && handleKind == Handle::kSocket) {
      plan.kind = CallerLineKind::kSocket;
      plan.handle = static_cast<int>(door.CommHandle);
      return plan;
    }
    const std::string why = "DOOR32.SYS handle " + HandleText(door.CommHandle) + " is no open socket";
    if (!stdio) {
      plan.problem = why + ": a BBS that runs the door on standard I/O needs CallerLine=stdio";
      return plan;
    }
    // No return here: with stdio set, a bad socket handle is only noted, and the end of the
    // function picks kStdio.
    plan.note = why + ": the caller is on standard I/O";
  } else if (door32 && door.CommType == 1) {
    // The serial line the door hangs up and dials out on: a caller who can
    // pass their own terminal off as it would answer the call-back there.
    const std::string handle = "DOOR32.SYS handle " + HandleText(door.CommHandle);
    // Tested before the handle's kind, so stdio wins even over an open serial line.
    if (stdio) {
      plan.note = "DOOR32.SYS comm type 1 handle " + HandleText(door.CommHandle) + " not taken: CallerLine=stdio";
    } else if (usable && handleKind == Handle::kTerminal) {
      plan.kind = CallerLineKind::kSerial;
      plan.handle = static_cast<int>(door.CommHandle);
      return plan;
    } else if (usable && handleKind == Handle::kOwnTerminal) {
      // Stops here, because falling through with a nonzero baud rate would still plan a serial
      // line.
      plan.problem = handle + " (comm type 1) is a pseudo-terminal or the door's standard I/O, no serial line: " +
                     "a BBS that runs the door on standard I/O needs CallerLine=stdio";
      return plan;
    } else {
      // Falls through without a handle: the baud rate then decides, 0 giving kLocal and 9600
      // giving kSerial.
      plan.note = handle + " is no open serial line";
    }
  }

  if (stdio) {
    plan.kind = CallerLineKind::kStdio;
  } else {
    plan.kind = door.BaudRate == 0 ? CallerLineKind::kLocal : CallerLineKind::kSerial;
  }
  return plan;
}

CallerLineSetting CallerLineSettingOf(SessionContext& ctx) {
  if (!ctx.ini) return CallerLineSetting::kSerial;
  return ParseCallerLineSetting(ctx.ini->ReadString(NodeLabel(ctx), kCallerLineKey));
}

CallerLinePlan PlanCallerLine(SessionContext& ctx) {
  const HostDoorInfo& door = ctx.door;
  Handle handleKind = Handle::kNone;
  // The plan looks at the handle's kind just for these two comm types, so otherwise kNone stands
  // and the handle is not inspected.
  if (door.Kind == DoorFileKind::kDoor32 && (door.CommType == 1 || door.CommType == 2)) {
    handleKind = ctx.env.serial.InspectHandle(door.CommHandle);
  }
  const int tcpPort = ctx.cmd ? TcpPortOption(*ctx.cmd) : 0;
  return PlanCallerLine(CallerLineSettingOf(ctx), tcpPort, door, handleKind);
}

void SettleLocalTerminal(SessionContext& ctx) {
  LocalTerminal* terminal = ctx.env.terminal;
  if (terminal == nullptr || !terminal->Held()) return;
  // The setting alone counts: with stdio the terminal is detached even if a TCP port moves the
  // caller to a socket, and an invalid setting releases it as serial does.
  if (CallerLineSettingOf(ctx) == CallerLineSetting::kStdio) terminal->Detach();
  else terminal->Release();
}

}  // namespace vtvr
