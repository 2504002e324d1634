#include "platform/telnet_socket_line.h"

#include "platform/system_clock.h"
#include "support/pty_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

std::string ReadFd(int fd, std::size_t want, int waitMs = 2000) {
  std::string out;
  while (out.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool WaitReadable(SerialPort& line, double seconds) {
  SystemClock clock;
  WaitSource* sources[] = {&line};
  return clock.WaitForInput(sources, seconds);
}

std::string ReadLine(SerialPort& line, std::size_t want) {
  std::string out;
  for (int i = 0; i < 50 && out.size() < want; ++i) {
    if (!WaitReadable(line, 0.1)) continue;
    std::uint8_t buf[64];
    std::size_t got = 0;
    EXPECT_EQ(line.Read(buf, sizeof buf, got), 0);
    out.append(reinterpret_cast<char*>(buf), got);
  }
  return out;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

TEST(TelnetSocketLineTest, TheCallerSeesDataAndTheDoorOnlyTyping) {
  SocketPair pair;
  const int caller = pair.fds[0];
  std::unique_ptr<SerialPort> line = AdoptTelnetSocket(pair.fds[1]);
  ASSERT_TRUE(line);
  pair.fds[1] = -1;  // the line's now
  EXPECT_FALSE(line->HasModemLines());
  EXPECT_TRUE(line->CarrierDetect());
  EXPECT_EQ(line->Open("/dev/ttyS0", 2400), EINVAL);

  // Out: 0xFF (CP437's blank) doubled, everything else as it is.
  const std::string out = "A\xff\r\n\x1b[1m\xdb";
  ASSERT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 0);
  EXPECT_EQ(ReadFd(caller, out.size() + 1), "A\xff\xff\r\n\x1b[1m\xdb");

  // In: the commands are gone, the refusal went back.
  Send(caller, "ab\xff\xfd\x1f" "c\xff\xff");
  EXPECT_EQ(ReadLine(*line, 4), "abc\xff");
  EXPECT_EQ(ReadFd(caller, 3), "\xff\xfc\x1f");

  // The caller hangs up.
  ::close(caller);
  pair.fds[0] = -1;
  EXPECT_TRUE(line->PeerClosed());
  EXPECT_FALSE(line->CarrierDetect());
  EXPECT_NE(line->Write(reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
}

TEST(TelnetSocketLineTest, InheritedHandlesAreTakenOnlyWhenTheyAreSockets) {
  using Handle = SerialPortFactory::Handle;
  SocketPair pair;
  PtyPair pty;
  const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int closed = ::dup(pipeFds[0]);
  ::close(closed);

  EXPECT_EQ(InspectInheritedHandle(pair.fds[1]), Handle::kSocket);
  // A pseudo-terminal is a caller's session, never a serial line (no real
  // serial port to show kTerminal with here).
  EXPECT_EQ(InspectInheritedHandle(slave), Handle::kOwnTerminal);
  EXPECT_EQ(InspectInheritedHandle(pty.Master()), Handle::kOwnTerminal);
  EXPECT_EQ(InspectInheritedHandle(pipeFds[0]), Handle::kOther);
  EXPECT_EQ(InspectInheritedHandle(closed), Handle::kNone);
  EXPECT_EQ(InspectInheritedHandle(-1), Handle::kNone);
  EXPECT_EQ(InspectInheritedHandle(std::int64_t{1} << 40), Handle::kNone);

  // A datagram socket carries no session.
  const int datagram = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  EXPECT_EQ(InspectInheritedHandle(datagram), Handle::kOther);

  EXPECT_FALSE(AdoptTelnetSocket(slave));
  EXPECT_FALSE(AdoptTelnetSocket(pipeFds[0]));
  EXPECT_FALSE(AdoptTelnetSocket(-1));
  // A socket taken over is no longer handed to programs the door starts.
  std::unique_ptr<SerialPort> line = AdoptTelnetSocket(pair.fds[1]);
  ASSERT_TRUE(line);
  EXPECT_NE(::fcntl(pair.fds[1], F_GETFD) & FD_CLOEXEC, 0);
  line.reset();  // closes it
  pair.fds[1] = -1;

  ::close(datagram);
  ::close(slave);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TelnetSocketLineTest, ConnectsToALoopbackListenerOrSaysWhyNot) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  int error = -1;
  std::unique_ptr<SerialPort> line = ConnectTelnetLoopback(port, error);
  ASSERT_TRUE(line);
  EXPECT_EQ(error, 0);
  const int bbs = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  ASSERT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("hi"), 2), 0);
  EXPECT_EQ(ReadFd(bbs, 2), "hi");
  ::close(bbs);

  // Raw, as a BBS that keeps its own telnet or SSH layer hands the caller
  // over: 0xFF goes out once, and comes in as the byte it is (CP437's
  // blank), not as a command that eats what follows.
  std::unique_ptr<SerialPort> raw = ConnectTelnetLoopback(port, error, false);
  ASSERT_TRUE(raw);
  const int rawBbs = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(rawBbs, 0);
  ASSERT_EQ(raw->Write(reinterpret_cast<const std::uint8_t*>("a\xff" "b"), 3), 0);
  EXPECT_EQ(ReadFd(rawBbs, 3), "a\xff" "b");
  ASSERT_EQ(::write(rawBbs, "\xff\xfd\x1fx", 4), 4);
  std::string in;
  for (int i = 0; i < 100 && in.size() < 4; ++i) {
    std::uint8_t buf[8];
    std::size_t got = 0;
    ASSERT_EQ(raw->Read(buf, sizeof buf, got), 0);
    in.append(reinterpret_cast<const char*>(buf), got);
    if (in.size() < 4) ::usleep(10 * 1000);
  }
  EXPECT_EQ(in, "\xff\xfd\x1fx");
  EXPECT_EQ(ReadFd(rawBbs, 1, 100), "") << "no telnet answer on a raw line";
  raw.reset();
  ::close(rawBbs);
  ::close(listener);

  // Nobody listens there any more; and no such port.
  EXPECT_FALSE(ConnectTelnetLoopback(port, error));
  EXPECT_EQ(error, ECONNREFUSED);
  EXPECT_FALSE(ConnectTelnetLoopback(0, error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_FALSE(ConnectTelnetLoopback(65536, error));
}

}  // namespace
}  // namespace vtvr
