#pragma once
// Opening the lines the door talks on: the caller's line as PlanCallerLine
// (caller_line.h) chose it, and the node's dial-out modem (DialDevice) for
// a call-back when the caller's line has no modem. DoorConsole holds what
// these open and does the display and input over them.
//
// A serial line is the device ComDevicePath(portIndex + 1, key ComDevice of
// the node section of VTVR.INI), or the one a DOOR32.SYS handle names.
// GuardTime of the node section (seconds, 0.1 to 10, default 1.2) is the
// silence the modem link keeps around the escape of a hang-up. DialSpeed
// (300 to 230400, default 19200) is the dial-out modem's port speed.
#include "console/caller_line.h"
#include "console/modem_link.h"
#include "platform/serial_port.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vtvr {

struct SessionContext;
struct HostDoorInfo;

// The caller's line, opened.
struct OpenedLine {
  CallerLineKind kind = CallerLineKind::kLocal;
  std::unique_ptr<SerialPort> port;  // none when local or when it failed
  std::int32_t bps = 0;              // the serial line's speed (0 on the others)
  // The line for the trace: "standard I/O", "telnet socket 5",
  // "127.0.0.1 port 2000", the serial device.
  std::string description;
  std::string note;     // a DOOR32.SYS line that was not taken, and why
  std::string failure;  // not empty: the line cannot be opened, and why
};

// Plans and opens the caller's line; false with `line.failure` set when it
// cannot be. A local session opens nothing and is true.
bool OpenCallerLine(SessionContext& ctx, int portIndex, const HostDoorInfo& door, OpenedLine& line);

// A serial device opened at `bps` (`name`, "COM2", for the texts), or
// opened and claimed as a dial-out modem; nullptr with `failure` set when it
// cannot be.
std::unique_ptr<SerialPort> OpenSerialDevice(SessionContext& ctx, const std::string& name,
                                             const std::string& device, std::int32_t bps, std::string& failure,
                                             bool forDialOut = false);

// The modem link over a port, with the node's GuardTime.
std::unique_ptr<ModemLink> MakeModemLink(SessionContext& ctx, SerialPort& port, std::int32_t bps);

// DialDevice of the node section ("" when none).
std::string DialOutDevice(SessionContext& ctx);

// The node section's CallBack says "voice": the call-back is a voice call
// to the caller's phone (callback/voice_callback.h), on any line, in place
// of the modem on the caller's line or the dial-out modem.
bool VoiceCallBackNode(const SessionContext& ctx);

// Opens and claims the dial-out modem at the node's DialSpeed (in `bps`);
// never the terminal of standard I/O. nullptr with `failure` saying which
// device and why.
std::unique_ptr<SerialPort> OpenDialOutDevice(SessionContext& ctx, std::int32_t& bps, std::string& failure);

}  // namespace vtvr
