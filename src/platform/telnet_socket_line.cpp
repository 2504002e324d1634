/*
 * Runs a caller's line over a connected stream socket, either inherited or made here to the
 * loopback address. AdoptTelnetSocket and ConnectTelnetLoopback hand a descriptor to a
 * TelnetSocketLine, which then owns it. Read serves bytes from pending_ and calls Fill only when
 * that is empty; Fill takes from the socket and, with telnet, sends the filter's answers through
 * SendAll, the same path Write uses. Sends, receives and the probe in PeerClosed share
 * peerClosed_: once set it stays set, and Fill and Write then leave the socket alone.
 */
#include "platform/telnet_socket_line.h"

#include "platform/termios_serial_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace vtvr {

namespace {

constexpr int kWriteSeconds = 30;

// Monotonic, so that setting the system clock neither stretches nor cuts a write's deadline.
std::int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Errors after which the connection cannot come back; SendAll marks the peer closed on these and
// merely reports others.
bool IsGoneError(int e) { return e == EPIPE || e == ECONNRESET || e == ENOTCONN || e == ETIMEDOUT; }

}  // namespace

TelnetSocketLine::TelnetSocketLine(int fd, bool telnet) : fd_(fd), telnet_(telnet) {}

TelnetSocketLine::~TelnetSocketLine() { Close(); }

int TelnetSocketLine::Open(std::string_view, std::int32_t) { return EINVAL; }

void TelnetSocketLine::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // The mark makes a second Close, such as the destructor's, a no-op; otherwise it could close a
  // descriptor that has since been given the same number.
  fd_ = -1;
  pending_.clear();
}

int TelnetSocketLine::SetSpeed(std::int32_t) { return fd_ < 0 ? EBADF : 0; }

int TelnetSocketLine::SetDtr(bool) { return fd_ < 0 ? EBADF : 0; }

// Returns 0 only when every byte was handed to the socket; after an error the first part may
// already have gone out.
int TelnetSocketLine::SendAll(std::string_view bytes) {
  std::size_t done = 0;
  // One deadline covers the whole call: progress does not restart it.
  const std::int64_t deadline = NowMs() + kWriteSeconds * 1000;
  while (done < bytes.size()) {
    const ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) return EAGAIN;
      // Sleeps until there is room, at most a second at a time: with 30000 ms left it waits 1000,
      // with 250 left it waits 250. The result is not needed, as the next send tells how things
      // stand.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
      continue;
    }
    // A send that returns 0 sets no errno, so EIO stands in for a stale value.
    const int e = w < 0 ? errno : EIO;
    if (IsGoneError(e)) peerClosed_ = true;
    return e;
  }
  return 0;
}

void TelnetSocketLine::Fill() {
  if (fd_ < 0 || peerClosed_) return;
  char buf[16384];
  std::string data;
  // Counts raw bytes, before filtering. Only full reads go round again, so 16 reads of 16384 bytes
  // reach the bound of 262144 and end the call.
  for (std::size_t taken = 0; taken < kSocketFillMax;) {
    const ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) {
      taken += static_cast<std::size_t>(r);
      const std::string_view bytes(buf, static_cast<std::size_t>(r));
      // The filter sees every byte (its state, its answers); only the data
      // beyond the bound is dropped.
      data.clear();
      if (telnet_) {
        std::string reply;
        filter_.Receive(bytes, data, reply);
        // A failed answer is not reported here, but if the connection is gone SendAll has set
        // peerClosed_.
        if (!reply.empty()) (void)SendAll(reply);
      } else {
        data.assign(bytes);
      }
      // All or nothing per read: with pending_ empty, 1024 data bytes are kept and 1025 are
      // dropped.
      if (pending_.size() + data.size() <= kSocketPendingMax) pending_ += data;
      // A short read means the socket was emptied, which saves a further recv just to get EAGAIN.
      if (static_cast<std::size_t>(r) < sizeof buf) return;
      continue;
    }
    if (r == 0) {
      peerClosed_ = true;  // the other side closed the connection
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) peerClosed_ = true;
    return;
  }
}

// A result of 0 with got 0 means nothing is waiting or the peer has gone; PeerClosed tells which.
// Bytes already in pending_ can still be read after the peer closed.
int TelnetSocketLine::Read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return EBADF;
  if (n == 0) return 0;
  if (pending_.empty()) Fill();
  got = pending_.size() < n ? pending_.size() : n;
  for (std::size_t i = 0; i < got; ++i) buf[i] = static_cast<std::uint8_t>(pending_[i]);
  pending_.erase(0, got);
  return 0;
}

int TelnetSocketLine::Write(const std::uint8_t* buf, std::size_t n) {
  if (fd_ < 0) return EBADF;
  if (peerClosed_) return EPIPE;
  const std::string_view bytes(reinterpret_cast<const char*>(buf), n);
  return SendAll(telnet_ ? TelnetFilter::Escape(bytes) : std::string(bytes));
}

bool TelnetSocketLine::PeerClosed() {
  if (fd_ < 0) return false;
  if (peerClosed_) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0) {
    // A hang-up with input still readable does not count yet, so that the caller's last bytes can
    // be read first.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) peerClosed_ = true;
    // A closed connection also polls readable, with nothing to read: look.
    else if ((p.revents & POLLIN) != 0 && pending_.empty()) {
      char probe;
      // MSG_PEEK leaves the byte in the socket for Fill, and only a result of 0 means the end.
      const ssize_t r = ::recv(fd_, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
      if (r == 0) peerClosed_ = true;
    }
  }
  return peerClosed_;
}

SerialPortFactory::Handle InspectInheritedHandle(std::int64_t handle) {
  using Handle = SerialPortFactory::Handle;
  // Checked before the narrowing cast: 2^40 would become 0, the descriptor of standard input.
  if (handle < 0 || handle > INT_MAX) return Handle::kNone;
  const int fd = static_cast<int>(handle);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Handle::kNone;
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) return Handle::kSocket;
    return Handle::kOther;
  }
  if (::isatty(fd) == 1) return IsOwnTerminal(fd) ? Handle::kOwnTerminal : Handle::kTerminal;
  return Handle::kOther;
}

std::unique_ptr<SerialPort> AdoptTelnetSocket(std::int64_t handle, bool telnet) {
  // On nullptr the handle is untouched and still the caller's to close.
  if (InspectInheritedHandle(handle) != SerialPortFactory::Handle::kSocket) return nullptr;
  const int fd = static_cast<int>(handle);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return std::make_unique<TelnetSocketLine>(fd, telnet);
}

std::unique_ptr<SerialPort> ConnectTelnetLoopback(int port, int& error, bool telnet) {
  error = 0;
  // Checked before the cast to 16 bits, where 65536 would wrap to port 0.
  if (port < 1 || port > 65535) {
    error = EINVAL;
    return nullptr;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Interrupted, the connection goes on being made: asking again says when
  // it stands (EISCONN) or why it failed.
  while (rc != 0 && (errno == EINTR || errno == EALREADY)) {
    // Pauses up to 100 ms between attempts, so that the loop does not spin.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EISCONN) rc = 0;
  }
  if (rc != 0) {
    // Taken before close, which may change errno.
    error = errno;
    ::close(fd);
    return nullptr;
  }
  // Keys and echoes are a byte or two each: send them at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<TelnetSocketLine>(fd, telnet);
}

}  // namespace vtvr
