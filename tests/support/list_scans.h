#pragma once
// The list scan two ways, for the tests and the fuzz target that compare
// them: every line through the reader's line path and the matcher, one at a
// time (the scan as it was), and FirstMatchingLine, which passes lines in
// bulk in the reader's buffer.
#include "platform/buffered_reader.h"
#include "rules/list_scan.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr::test {

struct ScanOutcome {
  bool matched = false;
  std::string line;
  std::int64_t offset = 0;  // where the reader stood afterwards
  int error = 0;
  bool operator==(const ScanOutcome&) const = default;
};

inline ScanOutcome ScanLineByLine(FileSystem& fs, std::string_view file, std::size_t bufferSize,
                                  const std::vector<std::string>& numbers, std::size_t maxLineLength) {
  BufferedReader reader(fs, file, bufferSize, 0);
  ScanOutcome o;
  std::string_view view;
  while (!o.matched && reader.NextLineView(view)) {
    view = view.substr(0, maxLineLength);
    o.matched = MatchesAny(view, numbers);
    if (o.matched) o.line.assign(view);
  }
  o.offset = reader.Offset();
  o.error = reader.Error();
  return o;
}

inline ScanOutcome ScanInBulk(FileSystem& fs, std::string_view file, std::size_t bufferSize,
                              const std::vector<std::string>& numbers, std::size_t maxLineLength) {
  BufferedReader reader(fs, file, bufferSize, 0);
  ScanOutcome o;
  o.matched = FirstMatchingLine(reader, numbers, maxLineLength, nullptr, o.line);
  o.offset = reader.Offset();
  o.error = reader.Error();
  return o;
}

}  // namespace vtvr::test
