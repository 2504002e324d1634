/*
 * Turns the planned caller line into an open port and, separately, opens the node's dial-out
 * modem. OpenCallerLine copies the plan into its result first, picks the factory call by the
 * line's kind, and hands over a port only when it got one. The caller's serial device and
 * DialDevice both end in OpenSerialDevice, which words their errors. Settings come from the node's
 * ini section at the time of the call; a failed open is returned as text, while a bad GuardTime or
 * DialSpeed is shown on the screen and replaced by its default.
 */
#include "console/line_opener.h"

#include "config/ini_file.h"
#include "console/bbs_package.h"
#include "host/door_info.h"
#include "host/host_data.h"
#include "platform/termios_serial_port.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <cctype>

namespace vtvr {

namespace {

// The escape guard time a node's GuardTime may set, in seconds.
constexpr double kMinGuardSeconds = 0.1;
constexpr double kMaxGuardSeconds = 10.0;
// The dial-out modem's port speed (node key DialSpeed) and its range.
constexpr std::int32_t kDefaultDialSpeed = 19200;
constexpr std::int32_t kMinDialSpeed = 300;
constexpr std::int32_t kMaxDialSpeed = 230400;

// A time in seconds ("1.2", "2"); false unless it is one within the range.
bool ParseGuardSeconds(std::string_view text, double& seconds) {
  text = TrimSpaces(text);
  if (text.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // Negated so that NaN, which from_chars reads from the text "nan", fails as well: comparisons
  // with it are false.
  if (!(v >= kMinGuardSeconds && v <= kMaxGuardSeconds)) return false;
  // Written only on success, so MakeModemLink keeps the default it put there when the text is
  // refused.
  seconds = v;
  return true;
}

// A whole number of bits a second within the dial-out range.
bool ParseDialSpeed(std::string_view text, std::int32_t& bps) {
  text = TrimSpaces(text);
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for 32 bits gives an error code rather than a wrapped value, and "19200bps"
  // stops before the end of the text; both are refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < kMinDialSpeed || v > kMaxDialSpeed) return false;
  bps = v;
  return true;
}

}  // namespace

bool OpenCallerLine(SessionContext& ctx, int portIndex, const HostDoorInfo& door, OpenedLine& line) {
  const CallerLinePlan plan = PlanCallerLine(ctx);
  line = OpenedLine{};
  line.kind = plan.kind;
  line.note = plan.note;
  line.failure = plan.problem;
  if (!line.failure.empty()) return false;
  // Success here leaves port null, so a true return alone does not promise a port.
  if (plan.kind == CallerLineKind::kLocal) return true;

  SerialPortFactory& factory = ctx.env.serial;
  std::unique_ptr<SerialPort> port;
  switch (plan.kind) {
    case CallerLineKind::kSerial: {
      std::string device;
      std::string name;
      if (plan.handle >= 0) {
        // The serial line the BBS left open, opened anew by its descriptor.
        device = "/proc/self/fd/" + std::to_string(plan.handle);
        name = "DOOR32.SYS handle " + std::to_string(plan.handle);
      } else {
        std::string setting;
        const std::string label = NodeLabel(ctx);
        if (ctx.ini) setting = std::string(ctx.ini->ReadString(label, "ComDevice"));
        // portIndex counts from 0 and the device names from 1: index 1 is COM2.
        device = ComDevicePath(portIndex + 1, setting);
        name = "COM" + std::to_string(portIndex + 1);
        if (factory.IsCallersPseudoTerminal(device)) {
          // The caller would answer the call-back's hang-up and dial there.
          line.failure = name + " " + device + " is the pseudo-terminal of the door's standard I/O, no serial " +
                         "line: a BBS that runs the door on standard I/O needs CallerLine=stdio";
          return false;
        }
      }
      line.description = device;
      // With a locked port the modem keeps one speed towards the computer whatever the caller
      // connected at, so PortSpeed 38400 wins over a BaudRate of 14400. A locked port with no
      // positive PortSpeed falls back to BaudRate.
      line.bps = (door.SpeedLocked && door.PortSpeed > 0) ? door.PortSpeed : door.BaudRate;
      port = OpenSerialDevice(ctx, name, device, line.bps, line.failure);
      break;
    }
    case CallerLineKind::kStdio:
      line.description = "standard I/O";
      port = factory.OpenStdio();
      if (!port) line.failure = "standard input and output cannot be the caller's line";
      break;
    case CallerLineKind::kSocket:
      // Two ways to reach the BBS: a positive tcpPort is connected to on the loopback address,
      // otherwise the handle is a socket already open in this process.
      if (plan.tcpPort > 0) {
        // What the BBS's port carries: the caller's bytes as they are (its
        // own telnet or SSH layer escapes them), or, with TcpTelnet, telnet.
        bool telnet = false;
        const std::string label = NodeLabel(ctx);
        if (ctx.ini) (void)ctx.ini->ReadValue(label, "TcpTelnet", telnet);
        line.description = "127.0.0.1 port " + std::to_string(plan.tcpPort) + (telnet ? " (telnet)" : "");
        int error = 0;
        port = factory.ConnectLoopback(plan.tcpPort, telnet, error);
        if (!port) line.failure = "no connection to " + line.description + ": " + std::strerror(error);
      } else {
        // A socket the BBS left open: telnet, unless the node's package
        // hands it over raw (bbs_package.h) or SocketTelnet says otherwise.
        bool telnet = true;
        const std::string label = NodeLabel(ctx);
        // Later sources overrule earlier ones: the preset, then the package's profile, then the
        // SocketTelnet key. Reading the key before the profile would let the package undo the
        // node's own setting.
        if (const BbsProfile* profile = NodeBbsProfile(ctx)) telnet = profile->socketTelnet;
        if (ctx.ini) (void)ctx.ini->ReadValue(label, "SocketTelnet", telnet);
        line.description = (telnet ? "telnet socket " : "socket ") + std::to_string(plan.handle);
        port = factory.OpenSocket(plan.handle, telnet);
        if (!port) line.failure = line.description + " cannot be used";
      }
      break;
    case CallerLineKind::kLocal:
      break;
  }
  if (!port) return false;
  line.port = std::move(port);
  return true;
}

std::unique_ptr<SerialPort> OpenSerialDevice(SessionContext& ctx, const std::string& name,
                                             const std::string& device, std::int32_t bps, std::string& failure,
                                             bool forDialOut) {
  std::unique_ptr<SerialPort> port = ctx.env.serial.Create();
  if (!port) {
    failure = "No serial line driver for " + name + " (" + device + ")";
    return nullptr;
  }
  if (const int rc = forDialOut ? port->OpenForDialOut(device, bps) : port->Open(device, bps); rc != 0) {
    // Only a dial-out open claims the device, so only there does EBUSY point to another node; on a
    // plain open it gets the general text.
    if (forDialOut && rc == EBUSY) {
      failure = name + " " + device + " is in use by another node's call-back";
      return nullptr;
    }
    failure = "Cannot open " + name + " on " + device + " at " + std::to_string(bps) + " bps: " + std::strerror(rc);
    if (rc == EACCES) failure += " (is the door's user in the device's group, e.g. dialout?)";
    return nullptr;
  }
  return port;
}

// The link works on the caller's port without owning it, so the port has to outlive the link.
// Without an ini file SetGuardTime is not called and the link keeps the guard time it was built
// with.
std::unique_ptr<ModemLink> MakeModemLink(SessionContext& ctx, SerialPort& port, std::int32_t bps) {
  auto modem = std::make_unique<ModemLink>(port, ctx.env.clock, bps);
  if (ctx.ini) {
    const std::string label = NodeLabel(ctx);
    const std::string guard(ctx.ini->ReadString(label, "GuardTime"));
    double seconds = ModemLink::kDefaultGuardSeconds;
    // GuardTime=15 is out of range: ParseGuardSeconds leaves seconds alone, the notice is shown
    // and the default is set. An empty value sets the default without a notice.
    if (!guard.empty() && !ParseGuardSeconds(guard, seconds)) {
      ctx.env.screen.WriteLine("\xFE GuardTime=" + guard + " in [" + NodeLabel(ctx) +
                               "] is not a time of 0.1 to 10 seconds; 1.2 is used");
    }
    modem->SetGuardTime(seconds);
  }
  return modem;
}

std::string DialOutDevice(SessionContext& ctx) {
  if (!ctx.ini) return {};
  const std::string label = NodeLabel(ctx);
  // A value of blanks alone becomes empty and so counts as no DialDevice.
  return std::string(TrimSpaces(ctx.ini->ReadString(label, "DialDevice")));
}

bool VoiceCallBackNode(const SessionContext& ctx) {
  if (!ctx.ini) return false;
  std::string value(TrimSpaces(ctx.ini->ReadString(NodeLabel(ctx), "CallBack")));
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "voice";
}

std::unique_ptr<SerialPort> OpenDialOutDevice(SessionContext& ctx, std::int32_t& bps, std::string& failure) {
  const std::string device = DialOutDevice(ctx);
  if (device.empty()) {
    failure = NodeLabel(ctx) + " has no DialDevice";
    return nullptr;
  }
  if (ctx.env.serial.IsStandardIoDevice(device)) {
    // Under a BBS that is the caller's own line: the caller would answer
    // the dial there.
    failure = "DialDevice " + device + " is the terminal of the door's standard I/O, no modem";
    return nullptr;
  }
  // Set before the parse, which changes bps only for a valid speed; DialSpeed=100 therefore leaves
  // 19200 and shows the notice.
  bps = kDefaultDialSpeed;
  if (ctx.ini) {
    const std::string label = NodeLabel(ctx);
    const std::string speed(ctx.ini->ReadString(label, "DialSpeed"));
    if (!speed.empty() && !ParseDialSpeed(speed, bps)) {
      ctx.env.screen.WriteLine("\xFE DialSpeed=" + speed + " in [" + NodeLabel(ctx) + "] is not a speed of " +
                               std::to_string(kMinDialSpeed) + " to " + std::to_string(kMaxDialSpeed) +
                               " bps; " + std::to_string(kDefaultDialSpeed) + " is used");
    }
  }
  return OpenSerialDevice(ctx, "DialDevice", device, bps, failure, true);
}

}  // namespace vtvr
