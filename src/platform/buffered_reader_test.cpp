/*
 * Runs BufferedReader over small files written into a fake environment and checks lines, records,
 * offsets and status against literal or independently built expectations. Text cases go through
 * ReadAllLines, which reads the file once by copy and once by view. Cases are repeated with
 * several buffer sizes because line ends, records and errors behave differently when they fall on
 * the edge of a fill. Readers are built fresh for each size, since a reader only moves forward.
 */
#include "platform/buffered_reader.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// Every line, read by NextLine and, by a second reader, by NextLineView:
// both must give the same.
std::vector<std::string> ReadAllLines(FileSystem& fs, const std::string& name, std::size_t bufferSize) {
  BufferedReader reader(fs, name, bufferSize, 0);
  EXPECT_EQ(reader.Status(), BufferedReader::kOk);
  std::vector<std::string> lines;
  std::string line;
  while (reader.NextLine(line)) lines.push_back(line);
  // NextLine returns false both at the end and on a read error, so the error check below is what
  // proves the whole file was read.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Error(), 0);
  BufferedReader viewer(fs, name, bufferSize, 0);
  std::vector<std::string> viewed;
  std::string_view view;
  while (viewer.NextLineView(view)) viewed.emplace_back(view);
  EXPECT_EQ(viewed, lines) << "NextLineView, buffer " << bufferSize;
  return lines;
}

TEST(BufferedReaderTest, TextLinesWhateverTheBufferSize) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // The 45 characters beyond kMaxLine must be consumed and dropped, not handed out as a second
  // line, so "next" follows directly.
  const std::string longLine(300, 'x');
  const std::vector<Case> cases = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lf", "one\ntwo\n", {"one", "two"}},
      {"lone cr", "one\rtwo\r", {"one", "two"}},
      {"no final end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"ctrl-z ends the text", "one\r\ntwo\x1A" "three\r\n", {"one", "two"}},
      {"empty file", "", {}},
      {"long line cut to 255", longLine + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
  };
  // Size 1 puts CR and LF in separate fills, 3 ends a fill exactly after "one", and 4096 holds the
  // whole file, so NextLineView can return later lines straight from the buffer.
  for (std::size_t bufferSize : {1u, 3u, 4096u}) {
    for (const Case& c : cases) {
      TestEnv t;
      t.WriteFile("LIST.TXT", c.content);
      EXPECT_EQ(ReadAllLines(t.env().fs, "LIST.TXT", bufferSize), c.lines)
          << c.name << ", buffer " << bufferSize;
    }
  }
}

// Lines of every length up to 40 with every line end, so that ends fall at
// every place of a 16-byte step and of a fill; against a plain splitter.
TEST(BufferedReaderTest, LinesOfEveryLengthAndEndAcrossSteps) {
  // The order matters: a lone CR comes last, so the next line begins with a letter. Were an empty
  // line ending in LF to follow it, the two would read as one CR LF.
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::string content;
  std::vector<std::string> expected;
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const char* end : ends) {
      std::string line;
      // The starting letter shifts with the length, so a byte lost or gained at a line's edge
      // shows up as a mismatch.
      for (std::size_t i = 0; i < n; ++i) line += static_cast<char>('a' + (i + n) % 26);
      content += line + end;
      expected.push_back(line);
    }
  }
  // Fifteen bytes never fill a 16-byte step and take the byte loop, 16 make exactly one step, and
  // 17 leave one byte over.
  for (std::size_t bufferSize : {1u, 15u, 16u, 17u, 4096u}) {
    TestEnv t;
    // The literal is split because the "a" of "after" would otherwise be read as another hex digit
    // of the escape.
    t.WriteFile("LIST.TXT", content + "tail\x1A" "after\r\n");
    std::vector<std::string> want = expected;
    want.push_back("tail");
    EXPECT_EQ(ReadAllLines(t.env().fs, "LIST.TXT", bufferSize), want) << "buffer " << bufferSize;
  }
}

// A reader that starts further in, and says where each line ended: what a
// reader of the newest lines of a log needs.
TEST(BufferedReaderTest, StartsAtAnOffsetAndTellsWhereALineEnded) {
  TestEnv t;
  t.WriteFile("LOG.TXT", "first\r\nsecond\r\nthird");
  for (std::size_t bufferSize : {3u, 4096u}) {
    BufferedReader::Options options;
    options.from = 7;
    BufferedReader reader(t.env().fs, "LOG.TXT", bufferSize, 0, options);
    ASSERT_EQ(reader.Status(), BufferedReader::kOk);
    EXPECT_EQ(reader.Offset(), 7);
    std::string line;
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "second");
    EXPECT_TRUE(reader.LineEnded());
    // 7 + 6 for "second" + 2 for CR LF = 15; with the 3-byte buffer this is the fill starting at
    // 13 plus two bytes taken.
    EXPECT_EQ(reader.Offset(), 15);
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "third");
    EXPECT_FALSE(reader.LineEnded());  // still being written, perhaps
    EXPECT_EQ(reader.Offset(), 20);
  }
  // A file shorter than the offset (rewritten since) is read whole.
  BufferedReader::Options options;
  // Beyond the 20 bytes of the file, so the constructor does not seek and the offset stays 0.
  options.from = 100;
  BufferedReader reader(t.env().fs, "LOG.TXT", 64, 0, options);
  std::string line;
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "first");
}

