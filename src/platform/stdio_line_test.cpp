#include "platform/stdio_line.h"

#include "platform/system_clock.h"
#include "support/pty_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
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

int Write(SerialPort& line, const std::string& bytes) {
  return line.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A pseudo-terminal as a BBS hands it to a door: cooked, echoing, with
// signal keys.
TEST(StdioLineTest, ACookedTerminalCarriesRawBytesAndGetsItsSettingsBack) {
  PtyPair pty;
  const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios cooked{};
  ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
  ASSERT_NE(cooked.c_lflag & ICANON, 0u);
  ASSERT_NE(cooked.c_lflag & ECHO, 0u);

  {
    StdioLine line(slave, slave);
    EXPECT_TRUE(line.RawTerminal());
    EXPECT_FALSE(line.HasModemLines());
    EXPECT_TRUE(line.CarrierDetect());

    // In: CR stays CR, Ctrl-C is a byte, nothing echoes, nothing waits for
    // a line end.
    pty.Send("a\r\x03\x1a\xff");
    EXPECT_EQ(ReadLine(line, 5), "a\r\x03\x1a\xff");
    EXPECT_EQ(ReadFd(pty.Master(), 1, 100), "") << "the terminal echoed";
    // Out: no LF turned into CR LF, every byte as sent.
    ASSERT_EQ(Write(line, "x\ny\r\n\xdb\xff"), 0);
    EXPECT_EQ(ReadFd(pty.Master(), 7), "x\ny\r\n\xdb\xff");
    line.Close();
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], cooked.c_cc[VMIN]);
  ::close(slave);
}

TEST(StdioLineTest, TheLineEndsWhenTheTerminalHangsUpOrInputEnds) {
  {
    PtyPair pty;
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    StdioLine line(slave, slave);
    EXPECT_FALSE(line.PeerClosed());
    pty.CloseMaster();
    EXPECT_TRUE(WaitReadable(line, 1.0));  // the hang-up wakes a wait
    EXPECT_TRUE(line.PeerClosed());
    EXPECT_EQ(line.WaitDescriptor(), -1);  // and no later wait spins on it
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_NE(Write(line, "x"), 0);
    line.Close();
    ::close(slave);
  }
  {
    // Standard input a pipe: what was written is read first, then the end.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    StdioLine line(in[0], out[1]);
    EXPECT_FALSE(line.RawTerminal());
    ASSERT_EQ(::write(in[1], "ok\r", 3), 3);
    ::close(in[1]);
    EXPECT_FALSE(line.PeerClosed());
    EXPECT_EQ(ReadLine(line, 3), "ok\r");
    EXPECT_TRUE(line.PeerClosed());
    // A reader that went away: an error (the door catches SIGPIPE, see
    // hangup_signal.h).
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    ::close(out[0]);
    EXPECT_NE(Write(line, "x"), 0);
    ::sigaction(SIGPIPE, &before, nullptr);
    ::close(in[0]);
    ::close(out[1]);
  }
}

// Standard input that is no terminal or pipe: a regular file (a BBS that
// redirects a file in, a test harness) or a TCP socket (a door started
// from an inetd-like service). At their end they poll readable, never hung
// up: only the read that returns nothing tells, and the line must end
// there, or the door would wait on a caller who is gone (and a wait on the
// descriptor would never block again).
TEST(StdioLineTest, TheEndOfAFileOrOfATcpConnectionEndsTheLine) {
  {
    char name[] = "/tmp/vtvr-stdin-XXXXXX";
    const int file = ::mkstemp(name);
    ASSERT_GE(file, 0);
    ::unlink(name);
    ASSERT_EQ(::write(file, "q\r", 2), 2);
    ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    StdioLine line(file, out[1]);
    EXPECT_EQ(ReadLine(line, 2), "q\r");
    std::uint8_t b = 0;
    std::size_t got = 0;
    EXPECT_EQ(line.Read(&b, 1, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(line.PeerClosed()) << "a regular file's end left the line up";
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_EQ(line.WaitDescriptor(), -1);
    ::close(file);
    ::close(out[0]);
    ::close(out[1]);
  }
  {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(door, 0);
    {
      StdioLine line(door, door);
      ASSERT_EQ(::write(caller, "y", 1), 1);
      ::shutdown(caller, SHUT_WR);  // the caller's side ends its input; its end stays open
      EXPECT_EQ(ReadLine(line, 1), "y");
      for (int i = 0; i < 20 && !line.PeerClosed(); ++i) {
        std::uint8_t b = 0;
        std::size_t got = 0;
        if (WaitReadable(line, 0.1)) line.Read(&b, 1, got);
      }
      EXPECT_TRUE(line.PeerClosed()) << "the connection's end left the line up";
      EXPECT_EQ(line.WaitDescriptor(), -1);
      line.Close();
    }
    ::close(door);
    ::close(caller);
    ::close(listener);
  }
}

}  // namespace
}  // namespace vtvr
