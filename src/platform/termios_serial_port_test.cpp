#include "platform/termios_serial_port.h"

#include "platform/system_clock.h"
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

std::string ReadMaster(int master, std::size_t want, int waitMs = 2000) {
  std::string out;
  while (out.size() < want) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool WaitReadable(TermiosSerialPort& port, double seconds) {
  SystemClock clock;
  WaitSource* sources[] = {&port};
  return clock.WaitForInput(sources, seconds);
}

std::string ReadPort(TermiosSerialPort& port, std::size_t want) {
  std::string out;
  for (int i = 0; i < 50 && out.size() < want; ++i) {
    if (!WaitReadable(port, 0.1)) continue;
    std::uint8_t buf[64];
    std::size_t got = 0;
    EXPECT_EQ(port.Read(buf, sizeof buf, got), 0);
    out.append(reinterpret_cast<char*>(buf), got);
  }
  return out;
}

TEST(TermiosSerialPortTest, PseudoTerminalCarriesBytesBothWaysRaw) {
  PtyPair pty;
  TermiosSerialPort port;
  ASSERT_EQ(port.Open(pty.SlavePath(), 19200), 0);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.HasModemLines());

  // Raw: no CR/LF translation, no echo, every byte value passes.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string out = "ATDT5551212\r\n" + all;
  ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 0);
  EXPECT_EQ(ReadMaster(pty.Master(), out.size()), out);

  const std::string in = "CONNECT 2400\r\n\x03\x1a\xff";
  pty.Send(in);
  EXPECT_EQ(ReadPort(port, in.size()), in);
  EXPECT_EQ(ReadMaster(pty.Master(), 1, 100), "") << "the line echoed input";

  // Nothing waiting: an empty read, and a wait that times out.
  std::uint8_t buf[8];
  std::size_t got = 99;
  EXPECT_EQ(port.Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitReadable(port, 0.15));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(port.Drain(), 0);

  // The line ignores the carrier for the kernel's hang-up (the door reads
  // DCD itself) and never drops DTR on close.
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(other, &t), 0);
  ::close(other);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);

  // Without modem lines a DTR drop (the hang-up) does no harm and the line
  // counts as up.
  EXPECT_EQ(port.SetDtr(false), 0);
  EXPECT_EQ(port.SetDtr(true), 0);
  EXPECT_EQ(port.SetSpeed(2400), 0);
  EXPECT_TRUE(port.CarrierDetect());
  EXPECT_FALSE(port.PeerClosed());
  pty.Send("still");
  EXPECT_EQ(ReadPort(port, 5), "still");
}

