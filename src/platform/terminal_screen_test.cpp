#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

// The read end of a pipe the screen writes into.
class PipeOutput {
 public:
  PipeOutput() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipeOutput() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  std::string Take() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

TEST(TerminalScreenTest, WithoutATerminalEachLineGoesOutWhenItEnds) {
  PipeOutput pipe;
  {
    TerminalScreen s(pipe.WriteEnd(), false);
    s.SetAttr(0x0C);
    s.Write("\xFE Calling back 555-1212");
    EXPECT_EQ(pipe.Take(), "");  // not ended yet
    s.Write("\r\n");
    EXPECT_EQ(pipe.Take(), "\u25A0 Calling back 555-1212\n");
    s.WriteAt(1, 25, "Time left: 10");
    s.Write("one\ntwo\r\n");
    EXPECT_EQ(pipe.Take(), "Time left: 10\none\ntwo\n");
    s.Write("unfinished");
  }
  EXPECT_EQ(pipe.Take(), "unfinished\n");  // ended at the close
}

// A text shown in a batch goes out in one redraw at its end: one cursor
// move and the glyphs in a row, not a redraw a character.
TEST(TerminalScreenTest, ABatchIsDrawnOnceAtItsEnd) {
  PipeOutput pipe;
  TerminalScreen s(pipe.WriteEnd(), true);
  s.Flush();
  (void)pipe.Take();
  {
    ScreenBatch outer(s);
    {
      ScreenBatch inner(s);
      for (char c : std::string("Hello")) s.Write(std::string(1, c));
    }
    s.WriteAt(1, 2, "World");
    EXPECT_EQ(pipe.Take(), "");  // the outer batch is still open
  }
  const std::string out = pipe.Take();
  EXPECT_NE(out.find("Hello"), std::string::npos) << out;
  EXPECT_NE(out.find("World"), std::string::npos) << out;
  s.Write("!");
  EXPECT_NE(pipe.Take().find('!'), std::string::npos);  // unbatched: at once
}

// Until the door knows whether its caller is on this terminal, nothing goes
// out; then all of it, or (the caller's line) nothing ever.
TEST(TerminalScreenTest, HeldOutputIsShownOnReleaseAndNeverAfterADrop) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    PipeOutput released;
    {
      TerminalScreen s(released.WriteEnd(), terminal);
      s.Hold();
      s.WriteLine("VTVR banner");
      s.Write("half");
      EXPECT_EQ(released.Take(), "");
      s.Release();
      s.WriteLine(" a line");
      const std::string out = released.Take();
      EXPECT_NE(out.find("VTVR banner"), std::string::npos) << out;
      EXPECT_NE(out.find(terminal ? "line" : "half a line\n"), std::string::npos) << out;
    }
    PipeOutput dropped;
    {
      TerminalScreen s(dropped.WriteEnd(), terminal);
      s.Hold();
      s.WriteLine("held");
      s.Drop();
      s.WriteLine("after");
      s.Release();
      s.Flush();
      s.Restore();
    }
    EXPECT_EQ(dropped.Take(), "");
  }
  // A run that ends while holding shows what it held.
  PipeOutput atExit;
  {
    TerminalScreen s(atExit.WriteEnd(), false);
    s.Hold();
    s.WriteLine("Usage");
  }
  EXPECT_EQ(atExit.Take(), "Usage\n");
}

TEST(TerminalScreenTest, OnATerminalOnlyChangedCellsAreRedrawn) {
  PipeOutput pipe;
  TerminalScreen s(pipe.WriteEnd(), true);
  s.SetAttr(0x1E);  // yellow (bright brown) on blue
  s.Write("Hi");
  const std::string first = pipe.Take();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;93;44mHi"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 6), "\x1b[1;3H");  // the cursor

  s.GotoXY(1, 1);
  s.Write("H");  // the same as shown: only the cursor moves
  EXPECT_EQ(pipe.Take(), "\x1b[1;1H\x1b[1;2H");
  s.Flush();
  EXPECT_EQ(pipe.Take(), "");

  s.SetAttr(0x0F);
  s.WriteAt(80, 25, "\xCD");
  const std::string second = pipe.Take();
  EXPECT_EQ(second, "\x1b[25;80H\x1b[0;37;40m\u2550\x1b[1;2H");  // WriteAt keeps the attribute
}

TEST(TerminalScreenTest, AttributesMapOntoAnsiColours) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x01, "\x1b[0;34;40m"}, {0x04, "\x1b[0;31;40m"},
      {0x0E, "\x1b[0;93;40m"}, {0x30, "\x1b[0;30;46m"}, {0xCF, "\x1b[0;97;41;5m"},
  };
  for (const Case& c : cases) EXPECT_EQ(SgrForAttr(c.attr), c.sgr) << static_cast<int>(c.attr);
}

}  // namespace
}  // namespace vtvr
