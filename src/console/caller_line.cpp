/*
 * Works out where the caller is from the INI, the command line, the drop file and the inherited
 * handles, and opens nothing itself. The overloads taking a SessionContext gather those facts and
 * pass them to overloads that decide from their arguments alone, which lets the tests run them as
 * tables. ChooseCallerLine comes first and yields a setting; PlanCallerLine turns it into a kind
 * plus handle or port. Failures come back as text in `problem`, and `note` and `reason` only
 * explain a choice.
 */
#include "console/caller_line.h"

#include "config/ini_file.h"
#include "console/bbs_package.h"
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

CallerLineSetting ParseCallerLineSetting(std::string_view value) {
  const std::string word = AsciiUpperCased(TrimSpaces(value));
  if (word.empty() || word == "SERIAL") return CallerLineSetting::kSerial;
  if (word == "STDIO") return CallerLineSetting::kStdio;
  return CallerLineSetting::kInvalid;
}

// A plan with a problem keeps the default kind kLocal, so a caller must test `problem` before it
// trusts `kind`.
CallerLinePlan PlanCallerLine(CallerLineSetting setting, int tcpPort, const HostDoorInfo& door,
                              Handle handleKind) {
  CallerLinePlan plan;
  // Tested before -TCP, so a bad setting is a problem even when a port is given.
  if (setting == CallerLineSetting::kInvalid) {
    plan.problem = "CallerLine is neither serial nor stdio";
    return plan;
  }
  if (tcpPort != 0) {
    if (tcpPort < 0) {
      plan.problem = "-TCP needs a port number 1..65535";
      return plan;
    }
    plan.kind = CallerLineKind::kSocket;
    // `handle` stays -1, which tells this socket from one inherited through DOOR32.SYS.
    plan.tcpPort = tcpPort;
    return plan;
  }

  const bool stdio = setting == CallerLineSetting::kStdio;
  const bool door32 = door.Kind == DoorFileKind::kDoor32;
  // The handle is 64 bits wide and is cast to int below. Without the upper bound 1 << 33 would
  // narrow to 0, which is standard input.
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
    // Falls through to the setting below: comm type 2 with handle 0 on a terminal ends as kStdio,
    // handle -1, with this note.
    plan.note = why + ": the caller is on standard I/O";
  } else if (door32 && door.CommType == 1) {
    // The serial line the door hangs up and dials out on: a caller who can
    // pass their own terminal off as it would answer the call-back there.
    const std::string handle = "DOOR32.SYS handle " + HandleText(door.CommHandle);
    // Tested before the handle's kind, so under stdio even a real serial line is left alone.
    if (stdio) {
      plan.note = "DOOR32.SYS comm type 1 handle " + HandleText(door.CommHandle) + " not taken: CallerLine=stdio";
    } else if (usable && handleKind == Handle::kTerminal) {
      plan.kind = CallerLineKind::kSerial;
      plan.handle = static_cast<int>(door.CommHandle);
      return plan;
    } else if (usable && handleKind == Handle::kOwnTerminal) {
      plan.problem = handle + " (comm type 1) is a pseudo-terminal or the door's standard I/O, no serial line: " +
                     "a BBS that runs the door on standard I/O needs CallerLine=stdio";
      return plan;
    } else {
      // Not fatal: handle -1 at speed 2400 goes on to kSerial without a handle, and the drop
      // file's port is used.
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

CallerLineChoice ChooseCallerLine(const CallerLineFacts& facts) {
  CallerLineChoice choice;
  // A CallerLine that is set ends the search even when it is invalid; BbsPackage is then not
  // looked at.
  if (!TrimSpaces(facts.callerLine).empty()) {
    choice.setting = ParseCallerLineSetting(facts.callerLine);
    if (choice.setting == CallerLineSetting::kInvalid) choice.problem = "CallerLine is neither serial nor stdio";
    return choice;
  }
  bool known = true;
  if (const BbsProfile* profile = FindBbsProfile(facts.bbsPackage, known); profile != nullptr) {
    choice.setting = CallerLineSetting::kStdio;
    choice.reason = "BbsPackage=" + std::string(profile->key) + ": the caller is on standard I/O";
    return choice;
  }
  // A null profile has two meanings: `known` still true is an absent key and goes on, false is a
  // name such as "pcboard" and stops here.
  if (!known) {
    choice.setting = CallerLineSetting::kInvalid;
    choice.problem = "BbsPackage is none of " + std::string(BbsPackageChoices());
    return choice;
  }
  using StandardInput = SerialPortFactory::StandardInput;
  const char* what = nullptr;
  switch (facts.standardInput) {
    case StandardInput::kPseudoTerminal: what = "a pseudo-terminal"; break;
    case StandardInput::kPipe: what = "a pipe"; break;
    case StandardInput::kSocket: what = "a socket"; break;
    // `what` stays null for these two, which keeps the setting at serial.
    case StandardInput::kSerialTerminal:
    case StandardInput::kOther: break;
  }
  if (what != nullptr && !facts.ownDoorFile && facts.namesSerialPort && !facts.comDeviceSet) {
    choice.setting = CallerLineSetting::kStdio;
    choice.reason = std::string("No CallerLine, BbsPackage or ComDevice, and standard input is ") + what +
                    ": the drop file's serial port is not opened, the caller is on standard I/O";
  }
  return choice;
}

CallerLineChoice ChooseCallerLine(SessionContext& ctx) {
  if (!ctx.ini) return {};
  const std::string label = NodeLabel(ctx);
  const HostDoorInfo& door = ctx.door;
  // CallerLineFacts holds only views, so these two strings must live until the call at the end
  // returns.
  const std::string callerLine(ctx.ini->ReadString(label, kCallerLineKey));
  const std::string bbsPackage(ctx.ini->ReadString(label, kBbsPackageKey));
  CallerLineFacts facts;
  facts.callerLine = callerLine;
  facts.bbsPackage = bbsPackage;
  facts.ownDoorFile = !door.DoorFilePath.empty() && !PackageDoorFile(ctx);
  // DOOR32.SYS comm type 1 is left out because PlanCallerLine judges its handle itself; the
  // setting then stays serial unless a key says otherwise.
  facts.namesSerialPort = door.BaudRate != 0 && !(door.Kind == DoorFileKind::kDoor32 && door.CommType == 1);
  facts.comDeviceSet = !TrimSpaces(ctx.ini->ReadString(label, "ComDevice")).empty();
  // Asked only when it can change the answer.
  if (callerLine.empty() && bbsPackage.empty() && !facts.ownDoorFile && facts.namesSerialPort &&
      !facts.comDeviceSet) {
    facts.standardInput = ctx.env.serial.StandardInputKind();
  }
  return ChooseCallerLine(facts);
}

CallerLineSetting CallerLineSettingOf(SessionContext& ctx) { return ChooseCallerLine(ctx).setting; }

CallerLinePlan PlanCallerLine(SessionContext& ctx) {
  const HostDoorInfo& door = ctx.door;
  Handle handleKind = Handle::kNone;
  if (door.Kind == DoorFileKind::kDoor32 && (door.CommType == 1 || door.CommType == 2)) {
    handleKind = ctx.env.serial.InspectHandle(door.CommHandle);
  }
  const int tcpPort = ctx.cmd ? TcpPortOption(*ctx.cmd) : 0;
  const CallerLineChoice choice = ChooseCallerLine(ctx);
  const BbsProfile* profile = NodeBbsProfile(ctx);
  // True for a package that keeps its DOOR32.SYS socket to itself. Hiding the handle's kind as
  // kNone stops the other overload from taking it: talisman with socket 4 gives kStdio and handle
  // -1.
  const bool ownSocket = profile != nullptr && !profile->door32Socket && door.Kind == DoorFileKind::kDoor32 &&
                         door.CommType == 2 && handleKind == Handle::kSocket;
  if (ownSocket) handleKind = Handle::kNone;
  CallerLinePlan plan = PlanCallerLine(choice.setting, tcpPort, door, handleKind);
  // Replaces the note "is no open socket", which would be untrue here. A -TCP plan is kSocket and
  // is not touched.
  if (ownSocket && plan.kind == CallerLineKind::kStdio) {
    plan.note = "DOOR32.SYS socket " + HandleText(door.CommHandle) + " not taken: " + std::string(profile->name) +
                " reads it itself; the caller is on standard I/O";
  }
  // The other overload sees only kInvalid and blames CallerLine; the choice's own text names
  // BbsPackage when that key is at fault.
  if (!choice.problem.empty()) plan.problem = choice.problem;
  if (plan.problem.empty() && plan.kind == CallerLineKind::kStdio && !choice.reason.empty()) {
    plan.note = plan.note.empty() ? choice.reason : choice.reason + "; " + plan.note;
  }
  return plan;
}

void SettleLocalTerminal(SessionContext& ctx) {
  LocalTerminal* terminal = ctx.env.terminal;
  if (terminal == nullptr || !terminal->Held()) return;
  // An invalid setting counts as not stdio, so the held output is shown.
  if (CallerLineSettingOf(ctx) == CallerLineSetting::kStdio) terminal->Detach();
  else terminal->Release();
}

const BbsProfile* NodeBbsProfile(const SessionContext& ctx) {
  if (!ctx.ini) return nullptr;
  bool known = true;
  // `known` is dropped here; ChooseCallerLine is what reports an unknown name.
  return FindBbsProfile(ctx.ini->ReadString(NodeLabel(ctx), kBbsPackageKey), known);
}

}  // namespace vtvr