TEST(TermiosSerialPortTest, PeerCloseIsSeen) {
  PtyPair pty;
  TermiosSerialPort port;
  ASSERT_EQ(port.Open(pty.SlavePath(), 2400), 0);
  EXPECT_FALSE(port.PeerClosed());
  pty.CloseMaster();
  EXPECT_TRUE(port.PeerClosed());
  EXPECT_FALSE(port.CarrierDetect());
  std::uint8_t buf[8];
  std::size_t got = 99;
  EXPECT_EQ(port.Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  // A closed line is no longer waited on: a wait lasts its time instead of
  // waking at once for the hang-up again and again.
  EXPECT_EQ(port.WaitDescriptor(), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitReadable(port, 0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(TermiosSerialPortTest, OpenFailuresAndClosedPort) {
  TermiosSerialPort port;
  EXPECT_EQ(port.Open("/nonexistent/ttyS9", 2400), ENOENT);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Open("/dev/null", 2400), ENOTTY);
  EXPECT_FALSE(port.IsOpen());
  std::uint8_t b = 0;
  std::size_t got = 0;
  EXPECT_EQ(port.Read(&b, 1, got), EBADF);
  EXPECT_EQ(port.Write(&b, 1), EBADF);
  EXPECT_EQ(port.SetDtr(false), EBADF);
  EXPECT_EQ(port.Drain(), EBADF);
  EXPECT_EQ(port.WaitDescriptor(), -1);
}

// The drain's rule on a simulated output queue: a slow line drains on past
// the stall limit, one held up by flow control (CTS low) is given up after
// the stall limit, one that trickles after the overall limit.
TEST(TermiosSerialPortTest, DrainGivesUpOnAQueueThatStopsShrinking) {
  struct Case {
    const char* name;
    int bytes;
    int msPerByte;  // 0: the queue never shrinks
    int result;
    std::int64_t endsBy;  // simulated ms
  };
  const Case cases[] = {
      {"empty", 0, 0, 0, 0},
      {"slow line, 1 byte a second", 20, 1000, 0, 20100},
      {"held: CTS low", 100, 0, ETIMEDOUT, 5100},
      {"trickle, 1 byte in 4 seconds", 100, 4000, ETIMEDOUT, 30100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t now = 0;
    auto queued = [&] {
      if (c.msPerByte == 0) return c.bytes;
      return std::max<int>(0, c.bytes - static_cast<int>(now / c.msPerByte));
    };
    const int rc = WaitForOutputQueue(queued, [&] { return now; }, [&](int ms) { now += ms; }, 5000, 30000);
    EXPECT_EQ(rc, c.result);
    EXPECT_LE(now, c.endsBy);
    EXPECT_GE(now, c.endsBy - 200);
  }
  // A queue that cannot be read counts as empty: nothing to wait for.
  std::int64_t now = 0;
  EXPECT_EQ(WaitForOutputQueue([] { return -1; }, [&] { return now; }, [&](int ms) { now += ms; }, 5000, 30000), 0);
  EXPECT_EQ(now, 0);
}

// Two nodes may name one dial-out modem. The settings belong to the device,
// not to a descriptor: the node refused the claim must not touch them while
// the other node's call runs on them.
TEST(TermiosSerialPortTest, ARefusedDialOutClaimLeavesTheHoldersSettingsAlone) {
  PtyPair pty;
  const auto settings = [&] {
    termios t{};
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::tcgetattr(fd, &t);
    if (fd >= 0) ::close(fd);
    return t;
  };
  TermiosSerialPort holder;
  ASSERT_EQ(holder.OpenForDialOut(pty.SlavePath(), 19200), 0);
  const termios held = settings();
  EXPECT_NE(held.c_cflag & HUPCL, 0u) << "the modem hangs up when the holder dies";
  EXPECT_EQ(cfgetospeed(&held), static_cast<speed_t>(B19200));

  TermiosSerialPort second;
  EXPECT_EQ(second.OpenForDialOut(pty.SlavePath(), 2400), EBUSY);
  EXPECT_FALSE(second.IsOpen());
  const termios after = settings();
  EXPECT_NE(after.c_cflag & HUPCL, 0u);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200));

  // The holder's end lets the next one claim it.
  holder.Close();
  EXPECT_EQ(second.OpenForDialOut(pty.SlavePath(), 2400), 0);
}

// The terminal of standard I/O is the caller's own line under a BBS: never a
// modem to dial out on, by whatever name (its path, /proc/self/fd/N,
// /dev/tty). Another pseudo-terminal (a modem emulator) is no such line.
TEST(TermiosSerialPortTest, TheTerminalOfStandardIoIsKnownByItsDevice) {
  TermiosSerialFactory factory;
  PtyPair own;
  PtyPair modem;
  const int slave = ::open(own.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int savedErr = ::dup(2);
  ASSERT_GE(savedErr, 0);
  EXPECT_FALSE(factory.IsStandardIoDevice(own.SlavePath()));
  ASSERT_EQ(::dup2(slave, 2), 2);  // standard error on the own terminal for a moment
  const bool byPath = factory.IsStandardIoDevice(own.SlavePath());
  const bool byFd = factory.IsStandardIoDevice("/proc/self/fd/2");
  const bool other = factory.IsStandardIoDevice(modem.SlavePath());
  // Nor, being a pseudo-terminal, a serial line to a caller's modem.
  const bool callersByFd = factory.IsCallersPseudoTerminal("/proc/self/fd/2");
  const bool callersOther = factory.IsCallersPseudoTerminal(modem.SlavePath());
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(slave);
  EXPECT_TRUE(byPath);
  EXPECT_TRUE(byFd);
  EXPECT_FALSE(other);
  EXPECT_TRUE(callersByFd);
  EXPECT_FALSE(callersOther);
  EXPECT_FALSE(factory.IsCallersPseudoTerminal(own.SlavePath()));  // no longer standard I/O's
  EXPECT_TRUE(factory.IsStandardIoDevice("/dev/tty"));
  EXPECT_FALSE(factory.IsStandardIoDevice("/dev/nonexistent-modem"));
}

TEST(SerialSettingsTest, NearestSpeedAndDevicePath) {
  struct Case {
    std::int32_t asked, rate;
  };
  const Case cases[] = {{300, 300},       {2400, 2400},     {14400, 9600},   {16800, 19200},
                        {28800, 19200},   {33600, 38400},   {115200, 115200}, {1, 300},
                        {1000000, 230400}, {0, 300}};
  for (const Case& c : cases) {
    std::int32_t rate = 0;
    NearestSpeed(c.asked, &rate);
    EXPECT_EQ(rate, c.rate) << c.asked;
  }
  EXPECT_EQ(NearestSpeed(57600), static_cast<speed_t>(B57600));

  EXPECT_EQ(ComDevicePath(1, ""), "/dev/ttyS0");
  EXPECT_EQ(ComDevicePath(4, ""), "/dev/ttyS3");
  EXPECT_EQ(ComDevicePath(2, "/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace vtvr
