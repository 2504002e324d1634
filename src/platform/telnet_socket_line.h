#pragma once
// The caller on a TCP socket: a socket the BBS left open for the door
// (DOOR32.SYS comm type 2, the handle on line 2), which speaks telnet, or a
// connection the door makes to a port on the loopback address that the BBS
// listens on for it, which carries the caller's bytes as they are (the BBS
// keeps the telnet or SSH layer to itself) unless the node says it speaks
// telnet. With telnet, received bytes pass the telnet filter (commands out,
// option requests answered) and sent bytes have 0xFF doubled; raw, bytes go
// both ways unchanged. There are no modem status lines: the line is up
// until the other side closes it.
//
// An inherited socket is shared with the BBS, so its flags are left as they
// are: reads and writes never wait by themselves (MSG_DONTWAIT), and a write
// to a closed connection fails instead of raising SIGPIPE (MSG_NOSIGNAL).
#include "platform/serial_port.h"
#include "platform/telnet_filter.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vtvr {

inline constexpr std::size_t kSocketPendingMax = 1024;
inline constexpr std::size_t kSocketFillMax = 256 * 1024;

class TelnetSocketLine : public SerialPort {
 public:
  // Takes over `fd`, a connected stream socket; Close closes it.
  explicit TelnetSocketLine(int fd, bool telnet = true);
  ~TelnetSocketLine() override;
  TelnetSocketLine(const TelnetSocketLine&) = delete;
  TelnetSocketLine& operator=(const TelnetSocketLine&) = delete;

  int Open(std::string_view device, std::int32_t bps) override;  // EINVAL: made open
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  int SetSpeed(std::int32_t bps) override;  // a socket has no speed: 0
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override;
  // All n bytes (0xFF doubled with telnet), waiting up to 30 seconds for room.
  int Write(const std::uint8_t* buf, std::size_t n) override;
  // A socket's send leaves nothing to wait for that the door could see.
  int Drain() override { return fd_ < 0 ? EBADF : 0; }
  // The socket until it is closed or its peer went away; what the telnet
  // filter passed but was not read yet.
  int WaitDescriptor() const override { return fd_ >= 0 && !peerClosed_ ? fd_ : -1; }
  bool HasInput() override { return !pending_.empty(); }
  bool HasModemLines() const override { return false; }
  bool CarrierDetect() override { return !PeerClosed(); }
  int SetDtr(bool on) override;  // nothing to raise or drop: 0
  bool PeerClosed() override;

 private:
  // Moves what the socket holds through the filter into pending_: at most
  // kSocketFillMax bytes a call, so that a flood never keeps the door from
  // its other work. A read whose data would leave more than
  // kSocketPendingMax bytes unread is dropped whole: no honest terminal
  // types that far ahead, and a flood costs the door its reading and
  // filtering only, never a key's handling per byte.
  void Fill();
  int SendAll(std::string_view bytes);

  int fd_;
  bool telnet_;
  bool peerClosed_ = false;
  TelnetFilter filter_;
  std::string pending_;
};

// What `handle` is: kNone when negative, beyond a descriptor's range or not
// open; kSocket for a stream socket; kTerminal for a terminal device that
// can be a serial line, kOwnTerminal for one that cannot (IsOwnTerminal).
SerialPortFactory::Handle InspectInheritedHandle(std::int64_t handle);

// A line on an inherited socket handle (marked close-on-exec, so that no
// program the door starts holds the caller), speaking telnet or raw;
// nullptr unless the handle is an open stream socket.
std::unique_ptr<SerialPort> AdoptTelnetSocket(std::int64_t handle, bool telnet = true);

// A line connected to 127.0.0.1:port; nullptr with the errno value in
// `error` when the connection cannot be made (port outside 1..65535: EINVAL).
std::unique_ptr<SerialPort> ConnectTelnetLoopback(int port, int& error, bool telnet = true);

}  // namespace vtvr
