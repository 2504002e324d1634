#include "platform/memory_screen.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(MemoryScreenTest, TeletypeControlsAndAttributes) {
  MemoryScreen s;
  s.SetAttr(0x1E);
  s.Write("ab\bX\r");
  EXPECT_EQ(s.Row(1), "aX");
  EXPECT_EQ(s.WhereX(), 1);
  s.Write("\a\n");
  EXPECT_EQ(s.WhereY(), 2);
  EXPECT_EQ(s.AttrAt(1, 1), 0x1E);
  EXPECT_EQ(s.AttrAt(3, 1), MemoryScreen::kDefaultAttr);  // never written
  s.Write("\b\b");  // BS stops at the first column
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.CharAt(0, 1), 0);
  EXPECT_EQ(s.CharAt(81, 1), 0);
}

TEST(MemoryScreenTest, WrapAndScrollInsideTheWindow) {
  MemoryScreen s;
  s.Write("outside");
  s.SetWindow(11, 3, 20, 5);  // 10 wide, 3 high
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 1);
  EXPECT_EQ(s.WindowWidth(), 10);
  EXPECT_EQ(s.WindowHeight(), 3);
  s.SetAttr(0x4F);
  s.Write("0123456789AB");  // wraps after the 10th
  EXPECT_EQ(s.Row(3), std::string(10, ' ') + "0123456789");
  EXPECT_EQ(s.Row(4), std::string(10, ' ') + "AB");
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("\r\nthird\r\nfourth");  // the fourth line scrolls the window
  EXPECT_EQ(s.Row(3), std::string(10, ' ') + "AB");
  EXPECT_EQ(s.Row(4), std::string(10, ' ') + "third");
  EXPECT_EQ(s.Row(5), std::string(10, ' ') + "fourth");
  EXPECT_EQ(s.Row(1), "outside");  // outside the window untouched
  // The blank line scrolled in has the current attribute.
  EXPECT_EQ(s.AttrAt(20, 5), 0x4F);
  EXPECT_EQ(s.AttrAt(21, 5), MemoryScreen::kDefaultAttr);

  // Writing the last cell of the window wraps at once, scrolling.
  s.GotoXY(1, 3);
  s.Write("xxxxxxxxxx");
  EXPECT_EQ(s.WhereY(), 3);
  EXPECT_EQ(s.Row(4), std::string(10, ' ') + "xxxxxxxxxx");
}

TEST(MemoryScreenTest, PositionsClearsAndCells) {
  MemoryScreen s;
  s.SetWindow(5, 5, 14, 8);
  s.GotoXY(99, -3);
  EXPECT_EQ(s.WhereX(), 10);
  EXPECT_EQ(s.WhereY(), 1);
  s.SetWindow(30, 1, 10, 1);  // inverted: ignored
  EXPECT_EQ(s.WindowLeft(), 5);

  s.SetAttr(0x07);
  s.PutCell(2, 2, 0xFE);
  EXPECT_EQ(s.CharAt(6, 6), 0xFE);
  s.PutCell(11, 1, 'z');  // outside the window: nothing
  EXPECT_EQ(s.CharAt(15, 5), ' ');

  s.GotoXY(1, 2);
  s.Write("abcdefghij");
  s.GotoXY(4, 3);
  s.SetAttr(0x70);
  s.Write("q");
  s.GotoXY(4, 2);
  s.ClearToEol();
  EXPECT_EQ(s.Row(6), std::string(4, ' ') + "abc");
  EXPECT_EQ(s.AttrAt(14, 6), 0x70);
  EXPECT_EQ(s.AttrAt(15, 6), MemoryScreen::kDefaultAttr);

  // WriteAt: absolute, keeps attributes and cursor, clips at the edge.
  const int x = s.WhereX(), y = s.WhereY();
  s.WriteAt(78, 25, "STATUS");
  EXPECT_EQ(s.Row(25), std::string(77, ' ') + "STA");
  EXPECT_EQ(s.AttrAt(78, 25), MemoryScreen::kDefaultAttr);
  EXPECT_EQ(s.WhereX(), x);
  EXPECT_EQ(s.WhereY(), y);

  s.SetAttr(0x17);
  s.ClearWindow();
  EXPECT_EQ(s.Row(6), "");
  EXPECT_EQ(s.AttrAt(5, 5), 0x17);
  EXPECT_EQ(s.AttrAt(4, 5), MemoryScreen::kDefaultAttr);
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 1);
}

TEST(MemoryScreenTest, LinesFollowWhatWasWritten) {
  MemoryScreen s;
  s.Write("\xFE Dialing\r\n");
  s.Write("a");
  s.WriteAt(1, 25, "Status  ");
  s.WriteAt(1, 25, "Status");       // no change: no line
  s.WriteAt(1, 25, "        ");     // a clearing: no line
  s.Write("bc\b\r\nnext\nopen");
  s.Write(std::string(100, 'w') + "\r\n");  // wrapping does not split a line
  const std::vector<std::string> expected = {"\u25A0 Dialing", "Status", "ab", "next",
                                             "open" + std::string(100, 'w')};
  EXPECT_EQ(s.Lines(), expected);
  s.Write("partial");
  EXPECT_EQ(s.Lines().back(), "partial");
  EXPECT_EQ(s.Text().rfind("\u25A0 Dialing\nStatus\nab\n", 0), 0u);
  s.ClearLines();
  EXPECT_TRUE(s.Lines().empty());
}

}  // namespace
}  // namespace vtvr
