#pragma once
// Which line the caller is on. Besides the serial port of the door
// information (a modem; speed 0: the sysop at the local keyboard), a BBS on
// Linux hands its door the caller on standard input and output, or on a
// telnet socket: one it leaves open and names in DOOR32.SYS, or one the door
// connects to on the loopback address (-TCP port). The key CallerLine of the
// node's section of VTVR.INI says which the BBS does ("serial" or "stdio"),
// or BbsPackage names the package (bbs_package.h); a DOOR32.SYS handle and
// -TCP are taken when they name a line that is really there.
#include "host/door_info.h"
#include "platform/serial_port.h"

#include <string>
#include <string_view>

namespace vtvr {

struct BbsProfile;
struct SessionContext;

enum class CallerLineKind {
  kLocal,   // no line: the sysop at the local keyboard
  kSerial,  // a serial port with a modem (the call-back hangs it up and dials on it)
  kStdio,   // standard input and output
  kSocket,  // a telnet socket
};

enum class CallerLineSetting { kSerial, kStdio, kInvalid };

inline constexpr std::string_view kCallerLineKey = "CallerLine";

// "serial" (also for an absent or empty value) or "stdio", any case, blanks
// around ignored; anything else is kInvalid.
CallerLineSetting ParseCallerLineSetting(std::string_view value);

struct CallerLinePlan {
  CallerLineKind kind = CallerLineKind::kLocal;
  int handle = -1;   // the inherited descriptor (kSocket, or a kSerial line), -1 = none
  int tcpPort = 0;   // kSocket by -TCP: the loopback port
  std::string note;  // for the trace: a DOOR32.SYS line that was not taken, and why
  // Not empty: no line can be opened, and why (the door then ends with
  // fatal error 5).
  std::string problem;
};

// The choice, first match:
// 1. -TCP port: a socket connected to it (-1, no port: a problem).
// 2. DOOR32.SYS comm type 2 with a handle that is an open stream socket:
//    that socket. Another handle (Mystic on Unix writes 0, standard input;
//    ENiGMA½ -1) is not used: with CallerLine=stdio the caller is on
//    standard I/O, with serial it is a problem, as the BBS runs a telnet
//    caller the door has no line to.
// 3. DOOR32.SYS comm type 1 under CallerLine=serial with a handle that is
//    an open terminal that can be a serial line: that line. A pseudo-
//    terminal or the door's own standard I/O is none (the caller's own
//    terminal would answer the call-back): a problem. Otherwise, and always
//    under CallerLine=stdio (noted), on to 4.
// 4. CallerLine=stdio: standard I/O, whatever the door information says
//    about the speed or comm type 0 (Synchronet and WWIV write 0 for a
//    remote caller on standard I/O): such a session is never local.
// 5. serial: the serial port, or the local keyboard when BaudRate is 0.
// `handleKind` is what the DOOR32.SYS handle is (unused otherwise).
CallerLinePlan PlanCallerLine(CallerLineSetting setting, int tcpPort, const HostDoorInfo& door,
                              SerialPortFactory::Handle handleKind);

// The same from the session: CallerLine of the node section, -TCP, the door
// information and what its handle is.
CallerLinePlan PlanCallerLine(SessionContext& ctx);

// Where the node says the caller is, first match:
// 1. CallerLine of the node section, when set.
// 2. BbsPackage: a package's profile puts a telnet caller on standard I/O
//    (or a socket, which 2 of PlanCallerLine takes first).
// 3. Neither: a drop file other than the door's own (VTDOORS.DAT,
//    VTMAIN.DAT) that names a serial port at a speed, on a node without
//    ComDevice, while standard input is a pseudo-terminal, a pipe or a
//    socket: standard I/O. A BBS package writes COM1 for its telnet caller,
//    who is on standard I/O; a real serial line on standard input (a getty's
//    on a modem port) keeps the serial port. `reason` says why for the trace.
// 4. serial.
// kInvalid with `problem` for a CallerLine or BbsPackage that is none.
struct CallerLineChoice {
  CallerLineSetting setting = CallerLineSetting::kSerial;
  std::string reason;
  std::string problem;
};
struct CallerLineFacts {
  std::string_view callerLine;   // CallerLine of the node section
  std::string_view bbsPackage;   // BbsPackage of the node section
  bool ownDoorFile = false;      // the door information came from VTDOORS.DAT or VTMAIN.DAT
  bool namesSerialPort = false;  // it names a serial port at a speed (DOOR32.SYS comm type 1 aside)
  bool comDeviceSet = false;     // the node names its port's device (ComDevice)
  SerialPortFactory::StandardInput standardInput = SerialPortFactory::StandardInput::kOther;
};
CallerLineChoice ChooseCallerLine(const CallerLineFacts& facts);

// The same from the session; kSerial without an INI.
CallerLineChoice ChooseCallerLine(SessionContext& ctx);
CallerLineSetting CallerLineSettingOf(SessionContext& ctx);

// The profile the node's BbsPackage names (bbs_package.h); nullptr without
// an INI, without the key, or for a value that names no package.
const BbsProfile* NodeBbsProfile(const SessionContext& ctx);

// The local screen's output is held from the start of the run until the
// console knows where the caller is (the caller may be on this terminal).
// For a run that ends before that, or runs the setup editor: the output is
// shown, unless the node's CallerLine is stdio, where it is dropped.
void SettleLocalTerminal(SessionContext& ctx);

}  // namespace vtvr
