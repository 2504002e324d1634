/*
 * Tests SharedTextFile by writing raw bytes through a TestEnv, running the object on that
 * environment's file system, and comparing the resulting bytes or lines. Calls report success as 0
 * and failure as an errno value. Written text may wait in a buffer, so the tests close the file
 * before reading it back, and an error can surface later than the call that caused it. A Ctrl-Z
 * (0x1A) counts as the end of the text both when appending and when reading.
 */
#include "shared/shared_text_file.h"

#include "platform/files.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace vtvr {
namespace {

struct AppendCase {
  const char* label;
  std::optional<std::string> before;  // nullopt: no file
  std::string after;                  // after appending "new\r\n"
  bool wasEmpty;
};

// Append overwrites from the Ctrl-Z and does not cut the file. With "xy", Ctrl-Z and seven z after
// the block, the five bytes of "new\r\n" replace the Ctrl-Z and four z, so "zzz" remains.
TEST(SharedTextFileTest, AppendStartsBehindTheLastTextByte) {
  const std::string block(128, 'a');
  const std::vector<AppendCase> cases = {
      {"missing file", std::nullopt, "new\r\n", true},
      {"empty file", std::string(), "new\r\n", true},
      {"exactly 128 bytes", block, block + "new\r\n", false},
      {"ends with Ctrl-Z", "old\r\n\x1A", "old\r\nnew\r\n", false},
      {"Ctrl-Z in the last block, text after it", block + "xy\x1Azzzzzzz",
       block + "xynew\r\nzzz", false},
      {"first Ctrl-Z of the last block wins", "ab\x1A\x1A\x1A", "abnew\r\n", false},
      {"Ctrl-Z only in an earlier block", "\x1A" + block + "b", "\x1A" + block + "bnew\r\n",
       false},
      {"129 bytes ending in Ctrl-Z", block + "\x1A", block + "new\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestEnv t;
    // A nullopt case leaves the file absent, so Append has to create it.
    if (c.before) t.WriteFile("LOG.TXT", *c.before);
    SharedTextFile f(t.env().fs, "LOG.TXT");
    ASSERT_EQ(f.Append(), 0);
    EXPECT_EQ(f.WasEmpty(), c.wasEmpty);
    ASSERT_EQ(f.WriteLine("new"), 0);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(t.ReadFile("LOG.TXT"), c.after);
  }
}

TEST(SharedTextFileTest, ReadsLinesWithAnyLineEndUpToCtrlZ) {
  TestEnv t;
  // The CR LF pair of the second line straddles the 128-byte buffer edge.
  std::string first(127, 'x');
  // With 127 x before it, the first CR is at offset 127 and its LF at 128; treating them
  // separately would yield an extra empty line. These 200 bytes also exceed one buffer.
  std::string second(200, 'y');
  t.WriteFile("IN.TXT", first + "\r\n" + second + "\nlf only\rcr only\r\n\r\nlast\x1Ahidden\r\n");
  SharedTextFile f(t.env().fs, "IN.TXT");
  ASSERT_EQ(f.OpenRead(), 0);
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(line)) lines.push_back(line);
  // ReadLine returning false ends the loop, so this tells the end of the text from a failed read.
  EXPECT_EQ(f.ReadError(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{first, second, "lf only", "cr only", "", "last"}));
}

TEST(SharedTextFileTest, LastLineWithoutLineEndAndEmptyFile) {
  TestEnv t;
  t.WriteFile("A.TXT", "one\r\ntwo");
  t.WriteFile("B.TXT", "");
  SharedTextFile a(t.env().fs, "A.TXT"), b(t.env().fs, "B.TXT");
  ASSERT_EQ(a.OpenRead(), 0);
  ASSERT_EQ(b.OpenRead(), 0);
  std::string line;
  ASSERT_TRUE(a.ReadLine(line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(a.ReadLine(line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(a.ReadLine(line));
  // An empty file gives no line at all, not one empty line.
  EXPECT_FALSE(b.ReadLine(line));
}

TEST(SharedTextFileTest, OpenErrorsAndRewrite) {
  TestEnv t;
  SharedTextFile missing(t.env().fs, "NONE.TXT");
  EXPECT_EQ(missing.OpenRead(), ENOENT);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(t.FileExists("NONE.TXT"));

  t.WriteFile("OLD.TXT", "a long old text\r\n");
  SharedTextFile f(t.env().fs, "OLD.TXT");
  ASSERT_EQ(f.Rewrite(), 0);
  ASSERT_EQ(f.WriteLine("new"), 0);
  ASSERT_EQ(f.Close(), 0);
  // Unlike Append, Rewrite must drop the old tail: only 5 of the former 17 bytes' length remain.
  EXPECT_EQ(t.ReadFile("OLD.TXT"), "new\r\n");

  t.MakeDir("ADIR");
  SharedTextFile dir(t.env().fs, "ADIR");
  EXPECT_NE(dir.Append(), 0);
  EXPECT_FALSE(dir.IsOpen());
}

TEST(SharedTextFileTest, WriteErrorIsReportedAtTheFlush) {
  TestEnv t;
  t.fs.Inject(FaultFileSystem::Op::kWrite, "OUT.TXT", 1, ENOSPC);
  SharedTextFile f(t.env().fs, "OUT.TXT");
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.WriteLine("short"), 0);  // still in the buffer
  EXPECT_EQ(f.Close(), ENOSPC);

  // A text longer than the buffer reaches the file while being written.
  t.fs.Inject(FaultFileSystem::Op::kWrite, "OUT.TXT", 1, EIO);
  // Reuses the object after its Close failed, so that failure must not block a new open.
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.Write(std::string(300, 'z')), EIO);
}

TEST(SharedTextFileTest, LongNameIsCutTo64Characters) {
  TestEnv t;
  SharedTextFile f(t.env().fs, std::string(70, 'N'));
  EXPECT_EQ(f.name(), std::string(64, 'N'));
}

}  // namespace
}  // namespace vtvr
