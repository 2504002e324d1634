#pragma once
// Locating and reading the caller's door information at start, the arrival
// trace line and the node's modem initialisation string.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// Door information file names by DoorFileType.
inline constexpr std::array<std::string_view, 2> kDoorFileNames = {"VTDOORS.DAT", "EXITINFO.BBS"};
// The host's main data file, which stands in for a missing door file.
inline constexpr std::string_view kMainDataFileName = "VTMAIN.DAT";

// "Node" + the value of -NODE (blanks around it removed) when not empty,
// else + the decimal node number. It names the node in the arrival line and
// is the VTVR.INI section of the node's settings.
std::string NodeLabel(const SessionContext& ctx);

// The door information in use came from a BBS package's drop file (DOOR.SYS,
// DOOR32.SYS, DORINFOn.DEF or a name of the sysop's), not from VTDOORS.DAT
// or VTMAIN.DAT, which only the door's own host writes; false before a door
// file was found.
bool PackageDoorFile(const SessionContext& ctx);

// Finds the door information where -D points (the door file of
// `doorFileType`, else VTMAIN.DAT, else a BBS package's DOOR.SYS,
// DOOR32.SYS or the node's DORINFO file): fatal error 7 when none is there,
// 8 when it cannot be read, each after a local and a trace line naming the
// place, the line and what was wrong; door.HostPhoneNumber keeps the number
// as read. Then the debug version line, the
// arrival trace line, and ModemInit from InitString of the node section
// (the configuration's ModemInitString when that is empty).
void ReadHostData(SessionContext& ctx, std::uint8_t doorFileType);

// A BBS has started the door for a caller, as far as can be told before
// VTVR.INI is read: -D is given, or door information of `doorFileType` (or
// a drop file) is where ReadHostData would look.
bool DoorFileGiven(SessionContext& ctx, std::uint8_t doorFileType);

// For a local session: when the drop file calls it local in a form that BBS
// packages also write for a remote caller of a door run on standard I/O
// (PackageLocalSign), two local lines and a trace line say that such a
// node needs CallerLine=stdio. A warning only: the session stays local.
void NoteLocalDropFile(SessionContext& ctx);

}  // namespace vtvr