TEST(BufferedReaderTest, FirstReadOfAnEmptyFileGivesAnEmptyLine) {
  // The exchange-file check reads once before it asks for the end.
  TestEnv t;
  t.WriteFile("EMPTY.TXT", "");
  BufferedReader reader(t.env().fs, "EMPTY.TXT", 128, 0);
  // Old content shows that NextLine clears its argument even when it returns false.
  std::string line = "stale";
  EXPECT_FALSE(reader.NextLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(BufferedReaderTest, RecordsAcrossFillsAndATrailingPartialRecord) {
  TestEnv t;
  std::string content;
  for (char c : std::string("ABCDE")) content += std::string(10, c);
  content += "tail";  // not a whole record
  t.WriteFile("RECS.DAT", content);

  // The size is rounded down to whole records: 25 becomes 20, so the last fill holds the E record
  // and the 4 stray bytes. With 10 the stray bytes arrive in a fill of their own, which AtEnd must
  // also reject.
  for (std::size_t bufferSize : {10u, 25u, 4096u}) {
    BufferedReader reader(t.env().fs, "RECS.DAT", bufferSize, 10);
    ASSERT_EQ(reader.Status(), BufferedReader::kOk);
    EXPECT_EQ(reader.FileSize(), 54);
    std::string seen;
    while (const std::uint8_t* r = reader.NextRecord()) {
      std::string rec(reinterpret_cast<const char*>(r), 10);
      EXPECT_EQ(rec, std::string(10, rec[0]));
      seen += rec[0];
    }
    EXPECT_EQ(seen, "ABCDE") << "buffer " << bufferSize;
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.NextRecord(), nullptr);
  }
}

TEST(BufferedReaderTest, ConstructionStatus) {
  TestEnv t;
  t.WriteFile("USERS.DAT", std::string(630, 'u'));
  struct Case {
    const char* name;
    const char* file;
    std::size_t bufferSize;
    std::size_t recordSize;
    // Compared with the requested buffer size, not the file size: 315 passes a limit of 4096,
    // while 5040 does not.
    std::size_t memoryLimit;
    int status;
  };
  const Case cases[] = {
      {"ok", "USERS.DAT", 5040, 315, static_cast<std::size_t>(-1), BufferedReader::kOk},
      {"missing file", "NOSUCH.DAT", 4096, 0, static_cast<std::size_t>(-1), BufferedReader::kFileNotFound},
      {"missing directory", "NODIR/X.DAT", 4096, 0, static_cast<std::size_t>(-1), BufferedReader::kFileNotFound},
      {"memory short", "USERS.DAT", 5040, 315, 4096, BufferedReader::kNotEnoughMemory},
      {"one record fits", "USERS.DAT", 315, 315, 4096, BufferedReader::kOk},
      {"buffer below a record", "USERS.DAT", 300, 315, static_cast<std::size_t>(-1), BufferedReader::kNotEnoughMemory},
      {"no buffer", "USERS.DAT", 0, 0, static_cast<std::size_t>(-1), BufferedReader::kNotEnoughMemory},
  };
  for (const Case& c : cases) {
    BufferedReader reader(t.env().fs, c.file, c.bufferSize, c.recordSize,
                          {OpenMode::kRead, c.memoryLimit});
    EXPECT_EQ(reader.Status(), c.status) << c.name;
    if (c.status != BufferedReader::kOk) {
      // The failed reader has no buffer, so both calls must answer from the status alone.
      EXPECT_EQ(reader.NextRecord(), nullptr) << c.name;
      EXPECT_TRUE(reader.AtEnd()) << c.name;
    }
  }
}

// A scan that judges lines in the buffer sees the unread bytes of the
// current fill, passes whole lines, and reads on from there.
TEST(BufferedReaderTest, BufferedBytesAndPassingWholeLines) {
  TestEnv t;
  t.WriteFile("LIST.TXT", "one\r\ntwo\r\nthree\r\nfour");
  // Eight bytes split the file into "one\r\ntwo", "\r\nthree\r" and "\nfour".
  BufferedReader reader(t.env().fs, "LIST.TXT", 8, 0);
  EXPECT_EQ(reader.Buffered(), "one\r\ntwo");
  reader.Pass(5);
  std::string line;
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "two");  // across the fill
  EXPECT_EQ(reader.Buffered(), "three\r");
  reader.Pass(100);  // no further than the fill
  EXPECT_EQ(reader.Offset(), 16);
  EXPECT_EQ(reader.Buffered(), "\nfour");
  // Pass does not pair a CR with an LF in the next fill, so the LF is passed by hand; otherwise
  // NextLine would give an empty line first.
  reader.Pass(1);
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "four");
  EXPECT_EQ(reader.Buffered(), "");  // the end

  BufferedReader records(t.env().fs, "LIST.TXT", 8, 4);
  EXPECT_EQ(records.Buffered(), "");
  t.fs.Inject(FaultFileSystem::Op::kRead, "LIST.TXT", 1, EIO);
  BufferedReader failing(t.env().fs, "LIST.TXT", 8, 0);
  // An error gives the same empty view as the end of the file; only Error tells them apart.
  EXPECT_EQ(failing.Buffered(), "");
  EXPECT_EQ(failing.Error(), EIO);
}

TEST(BufferedReaderTest, ReadErrorEndsTheReaderAndIsKept) {
  TestEnv t;
  t.WriteFile("LIST.TXT", "one\r\ntwo\r\nthree\r\n");
  t.fs.Inject(FaultFileSystem::Op::kRead, "LIST.TXT", 2, EIO);
  // Five bytes hold exactly "one\r\n", so the first line is complete before the failing read is
  // needed.
  BufferedReader reader(t.env().fs, "LIST.TXT", 5, 0);
  std::string line;
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "one");
  while (reader.NextLine(line)) {
  }
  EXPECT_EQ(reader.Error(), EIO);
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace vtvr
