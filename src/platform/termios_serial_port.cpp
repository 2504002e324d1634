/*
 * Drives a serial device through termios and sorts out which devices are serial lines and which
 * are the caller's own terminal. OpenDevice claims the device for a dial-out, saves its settings,
 * switches it to raw mode and sets fd_ last; the I/O methods refuse to work without fd_, and Close
 * puts the saved settings back. Read, Write and PeerClosed share peerClosed_, which stays set
 * until the next successful opening steps clear it. The device checks compare device numbers
 * rather than path names, and the factory methods at the end build on them and on the socket
 * functions.
 */
#include "platform/termios_serial_port.h"

#include "platform/stdio_line.h"
#include "platform/telnet_socket_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace vtvr {
namespace {

struct SpeedEntry {
  std::int32_t rate;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400},
};

// Never 0, which the callers would take for success.
int Errno() { return errno != 0 ? errno : EIO; }

// What a terminal device gives once it is hung up or removed. Read turns these into a closed peer
// with no error.
bool IsHangupError(int e) { return e == EIO || e == ENXIO || e == ENODEV; }

std::int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Linux's device numbers: the pseudo-terminal slaves (/dev/pts/N, majors
// 136 to 143; the old BSD ttyXY, major 3), their masters (/dev/ptmx and
// /dev/pts/ptmx, 5:2; the old ptyXY, major 2) and the controlling terminal
// /dev/tty (5:0).
bool IsPseudoTerminalDevice(dev_t rdev) {
  // 136:5, a /dev/pts entry, matches; 4:64, the first serial port, does not.
  const unsigned int m = major(rdev);
  return (m >= 136 && m <= 143) || m == 2 || m == 3 || rdev == makedev(5, 2);
}
constexpr unsigned int kTtyMajor = 5;
constexpr unsigned int kControllingTtyMinor = 0;

// The character device is that of standard input, output or error.
bool IsStandardIoRdev(dev_t rdev) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    // A closed standard descriptor fails fstat and is passed over. Comparing st_rdev makes two
    // paths to one device count as the same.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

}  // namespace

bool IsOwnTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned int ptyNumber = 0;
  // Only a pseudo-terminal's master answers this request, whatever device number it shows.
  if (::ioctl(fd, TIOCGPTN, &ptyNumber) == 0) return true;  // a master
  return IsPseudoTerminalDevice(st.st_rdev) || st.st_rdev == makedev(kTtyMajor, kControllingTtyMinor) ||
         IsStandardIoRdev(st.st_rdev);
}

// The strict comparison lets the lower rate win a tie: 14400 is 4800 away from both 9600 and 19200
// and gives 9600. Zero and negative rates give 300. The differences are taken in 64 bits, so an
// extreme bps cannot overflow them.
speed_t NearestSpeed(std::int32_t bps, std::int32_t* rate) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const SpeedEntry& e : kSpeeds) {
    if (std::llabs(std::int64_t{e.rate} - bps) < std::llabs(std::int64_t{best->rate} - bps)) best = &e;
  }
  if (rate != nullptr) *rate = best->rate;
  return best->code;
}

// A configured path wins over the number. Otherwise COM1 is /dev/ttyS0 and COM2 is /dev/ttyS1, and
// a number of 0 or less also gives /dev/ttyS0.
std::string ComDevicePath(int comNumber, std::string_view comDeviceSetting) {
  if (!comDeviceSetting.empty()) return std::string(comDeviceSetting);
  return "/dev/ttyS" + std::to_string(comNumber > 0 ? comNumber - 1 : 0);
}

TermiosSerialPort::~TermiosSerialPort() { Close(); }

int TermiosSerialPort::Open(std::string_view device, std::int32_t bps) { return OpenDevice(device, bps, false); }

int TermiosSerialPort::OpenForDialOut(std::string_view device, std::int32_t bps) {
  return OpenDevice(device, bps, true);
}

