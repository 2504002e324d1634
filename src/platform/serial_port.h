#pragma once
// The caller's serial line: a termios device (a real port, or a
// pseudo-terminal from a modem emulator, which has no modem status lines).
// As a wait source it is its descriptor; it keeps no input of its own.
// The factory also makes the other lines a BBS hands a caller over.
#include "platform/wait_source.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vtvr {

class SerialPort : public WaitSource {
 public:
  virtual ~SerialPort() = default;
  // Raw 8N1, hardware flow control where the device has it, at `bps`.
  virtual int Open(std::string_view device, std::int32_t bps) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int SetSpeed(std::int32_t bps) = 0;
  // Non-blocking: got = 0 when nothing is waiting.
  virtual int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) = 0;
  virtual int Write(const std::uint8_t* buf, std::size_t n) = 0;
  // Waits until everything written has left the port. A pseudo-terminal
  // cannot tell, and returns at once. Not 0: it gave up (flow control held
  // the output) and dropped what was left.
  virtual int Drain() = 0;
  // False on a line whose modem status lines cannot be read or set.
  virtual bool HasModemLines() const = 0;
  // Data carrier detect from the modem status lines (only with modem lines).
  virtual bool CarrierDetect() = 0;
  virtual int SetDtr(bool on) = 0;
  // The other side closed the line (a pseudo-terminal's master went away).
  virtual bool PeerClosed() = 0;
  // Open for a dial-out modem the door uses for a while: claimed against
  // every other door process that opens it so (EBUSY while one holds it;
  // the claim ends with Close or the process) before anything of the
  // device is read or set, since its settings are the device's, shared
  // with the holder's call; then as Open, but with DTR dropped when the
  // line is closed, so that the modem hangs up even when the door dies in
  // a call. A line that is no modem cannot be one (EINVAL).
  virtual int OpenForDialOut(std::string_view device, std::int32_t bps) {
    (void)device;
    (void)bps;
    return EINVAL;
  }
};

class SerialPortFactory {
 public:
  // What a descriptor the BBS left open for the door (DOOR32.SYS line 2) is.
  // kTerminal is a terminal device that can be a serial line to a modem;
  // kOwnTerminal one that cannot: a pseudo-terminal (a telnet or SSH
  // caller's session, a BBS's window) or the device of the door's own
  // standard input, output or error.
  enum class Handle { kNone, kSocket, kTerminal, kOwnTerminal, kOther };

  // What the process's standard input is: a terminal that can be a serial
  // line (a getty's on a modem port), a pseudo-terminal (a telnet or SSH
  // session, a BBS's window), a pipe, a socket, or anything else (a file,
  // /dev/null, closed).
  enum class StandardInput { kOther, kSerialTerminal, kPseudoTerminal, kPipe, kSocket };

  virtual ~SerialPortFactory() = default;
  virtual std::unique_ptr<SerialPort> Create() = 0;

  virtual StandardInput StandardInputKind() { return StandardInput::kOther; }

  // The lines a BBS hands a caller over other than a serial port. Each is
  // open when made (Open by name refuses), has no modem status lines, and
  // counts as up until it ends. A factory without them makes none.
  //
  // kNone for a negative or closed handle.
  virtual Handle InspectHandle(std::int64_t handle) {
    (void)handle;
    return Handle::kNone;
  }
  // The caller on the process's standard input and output.
  virtual std::unique_ptr<SerialPort> OpenStdio() { return nullptr; }
  // `device` is the terminal of the process's standard input, output or
  // error (or the controlling terminal, /dev/tty): under a BBS, the
  // caller's own line, which is never a modem to dial out on.
  virtual bool IsStandardIoDevice(std::string_view device) {
    (void)device;
    return false;
  }
  // `device` is the pseudo-terminal of standard I/O or the controlling
  // terminal: the caller's own session, never a serial line to a modem (a
  // real serial line on standard I/O, a getty's, is one).
  virtual bool IsCallersPseudoTerminal(std::string_view device) {
    (void)device;
    return false;
  }
  // A session on an inherited socket handle, speaking telnet or carrying
  // raw bytes (taken over: closed by the line's Close).
  virtual std::unique_ptr<SerialPort> OpenSocket(std::int64_t handle, bool telnet) {
    (void)handle;
    (void)telnet;
    return nullptr;
  }
  // A session connected to 127.0.0.1:port, raw or speaking telnet; `error`
  // is the errno value when none can be made.
  virtual std::unique_ptr<SerialPort> ConnectLoopback(int port, bool telnet, int& error) {
    (void)port;
    (void)telnet;
    error = EOPNOTSUPP;
    return nullptr;
  }
};

}  // namespace vtvr
