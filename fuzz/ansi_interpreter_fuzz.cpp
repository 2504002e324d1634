// The local ANSI interpreter on a memory screen, fed in pieces of any
// size. Properties: the cursor never leaves the window, the parser state
// stays one of its five, cursor reports are well formed, and the screen
// ends the same however the bytes were split.
#include "console/ansi_interpreter.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string>

namespace {

using vtvr::AnsiInterpreter;
using vtvr::MemoryScreen;

struct LocalSide {
  MemoryScreen screen;
  vtvr::FakeSpeaker speaker;
  vtvr::FakeSerialPort port;
  AnsiInterpreter ansi{screen, speaker};

  LocalSide(int left, int top, int right, int bottom) {
    screen.SetWindow(left, top, right, bottom);
    port.Open("fake", 2400);
    ansi.ReplyPort = &port;
  }

  void CheckInvariants() const {
    FUZZ_CHECK(screen.WhereX() >= 1 && screen.WhereX() <= screen.WindowWidth());
    FUZZ_CHECK(screen.WhereY() >= 1 && screen.WhereY() <= screen.WindowHeight());
    FUZZ_CHECK(static_cast<int>(ansi.State()) <= static_cast<int>(vtvr::AnsiParserState::Number));
  }
};

// ESC [ row ; col R, each within the screen.
void CheckReports(const std::string& out) {
  std::size_t i = 0;
  while (i < out.size()) {
    FUZZ_CHECK(out.compare(i, 2, "\x1b[") == 0);
    i += 2;
    int numbers[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const std::size_t start = i;
      while (i < out.size() && out[i] >= '0' && out[i] <= '9') numbers[k] = numbers[k] * 10 + (out[i++] - '0');
      FUZZ_CHECK(i > start);
      FUZZ_CHECK(i < out.size() && out[i] == (k == 0 ? ';' : 'R'));
      ++i;
    }
    FUZZ_CHECK(numbers[0] >= 1 && numbers[0] <= vtvr::LocalScreen::kRows);
    FUZZ_CHECK(numbers[1] >= 1 && numbers[1] <= vtvr::LocalScreen::kColumns);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  int left = 1, top = 1, right = LocalScreen::kColumns, bottom = LocalScreen::kRows;
  if (in.ConsumeBool()) {
    left = in.ConsumeIntegralInRange(1, LocalScreen::kColumns);
    right = in.ConsumeIntegralInRange(left, LocalScreen::kColumns);
    top = in.ConsumeIntegralInRange(1, LocalScreen::kRows);
    bottom = in.ConsumeIntegralInRange(top, LocalScreen::kRows);
  }
  const auto seed = in.ConsumeIntegral<std::uint32_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  LocalSide whole(left, top, right, bottom);
  whole.ansi.AnsiWriteText(text);
  whole.CheckInvariants();
  CheckReports(whole.port.TakeOutput());

  // The same bytes in pieces whose sizes come from the seed.
  LocalSide pieces(left, top, right, bottom);
  std::uint32_t s = seed;
  std::size_t i = 0;
  while (i < text.size()) {
    s = s * 1103515245u + 12345u;
    const std::size_t n = 1 + (s >> 16) % 16;
    const std::string_view part = std::string_view(text).substr(i, n);
    if (part.size() == 1) pieces.ansi.AnsiWriteChar(static_cast<std::uint8_t>(part[0]));
    else pieces.ansi.AnsiWriteText(part);
    pieces.CheckInvariants();
    i += part.size();
  }
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int col = 1; col <= LocalScreen::kColumns; ++col) {
      FUZZ_CHECK(whole.screen.CharAt(col, row) == pieces.screen.CharAt(col, row));
      FUZZ_CHECK(whole.screen.AttrAt(col, row) == pieces.screen.AttrAt(col, row));
    }
  }
  FUZZ_CHECK(whole.screen.WhereX() == pieces.screen.WhereX() && whole.screen.WhereY() == pieces.screen.WhereY());
  FUZZ_CHECK(whole.screen.Attr() == pieces.screen.Attr());
  return 0;
}
