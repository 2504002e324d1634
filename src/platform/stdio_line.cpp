/*
 * Carries the caller's bytes over two borrowed descriptors, with a poll before each read and a
 * short non-blocking spell around each write. The constructor saves the terminal's settings before
 * going raw, and Close puts them back once. Read, Write and PeerClosed share ended_, which is
 * never cleared: after one of them sees the line go, writes fail and reads give no bytes.
 */
#include "platform/stdio_line.h"

#include "platform/stdin_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vtvr {

namespace {

constexpr int kWriteSeconds = 30;
constexpr std::size_t kPiece = 256;

std::int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool IsGoneError(int e) { return e == EIO || e == EPIPE || e == ENXIO || e == EBADF; }

// One write that never waits: O_NONBLOCK is set on the descriptor only for
// its moment, as the descriptor is shared with the BBS.
ssize_t WriteNow(int fd, const std::uint8_t* bytes, std::size_t n) {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool setHere = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (setHere) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t w = ::write(fd, bytes, n);
  // Putting the flags back may change errno, which Write still has to judge.
  const int e = errno;
  if (setHere) ::fcntl(fd, F_SETFL, flags);
  errno = e;
  return w;
}

}  // namespace

StdioLine::StdioLine(int in, int out) : in_(in), out_(out), terminal_(::isatty(in) == 1) {
  if (!terminal_ || ::tcgetattr(in_, &found_) != 0) return;
  // Must come before tcsetattr, or the settings kept for exit would be the raw ones.
  KeepTerminalSettingsForExit(in_);
  termios raw = found_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;  // a read after poll returns what waits
  raw.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(in_, TCSANOW, &raw) == 0;
}

StdioLine::~StdioLine() { Close(); }

int StdioLine::Open(std::string_view, std::int32_t) { return EINVAL; }

void StdioLine::Close() {
  // Makes a second Close, such as the destructor's after an explicit one, do nothing.
  if (!open_) return;
  open_ = false;
  if (raw_) ::tcsetattr(in_, TCSANOW, &found_);
  raw_ = false;
}

int StdioLine::SetSpeed(std::int32_t) { return open_ ? 0 : EBADF; }

int StdioLine::SetDtr(bool) { return open_ ? 0 : EBADF; }

int StdioLine::Read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (!open_) return EBADF;
  if (n == 0 || ended_) return 0;
  pollfd p{in_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  if ((p.revents & POLLNVAL) != 0) {
    ended_ = true;
    return 0;
  }
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
  ssize_t r;
  do {
    r = ::read(in_, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    got = static_cast<std::size_t>(r);
    return 0;
  }
  if (r == 0 || IsGoneError(errno)) ended_ = true;  // end of input, or the terminal hung up
  // Other read errors are not reported: the caller sees 0 bytes and can try again.
  return 0;
}

int StdioLine::Write(const std::uint8_t* buf, std::size_t n) {
  if (!open_) return EBADF;
  if (ended_) return EIO;
  std::size_t done = 0;
  // One deadline covers the whole buffer, but it is looked at only when the output is full.
  const std::int64_t deadline = NowMs() + kWriteSeconds * 1000;
  while (done < n) {
    // 600 bytes go out as 256, 256 and 88 when each write takes its whole piece.
    const std::size_t piece = n - done < kPiece ? n - done : kPiece;
    const ssize_t w = WriteNow(out_, buf + done, piece);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) return EAGAIN;
      pollfd p{out_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
      continue;
    }
    // A write of 0 bytes sets no errno, so it is taken as EIO, which also ends the line.
    const int e = w < 0 ? errno : EIO;
    if (IsGoneError(e)) ended_ = true;
    return e;
  }
  return 0;
}

bool StdioLine::PeerClosed() {
  if (!open_) return false;
  if (ended_) return true;
  pollfd p{in_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && HungUp(p.revents)) ended_ = true;
  return ended_;
}

bool StdioLine::HungUp(short revents) const {
  if ((revents & (POLLERR | POLLNVAL)) != 0) return true;
  if ((revents & POLLHUP) == 0) return false;
  // A terminal that hung up has no caller left; a pipe's last bytes are
  // read before its end counts.
  return terminal_ || (revents & POLLIN) == 0;
}

}  // namespace vtvr
