#pragma once
// The parser of the ANSI sequences in text for the caller: bytes in, actions out.
// It knows sequences and parameters, not the screen, so each side is tested alone.
//
// Text bytes come out as AnsiPrint, a complete ESC [ ... final sequence as
// AnsiDispatch, a sequence abandoned on the way (ESC and anything but "[",
// two ";" in a row, a sixth parameter) as AnsiLiteral with the bytes read so
// far. Any byte other than a digit, ";", "=" or "?" ends a sequence as its
// final, control bytes included. The state persists between calls, so a
// sequence may arrive in pieces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vtvr {

enum class AnsiParserState : std::uint8_t {
  Text,       // normal text
  Escape,     // after ESC
  Bracket,    // after ESC [
  Separator,  // after ";"
  Number,     // inside a number
};

// The first bytes of a sequence, kept to be written literally if it turns out
// not to be one; bytes beyond the capacity are not kept.
class AnsiKeptBytes {
 public:
  static constexpr std::size_t kCapacity = 10;

  void Add(std::uint8_t ch) {
    if (size_ < kCapacity) bytes_[size_++] = static_cast<char>(ch);
  }
  void Clear() { size_ = 0; }
  std::string_view View() const { return {bytes_.data(), size_}; }
  bool operator==(const AnsiKeptBytes& other) const { return View() == other.View(); }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// One text byte (control bytes included) outside a sequence.
struct AnsiPrint {
  AnsiPrint() = default;
  explicit AnsiPrint(std::uint8_t byte) : ch(byte) {}

  std::uint8_t ch = 0;
  bool operator==(const AnsiPrint&) const = default;
};

// A sequence abandoned before its final byte: what was kept of it.
struct AnsiLiteral {
  AnsiLiteral() = default;
  explicit AnsiLiteral(const AnsiKeptBytes& bytes) : kept(bytes) {}

  AnsiKeptBytes kept;
  bool operator==(const AnsiLiteral&) const = default;
};

// ESC [ p1 ; ... ; pn final. Parameters past `count` and empty ones read as
// 1 and are marked missing; each keeps at most five digits.
struct AnsiDispatch {
  static constexpr int kMaxParams = 5;

  std::uint8_t final = 0;
  int count = 1;  // 1 to kMaxParams
  std::array<int, kMaxParams> param{};
  std::array<bool, kMaxParams> missing{};
  AnsiKeptBytes kept;  // for a final that means nothing: written literally
  bool operator==(const AnsiDispatch&) const = default;
};

using AnsiAction = std::variant<AnsiPrint, AnsiLiteral, AnsiDispatch>;
using AnsiActions = std::vector<AnsiAction>;

class AnsiParser {
 public:
  static constexpr std::size_t kMaxParamDigits = 5;

  static constexpr std::uint8_t kEsc = 27;

  // Reads one byte; appends what it completes (at most one action).
  void Input(std::uint8_t ch, AnsiActions& actions) {
    if (state_ == AnsiParserState::Text && ch != kEsc) {
      actions.emplace_back(std::in_place_type<AnsiPrint>, ch);  // plain text, the common case
    } else {
      InputSequence(ch, actions);
    }
  }
  // Back to text: the open sequence, its kept bytes and parameters dropped.
  void Reset();
  AnsiParserState State() const { return state_; }

 private:
  void InputSequence(std::uint8_t ch, AnsiActions& actions);
  void Finish(std::uint8_t final, AnsiActions& actions);
  void Abandon(AnsiActions& actions);

  AnsiParserState state_ = AnsiParserState::Text;
  AnsiKeptBytes kept_;
  std::array<std::array<char, kMaxParamDigits>, AnsiDispatch::kMaxParams> digits_{};
  std::array<std::size_t, AnsiDispatch::kMaxParams> digitCount_{};
  int paramCount_ = 1;
};

}  // namespace vtvr
