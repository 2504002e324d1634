#pragma once
// The caller's serial line: a termios device (a real port, or a
// pseudo-terminal from a modem emulator, which has no modem status lines).
// As a wait source it is its descriptor; it keeps no input of its own.
#include "platform/wait_source.h"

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
};

class SerialPortFactory {
 public:
  virtual ~SerialPortFactory() = default;
  virtual std::unique_ptr<SerialPort> Create() = 0;
};

}  // namespace vtvr
