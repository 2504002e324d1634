#pragma once
// The caller's line on a termios device: a real serial port with modem
// status lines, or the slave side of a pseudo-terminal (a modem emulator),
// which has none. On such a line DTR cannot be dropped and carrier cannot
// be read; the modem layer follows the carrier from the modem's result
// codes, and CarrierDetect() reports the line as up until the peer closes.
//
// The line is always opened "local" (CLOCAL): with it off, the kernel hangs
// up a port when its carrier drops, and a descriptor that saw that can
// never be used again, so the door could not dial the call-back on it. The
// door reads the carrier (DCD) itself instead.
#include "platform/serial_port.h"

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vtvr {

class TermiosSerialPort : public SerialPort {
 public:
  TermiosSerialPort() = default;
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  // Opens without becoming the controlling terminal and without waiting
  // for carrier; raw 8N1, CLOCAL; RTS/CTS flow control where modem lines
  // exist. Closing never drops DTR (HUPCL off): the host keeps the caller
  // after the door ends.
  int Open(std::string_view device, std::int32_t bps) override;
  // The claim first (an exclusive flock, not waiting, on the descriptor
  // just opened non-blocking): refused, the device is closed untouched.
  // Then as Open, with HUPCL on, kept through Close.
  int OpenForDialOut(std::string_view device, std::int32_t bps) override;
  // Puts the device's settings back as found (HUPCL left off) and closes.
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  // The nearest speed the host supports.
  int SetSpeed(std::int32_t bps) override;
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
  // All n bytes, waiting up to 30 seconds for room (flow control).
  int Write(const std::uint8_t* buf, std::size_t n) override;
  // Waits until the output queue is empty (WaitForOutputQueue with
  // kDrainStallMs and kDrainMaxMs). With RTS/CTS the far end can hold the
  // queue as long as it likes: when it gives up, what is left is dropped
  // (tcflush) and the result is ETIMEDOUT. The UART's own FIFO, a few
  // milliseconds of bytes, is not waited for (tcdrain can wait without a
  // bound on some drivers); a pseudo-terminal reports an empty queue.
  int Drain() override;
  static constexpr int kDrainStallMs = 5000;
  static constexpr int kDrainMaxMs = 30000;
  // The descriptor while the line is open and its peer has not gone.
  int WaitDescriptor() const override { return fd_ >= 0 && !peerClosed_ ? fd_ : -1; }
  bool HasInput() override { return false; }
  bool HasModemLines() const override { return hasModemLines_; }
  bool CarrierDetect() override;
  int SetDtr(bool on) override;
  bool PeerClosed() override;
 private:
  int OpenDevice(std::string_view device, std::int32_t bps, bool forDialOut);

  int fd_ = -1;
  bool hasModemLines_ = false;
  bool peerClosed_ = false;
  bool hangUpOnClose_ = false;  // claimed for dial-out: Close drops DTR
  termios original_{};
};

// Serial ports on termios devices, and the other lines a BBS hands a
// caller over: standard I/O (stdio_line.h) and telnet sockets
// (telnet_socket_line.h).
class TermiosSerialFactory : public SerialPortFactory {
 public:
  std::unique_ptr<SerialPort> Create() override;
  Handle InspectHandle(std::int64_t handle) override;
  std::unique_ptr<SerialPort> OpenStdio() override;
  bool IsStandardIoDevice(std::string_view device) override;
  bool IsCallersPseudoTerminal(std::string_view device) override;
  std::unique_ptr<SerialPort> OpenSocket(std::int64_t handle, bool telnet) override;
  StandardInput StandardInputKind() override;
  std::unique_ptr<SerialPort> ConnectLoopback(int port, bool telnet, int& error) override;
};

// For an open terminal descriptor: it is no line to a modem, but a
// pseudo-terminal (either end) or the device of the process's standard
// input, output or error.
bool IsOwnTerminal(int fd);

// The device of serial port n (1-based): the configured device when one is
// set, otherwise /dev/ttyS(n-1).
std::string ComDevicePath(int comNumber, std::string_view comDeviceSetting);

// The host speed constant nearest to bps (300 .. 230400), and its rate.
speed_t NearestSpeed(std::int32_t bps, std::int32_t* rate = nullptr);

// Waits until `queued` (bytes in the output queue, below 0 when that
// cannot be told) reports none. Gives up when the queue has not shrunk for
// `stallMs`, or after `maxMs` in all: a slow line drains on, a line held
// up by flow control does not keep the door. `sleepMs` waits, `nowMs`
// reads a monotonic clock. 0 when empty (or not told), else ETIMEDOUT.
int WaitForOutputQueue(const std::function<int()>& queued, const std::function<std::int64_t()>& nowMs,
                       const std::function<void(int)>& sleepMs, int stallMs, int maxMs);

}  // namespace vtvr
