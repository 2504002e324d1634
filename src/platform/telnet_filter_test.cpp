/*
 * Feeds byte strings to TelnetFilter and compares both outputs, the caller's data and the replies
 * for the socket. One test runs a table of whole inputs, the next cuts one input at each point and
 * then into single bytes, and the last checks the doubling of 0xFF. Each run takes a fresh filter,
 * as its state and the options already answered last between calls.
 */
#include "platform/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

// Builds the string byte by byte, so a 0 is kept where a plain literal would end at it. It takes
// ints because 255 in a list of signed chars would be a narrowing error.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

TEST(TelnetFilterTest, CommandsLeaveTheDataAndRequestsAreAnsweredOnce) {
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string reply;
  } cases[] = {
      {"plain bytes, 0xFF doubled", "ab" + B({IAC, IAC}) + "c", "ab\xff" "c", ""},
      {"NOP, GA, AYT vanish", "a" + B({IAC, 241, IAC, 249, IAC, 246}) + "b", "ab", ""},
      {"an unknown option is refused", B({IAC, DO, 31, IAC, WILL, 24}), "", B({IAC, WONT, 31, IAC, DONT, 24})},
      {"the session's own modes are agreed to", B({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, WILL, 0}), "",
       B({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, DO, 0})},
      {"the caller's echo is refused", B({IAC, WILL, 1}), "", B({IAC, DONT, 1})},
      {"asked again: no second answer", B({IAC, DO, 31, IAC, DO, 31, IAC, WILL, 24, IAC, WILL, 24}), "",
       B({IAC, WONT, 31, IAC, DONT, 24})},
      {"WONT and DONT need no answer", B({IAC, WONT, 1, IAC, DONT, 3, IAC, WONT, 31}), "", ""},
      // A terminal type reply carries letters: none of them is typing.
      {"a subnegotiation goes whole", "x" + B({IAC, SB, 24, 0}) + "XTERM" + B({IAC, SE}) + "y", "xy", ""},
      {"IAC IAC inside it too", B({IAC, SB, 31, 0, IAC, IAC, 0, 24, IAC, SE}) + "z", "z", ""},
      {"CR NUL passes (the console makes it one Enter)", B({'\r', 0}), B({'\r', 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter;
    std::string data, reply;
    filter.Receive(c.in, data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
  }
}

TEST(TelnetFilterTest, ACommandSplitOverReadsIsCompleted) {
  // 20 bytes, so 21 cuts. At 4 the option 31 arrives in the second call, after IAC DO in the
  // first; at 17 the pair IAC IAC is split and must still give one 0xFF.
  const std::string in = "ab" + B({IAC, DO, 31, IAC, SB, 24, 0}) + "VT100" + B({IAC, SE, IAC, IAC}) + "cd";
  // Every split point, one byte at a time included.
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    SCOPED_TRACE(cut);
    TelnetFilter filter;
    std::string data, reply;
    filter.Receive(std::string_view(in).substr(0, cut), data, reply);
    filter.Receive(std::string_view(in).substr(cut), data, reply);
    // The literal is in two parts because c and d are hex digits and would be read as part of the
    // \xff escape.
    EXPECT_EQ(data, "ab\xff" "cd");
    EXPECT_EQ(reply, B({IAC, WONT, 31}));
  }
  TelnetFilter filter;
  std::string data, reply;
  for (char c : in) filter.Receive(std::string_view(&c, 1), data, reply);
  EXPECT_EQ(data, "ab\xff" "cd");
}

TEST(TelnetFilterTest, EscapeDoublesEvery0xFF) {
  EXPECT_EQ(TelnetFilter::Escape(""), "");
  EXPECT_EQ(TelnetFilter::Escape("abc"), "abc");
  // Three of the four bytes are 0xFF, so seven come out.
  EXPECT_EQ(TelnetFilter::Escape(B({IAC, 'a', IAC, IAC})), B({IAC, IAC, 'a', IAC, IAC, IAC, IAC}));
}

}  // namespace
}  // namespace vtvr
