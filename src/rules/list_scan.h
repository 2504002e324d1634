#pragma once
// The search of a list file (VTVR.BAD, VTVR.OK, a list the sysop names) for
// the first line that matches one of the judged numbers as a number pattern
// (MatchNumberPattern, the line as the pattern).
//
// Most lines of a long list match none of the numbers, and which do is
// told by a line's first 12 characters. NumberLineFilter judges the lines
// of the reader's buffer in place, 16 bytes at a time, and the scan passes
// those that cannot match without taking them one by one; every other line
// (one that may match, one that crosses the buffer's end, one with a
// Ctrl-Z) goes through the reader's line path and the matcher as before, so
// the answer is the line-by-line one.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class BufferedReader;

// True when the line, as a pattern, matches one of the numbers.
bool MatchesAny(std::string_view pattern, const std::vector<std::string>& numbers);

class NumberLineFilter {
 public:
  explicit NumberLineFilter(const std::vector<std::string>& numbers);

  // How many of the first bytes of `bytes` are whole lines (line ends
  // included) that match none of the numbers. `bytes` begins at the start
  // of a line. The count ends at the first line that may match, that the
  // bytes do not hold to its 16th byte or its end, that a Ctrl-Z ends or
  // that ends in a CR as the last byte (an LF may follow in the next read).
  std::size_t Pass(std::string_view bytes) const;

 private:
  // The number's first 12 characters (fewer when shorter), how many, and
  // those of them that hold a blank (a line shorter than the
  // number reads as blanks there).
  struct Number {
    alignas(16) char chars[16] = {};
    unsigned length = 0;
    unsigned compared = 0;  // a bit each of those positions
    unsigned blanks = 0;
  };
  bool Passes(const unsigned char* line) const;

  std::vector<std::string> all_;
  std::vector<Number> numbers_;
};

// The scan: the first line of the reader's file (cut to `maxLineLength`)
// that matches one of the numbers, after `pattern` when given (a pattern
// taken from the line, such as the line without its remark). False at the
// end of the file or on a read error (the reader's Error tells).
bool FirstMatchingLine(BufferedReader& reader, const std::vector<std::string>& numbers,
                       std::size_t maxLineLength, std::string_view (*pattern)(std::string_view),
                       std::string& line);

}  // namespace vtvr
