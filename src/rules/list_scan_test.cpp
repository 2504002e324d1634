#include "rules/list_scan.h"

#include "platform/buffered_reader.h"
#include "support/fakes.h"
#include "support/list_scans.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace vtvr {
namespace {

using test::ScanInBulk;
using test::ScanLineByLine;
using Outcome = test::ScanOutcome;

std::string Describe(const Outcome& o) {
  return (o.matched ? "match \"" + o.line + "\"" : std::string("no match")) + " at " + std::to_string(o.offset) +
         " error " + std::to_string(o.error);
}

// Lines made to sit on every edge the filter has: numbers and near misses
// at every position, "?" and "*" early and late, short and empty lines,
// every line end, a Ctrl-Z now and then, lines past 16, 255 and 4096 bytes.
std::string RandomLine(std::mt19937& rng, const std::vector<std::string>& numbers) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string& number = numbers[pick(numbers.size())];
  std::string line;
  switch (pick(8)) {
    case 0: line = number; break;
    case 1: line = number.substr(0, pick(number.size() + 1)); break;  // shorter
    case 2: line = number + " blocked ; remark"; break;
    case 3: line = std::string(pick(300), 'x'); break;
    case 4: line = std::string(pick(10) == 0 ? 4096 + pick(40) : 16 + pick(40), '9'); break;
    default: line = number + std::string(pick(20), ' '); break;
  }
  // Changes at a position: a wildcard, another digit, a line end or Ctrl-Z
  // inside the first 16 bytes.
  for (std::size_t k = pick(3); k > 0 && !line.empty(); --k) {
    const char kinds[] = {'?', '*', '0', '9', '-', ' ', '\r', '\n', '\x1A'};
    const std::size_t at = pick(line.size() < 16 ? line.size() : 16);
    const char c = kinds[pick(pick(50) == 0 ? sizeof kinds : sizeof kinds - 3)];
    line[at] = c;
  }
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\n", "\n\r"};
  return line + kEnds[pick(5)];
}

TEST(ListScanTest, TheSameAnswerAsLineByLineOnGeneratedLists) {
  // The judged numbers as JudgedNumbers gives them, and odd ones: short,
  // with blanks (a short line reads as blanks), with wildcards of their
  // own, empty.
  const std::vector<std::vector<std::string>> numberSets = {
      {"300-199-5678", "199-5678"},
      {"300-199-5678", "200-234-5678", "234-5678", "300-200-0001"},
      {"300-199-5678"},
      {"30"},
      {"300 199 5678", "1-300-199-5678"},
      {"3?0-1*"},
      {"300-199-567 ", "30 "},
      {" "},
      {""},
  };
  std::mt19937 rng(20260101);
  TestEnv t;
  for (const std::vector<std::string>& numbers : numberSets) {
    for (int round = 0; round < 60; ++round) {
      // Mostly lines that miss, so that a match comes late or not at all.
      const std::vector<std::string> misses = {"400-199-5678", "300-199-5679", "300-299-5678", "301-199", "3001995678"};
      std::string content;
      const std::size_t lines = rng() % 400;
      for (std::size_t i = 0; i < lines; ++i) content += RandomLine(rng, rng() % 40 == 0 ? numbers : misses);
      if (rng() % 4 == 0 && !content.empty()) content.pop_back();  // no end after the last line
      t.WriteFile("VTVR.BAD", content);
      for (std::size_t bufferSize : {16u, 17u, 31u, 64u, 255u, 4096u}) {
        for (std::size_t cut : {255u, 12u}) {
          const Outcome want = ScanLineByLine(t.fs, "VTVR.BAD", bufferSize, numbers, cut);
          const Outcome got = ScanInBulk(t.fs, "VTVR.BAD", bufferSize, numbers, cut);
          ASSERT_EQ(got, want) << "numbers " << numbers.front() << ", buffer " << bufferSize << ", cut " << cut
                               << ", round " << round << ": " << Describe(got) << " instead of " << Describe(want);
        }
      }
    }
  }
}

TEST(ListScanTest, MatchesAtTheEdgesOfAFill) {
  // A filler line of 14 bytes with its CR LF, so that the number's line
  // starts at every offset of a 4096-byte fill, in every form.
  const std::string number = "300-199-5678";
  const std::vector<std::string> forms = {number, "300-199-567?", "300-*", "*", "\?\?\?-\?\?\?-\?\?\?\?", number + " x"};
  for (const std::string& form : forms) {
    for (std::size_t before : {0u, 1u, 4080u, 4081u, 4082u, 4083u, 4094u, 4095u, 4096u, 4097u}) {
      std::string content(before, '\n');  // empty lines
      content += form;
      for (const char* end : {"", "\r", "\n", "\r\n"}) {
        TestEnv t;
        // Without an end the line is the file's last.
        t.WriteFile("VTVR.BAD", content + end + (*end != 0 ? "400-199-5678\r\n" : ""));
        const Outcome got = ScanInBulk(t.fs, "VTVR.BAD", 4096, {number}, 255);
        EXPECT_TRUE(got.matched) << form << " after " << before << " empty lines, end " << end;
        EXPECT_EQ(got.line, form);
      }
    }
  }
}