// Works on a local fd until everything has succeeded, so each failure closes just that descriptor
// and leaves the port closed. The Close at the start gives a device opened earlier its settings
// back.
int TermiosSerialPort::OpenDevice(std::string_view device, std::int32_t bps, bool forDialOut) {
  Close();
  const std::string path(device);
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting for carrier, O_NOCTTY keeps the device from becoming
    // the controlling terminal, and O_CLOEXEC keeps it from programs started later.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Errno();
  // Another node's call-back holds the modem: its settings (speed, HUPCL)
  // are the device's, so nothing is read or set before the claim is had.
  while (forDialOut && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A lock held elsewhere becomes EBUSY, which tells a busy modem from a broken one. The code is
    // saved before close can change errno.
    const int e = errno == EWOULDBLOCK ? EBUSY : Errno();
    ::close(fd);
    return e;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    const int e = Errno();
    ::close(fd);
    return e;
  }
  // Copied before t is changed, as this is what Close restores.
  original_ = t;
  int lines = 0;
  // A device without modem lines, such as a pseudo-terminal, fails this request. The answer
  // decides on hardware flow control here and on how CarrierDetect and SetDtr work later.
  hasModemLines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
  peerClosed_ = false;
  hangUpOnClose_ = forDialOut;

  ::cfmakeraw(&t);
  // Together with the next line this gives 8 data bits, no parity and one stop bit. CLOCAL keeps
  // the line usable without carrier, which a modem does not raise until a call stands.
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | CSTOPB | HUPCL));
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  // With HUPCL the last close drops DTR, so a dialled call is hung up even if the process ends
  // without calling Close.
  if (forDialOut) t.c_cflag |= HUPCL;
  if (hasModemLines_) {
    t.c_cflag |= CRTSCTS;
  } else {
    t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
  }
  // VMIN 1 with O_NONBLOCK: an empty line reads as EAGAIN, so a read of 0
  // (or EIO) means only that the line has gone.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t code = NearestSpeed(bps);
  ::cfsetispeed(&t, code);
  ::cfsetospeed(&t, code);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = Errno();
    ::close(fd);
    return e;
  }
  // Set only now, so that Close never restores settings for an opening that failed.
  fd_ = fd;
  return 0;
}

void TermiosSerialPort::Close() {
  if (fd_ < 0) return;
  termios back = original_;
  // The saved HUPCL value is overridden either way: a dialled call must end with the close, while
  // a call that was already up must survive it. The settings go in before the close because the
  // close acts on them.
  if (hangUpOnClose_) back.c_cflag |= HUPCL;
  else back.c_cflag &= static_cast<tcflag_t>(~HUPCL);
  ::tcsetattr(fd_, TCSANOW, &back);
  ::close(fd_);
  fd_ = -1;
  hasModemLines_ = false;
}

int TermiosSerialPort::SetSpeed(std::int32_t bps) {
  if (fd_ < 0) return EBADF;
  termios t{};
  // Starts from the current settings, so that only the speed changes and raw mode stays.
  if (::tcgetattr(fd_, &t) != 0) return Errno();
  const speed_t code = NearestSpeed(bps);
  ::cfsetispeed(&t, code);
  ::cfsetospeed(&t, code);
  return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? 0 : Errno();
}

// A result of 0 with got 0 means either an empty line or one that has gone; peerClosed_ tells them
// apart. Other errors are returned as they are.
int TermiosSerialPort::Read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return EBADF;
  if (n == 0) return 0;
  for (;;) {
    const ssize_t r = ::read(fd_, buf, n);
    if (r > 0) {
      got = static_cast<std::size_t>(r);
      return 0;
    }
    if (r == 0) {
      // Non-blocking with nothing waiting gives EAGAIN; 0 is the end of
      // the line (carrier gone, or the pseudo-terminal's master closed).
      peerClosed_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (IsHangupError(errno)) {
      peerClosed_ = true;
      return 0;
    }
    return Errno();
  }
}

int TermiosSerialPort::Write(const std::uint8_t* buf, std::size_t n) {
  if (fd_ < 0) return EBADF;
  std::size_t done = 0;
  // The 30 seconds are for all n bytes together. On EAGAIN or another error some of them may
  // already have been written.
  const std::int64_t deadline = NowMs() + 30000;
  while (done < n) {
    const ssize_t w = ::write(fd_, buf + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) return EAGAIN;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
      continue;
    }
    if (w < 0 && IsHangupError(errno)) peerClosed_ = true;
    // A write that returns 0 sets no errno, so it is reported as EIO.
    return w < 0 ? Errno() : EIO;
  }
  return 0;
}

// Waits until the queue is empty, under two limits. With stallMs 1000 and maxMs 5000, a queue that
// keeps shrinking may take up to 5000 ms, but one stuck at 90 bytes ends about 1000 ms after it
// last shrank. A negative count ends the wait with 0, like an empty queue.
int WaitForOutputQueue(const std::function<int()>& queued, const std::function<std::int64_t()>& nowMs,
                       const std::function<void(int)>& sleepMs, int stallMs, int maxMs) {
  constexpr std::int64_t kPollMs = 20;
  const std::int64_t start = nowMs();
  std::int64_t lastProgress = start;
  int last = queued();
  while (last > 0) {
    const std::int64_t now = nowMs();
    if (now - lastProgress >= stallMs || now - start >= maxMs) return ETIMEDOUT;
    sleepMs(static_cast<int>(kPollMs));
    const int left = queued();
    // Only shrinking counts as progress. The comparison is with the latest count, even after
    // growth: in 50, 70, 60 the last step restarts the stall time.
    if (left < last) lastProgress = nowMs();
    last = left;
  }
  return 0;
}

