#pragma once
// The caller on the process's standard input and output, as a BBS runs a
// door with standard I/O: bytes from descriptor 0, bytes to descriptor 1,
// both unchanged. When standard input is a terminal (the pseudo-terminal a
// BBS gives its door, left in cooked mode) it is put in raw mode (no echo, no
// line editing, no signal keys, no output processing, 8-bit) until Close;
// the settings found are also put back at exit and on a terminating signal
// (KeepTerminalSettingsForExit). There are no modem status lines: the line
// is up until input ends or the terminal hangs up.
//
// The descriptors are shared with the BBS, so they stay blocking: a read
// is made only when poll says bytes wait, and a write goes out in small
// pieces with O_NONBLOCK set for the moment of each, so that a reader that
// stops never blocks the door for good.
#include "platform/serial_port.h"

#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace vtvr {

class StdioLine : public SerialPort {
 public:
  StdioLine() : StdioLine(0, 1) {}
  StdioLine(int in, int out);
  ~StdioLine() override;
  StdioLine(const StdioLine&) = delete;
  StdioLine& operator=(const StdioLine&) = delete;

  int Open(std::string_view device, std::int32_t bps) override;  // EINVAL: made open
  // Puts the terminal's settings back as found; the descriptors stay open.
  void Close() override;
  bool IsOpen() const override { return open_; }
  int SetSpeed(std::int32_t bps) override;  // no speed to set: 0
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
  // All n bytes, waiting up to 30 seconds for room.
  int Write(const std::uint8_t* buf, std::size_t n) override;
  // Nothing to wait for: the caller's terminal has no output queue the
  // door could see empty.
  int Drain() override { return open_ ? 0 : EBADF; }
  // Standard input while the line is open and has not ended (a line that
  // ended would poll readable for ever); reads go straight to the caller,
  // so nothing is kept ahead of it.
  int WaitDescriptor() const override { return open_ && !ended_ ? in_ : -1; }
  bool HasInput() override { return false; }
  bool HasModemLines() const override { return false; }
  bool CarrierDetect() override { return !PeerClosed(); }
  int SetDtr(bool on) override;  // nothing to raise or drop: 0
  bool PeerClosed() override;

  // Whether standard input was a terminal put in raw mode.
  bool RawTerminal() const { return raw_; }

 private:
  bool HungUp(short revents) const;

  int in_;
  int out_;
  bool terminal_;
  bool open_ = true;
  bool raw_ = false;
  bool ended_ = false;
  termios found_{};
};

}  // namespace vtvr