// Long lines that match by their first 12 characters, and lines with a NUL
// byte or a lone CR, after fillers that put them across a fill's end: the
// line-by-line answer in every case.
TEST(ListScanTest, LongAndOddLinesAcrossTheFillGiveTheLineByLineAnswer) {
  const std::vector<std::string> numbers = {"300-199-5678", "199-5678"};
  std::vector<std::string> lines;
  for (std::size_t length : {255u, 256u, 4095u, 4096u, 4097u}) {
    lines.push_back("300-199-5678" + std::string(length - 12, 'x'));
    lines.push_back("300-199-5679" + std::string(length - 12, 'x'));  // a miss as long
  }
  lines.push_back(std::string("300-199-56\0" "8", 12));
  lines.push_back(std::string("300\0" "199-5678", 12));
  lines.push_back("199-5678");
  lines.push_back("199-567");       // shorter: a blank where the number has "8"
  lines.push_back("300-199-5678");  // the file's last line, no line end
  for (const char* end : {"\r", "\n", "\r\n"}) {
    for (std::size_t filler : {0u, 1u, 4081u, 4082u, 4083u, 4095u}) {
      for (std::size_t at = 0; at < lines.size(); ++at) {
        // A miss first, then the line, then the rest of the lines after it.
        std::string content(filler, '\n');
        content += "400-199-5678";
        content += end;
        content += lines[at];
        if (at + 1 < lines.size()) content += end;
        TestEnv t;
        t.WriteFile("VTVR.BAD", content);
        for (std::size_t bufferSize : {16u, 4096u}) {
          const Outcome want = ScanLineByLine(t.fs, "VTVR.BAD", bufferSize, numbers, 255);
          const Outcome got = ScanInBulk(t.fs, "VTVR.BAD", bufferSize, numbers, 255);
          ASSERT_EQ(got, want) << "line " << at << " after " << filler << " empty lines, buffer " << bufferSize
                               << ": " << Describe(got) << " instead of " << Describe(want);
        }
      }
    }
  }
}

// Also where the Ctrl-Z and a line end are the last bytes of a fill.
TEST(ListScanTest, LinesAfterACtrlZAreNotRead) {
  const std::string misses(4000, '\n');
  const std::vector<std::string> contents = {"400-199-5678\r\n\x1A" "300-199-5678\r\n",
                                             misses + "\x1A\r\n300-199-5678\r\n",
                                             "400-199-5678 remark\x1A\r\n300-199-5678\r\n",
                                             std::string(4094, 'x') + "\x1A\n300-199-5678\r\n"};
  for (const std::string& content : contents) {
    TestEnv t;
    t.WriteFile("VTVR.BAD", content);
    EXPECT_FALSE(ScanInBulk(t.fs, "VTVR.BAD", 4096, {"300-199-5678"}, 255).matched);
  }
}

// The filter does pass the lines no number matches: in bulk up to the
// line it cannot judge, the one that does match stops it.
TEST(ListScanTest, TheFilterPassesWholeLinesUpToOneThatMayMatch) {
  const NumberLineFilter filter({"300-199-5678", "199-5678"});
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "300-200-" + std::to_string(1000 + i) + "\r\n";
  EXPECT_EQ(filter.Pass(lines + "300-199-5678\r\n400-100-1000\r\n"), lines.size());
  EXPECT_EQ(filter.Pass(lines + "300-199-5678\r\n"), lines.size());
  // No line to stop at: the last line, shorter than the 16 bytes a line is
  // judged by, is left to the line path.
  EXPECT_EQ(filter.Pass(lines), lines.size() - 14);
  EXPECT_EQ(filter.Pass(lines.substr(0, lines.size() - 1)), lines.size() - 14);
  EXPECT_EQ(filter.Pass(""), 0u);
}

TEST(ListScanTest, AReadErrorEndsTheScanAndIsKept) {
  TestEnv t;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "400-199-5678\r\n";
  t.WriteFile("VTVR.BAD", content + "300-199-5678\r\n");
  t.fs.Inject(FaultFileSystem::Op::kRead, "VTVR.BAD", 2, EIO);
  const Outcome got = ScanInBulk(t.fs, "VTVR.BAD", 4096, {"300-199-5678"}, 255);
  EXPECT_FALSE(got.matched);
  EXPECT_EQ(got.error, EIO);
}

}  // namespace
}  // namespace vtvr