int TermiosSerialPort::Drain() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  const int rc = WaitForOutputQueue(
      [fd] {
        int n = 0;
        // The -1 ends the wait, so a device that cannot tell its queue is not waited for.
        return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
      },
      NowMs, [](int ms) { ::poll(nullptr, 0, ms); }, kDrainStallMs, kDrainMaxMs);
  // Bytes that did not leave in time are thrown away rather than left in the queue.
  if (rc != 0) ::tcflush(fd, TCOFLUSH);
  return rc;
}

bool TermiosSerialPort::CarrierDetect() {
  if (fd_ < 0) return false;
  // Without modem lines there is no carrier signal to ask, so the line counts as up until its
  // other end has closed.
  if (!hasModemLines_) return !PeerClosed();
  int lines = 0;
  // A device that no longer answers counts as carrier lost.
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) return false;
  return (lines & TIOCM_CAR) != 0;
}

int TermiosSerialPort::SetDtr(bool on) {
  if (fd_ < 0) return EBADF;
  if (!hasModemLines_) return 0;  // nothing to raise or drop
  int bit = TIOCM_DTR;
  // These requests set or clear just the bits given, so RTS keeps its state.
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : Errno();
}

bool TermiosSerialPort::PeerClosed() {
  if (fd_ < 0) return false;
  if (peerClosed_) return true;
  pollfd p{fd_, POLLIN, 0};
  // POLLHUP and POLLERR are reported without being asked for, and the zero timeout only looks and
  // never waits.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
    peerClosed_ = true;
  }
  return peerClosed_;
}

std::unique_ptr<SerialPort> TermiosSerialFactory::Create() { return std::make_unique<TermiosSerialPort>(); }

SerialPortFactory::Handle TermiosSerialFactory::InspectHandle(std::int64_t handle) {
  return InspectInheritedHandle(handle);
}

std::unique_ptr<SerialPort> TermiosSerialFactory::OpenStdio() { return std::make_unique<StdioLine>(); }

bool TermiosSerialFactory::IsStandardIoDevice(std::string_view device) {
  struct stat st {};
  // stat follows symbolic links, so a link to the terminal is recognised as well.
  if (::stat(std::string(device).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  return st.st_rdev == makedev(kTtyMajor, kControllingTtyMinor) || IsStandardIoRdev(st.st_rdev);
}

bool TermiosSerialFactory::IsCallersPseudoTerminal(std::string_view device) {
  struct stat st {};
  if (::stat(std::string(device).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  dev_t rdev = st.st_rdev;
  if (rdev == makedev(kTtyMajor, kControllingTtyMinor)) {
    // /dev/tty: the device behind it, where the kernel tells; a controlling
    // terminal it does not name is taken for the caller's.
    const int fd = ::open(std::string(device).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    unsigned int real = 0;
    // TIOCGDEV gives the number of the real terminal, where stat on /dev/tty shows just 5:0.
    const bool known = fd >= 0 && ::ioctl(fd, TIOCGDEV, &real) == 0;
    if (fd >= 0) ::close(fd);
    // Opened but not named counts as the caller's. If it cannot be opened, the answer is no.
    if (!known) return fd >= 0;
    return IsPseudoTerminalDevice(static_cast<dev_t>(real));
  }
  // Being a pseudo-terminal is not enough: one that is not on standard input, output or error is
  // somebody else's.
  return IsPseudoTerminalDevice(rdev) && IsStandardIoRdev(rdev);
}

std::unique_ptr<SerialPort> TermiosSerialFactory::OpenSocket(std::int64_t handle, bool telnet) {
  return AdoptTelnetSocket(handle, telnet);
}

SerialPortFactory::StandardInput TermiosSerialFactory::StandardInputKind() {
  struct stat st {};
  if (::fstat(0, &st) != 0) return StandardInput::kOther;
  if (S_ISSOCK(st.st_mode)) return StandardInput::kSocket;
  if (S_ISFIFO(st.st_mode)) return StandardInput::kPipe;
  // Character devices that are no terminals, such as /dev/null, end here.
  if (!S_ISCHR(st.st_mode) || ::isatty(0) == 0) return StandardInput::kOther;
  unsigned int ptyNumber = 0;
  if (::ioctl(0, TIOCGPTN, &ptyNumber) == 0 || IsPseudoTerminalDevice(st.st_rdev) ||
      st.st_rdev == makedev(kTtyMajor, kControllingTtyMinor)) {
    return StandardInput::kPseudoTerminal;
  }
  // What is left is a terminal that is neither a pseudo-terminal nor /dev/tty.
  return StandardInput::kSerialTerminal;
}

std::unique_ptr<SerialPort> TermiosSerialFactory::ConnectLoopback(int port, bool telnet, int& error) {
  return ConnectTelnetLoopback(port, error, telnet);
}

}  // namespace vtvr
