// The list scan that passes whole lines of the reader's buffer in bulk
// (FirstMatchingLine with NumberLineFilter), on any file, any numbers and
// buffers of any size. Properties: the scan gives what taking every line
// through the reader's line path and the matcher gives (match or not, the
// line handed back, where the reader stands, the error); the bytes the
// filter passes are whole lines before any Ctrl-Z, none of which matches a
// number (a line passed that matches would let a blocked number through).
#include "fuzz_support.h"
#include "platform/buffered_reader.h"
#include "rules/list_scan.h"
#include "support/list_scans.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every line of the text up to a Ctrl-Z, split as the reader does (CR LF,
// LF or CR), whole: the caller cuts.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x1A') break;
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const std::size_t bufferSize = in.ConsumeIntegralInRange<std::size_t>(1, 300);
  const std::size_t cut = in.ConsumeBool() ? BufferedReader::kMaxLine : in.ConsumeIntegralInRange<std::size_t>(0, 20);
  std::vector<std::string> numbers(in.ConsumeIntegralInRange<std::size_t>(1, 4));
  for (std::string& n : numbers) n = TakeField(in, 14);
  const std::string content = in.ConsumeRemainingBytesAsString();

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile("VTVR.BAD", content);

  const test::ScanOutcome want = test::ScanLineByLine(t.fs, "VTVR.BAD", bufferSize, numbers, cut);
  const test::ScanOutcome got = test::ScanInBulk(t.fs, "VTVR.BAD", bufferSize, numbers, cut);
  FUZZ_CHECK(got == want);

  // The filter on the whole text as one buffer.
  const NumberLineFilter filter(numbers);
  const std::size_t passed = filter.Pass(content);
  FUZZ_CHECK(passed <= content.size());
  const std::string_view head(content.data(), passed);
  FUZZ_CHECK(head.find('\x1A') == std::string_view::npos);
  if (passed > 0) {
    const char last = content[passed - 1];
    FUZZ_CHECK(last == '\n' || (last == '\r' && passed < content.size() && content[passed] != '\n'));
  }
  for (const std::string& line : Lines(head)) {
    FUZZ_CHECK(!MatchesAny(std::string_view(line).substr(0, BufferedReader::kMaxLine), numbers));
  }
  return 0;
}
