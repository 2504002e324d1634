#pragma once
// Fixed-capacity CP437 text: a length and at most N bytes, like the
// length-prefixed strings of the door's files. Assignment and appending cut
// a longer text to the capacity, so no caller has to remember to.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

template <std::size_t N>
class Text {
  static_assert(N >= 1 && N <= 255, "length-prefixed texts hold at most 255 bytes");

 public:
  static constexpr std::size_t kCapacity = N;

  Text() = default;
  Text(std::string_view s) { assign(s); }                 // NOLINT: implicit by design
  Text(const char* s) { assign(std::string_view(s)); }    // NOLINT
  Text(const std::string& s) { assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  Text(const Text<M>& other) { assign(other.view()); }    // NOLINT

  Text& operator=(std::string_view s) { assign(s); return *this; }
  Text& operator=(const char* s) { assign(std::string_view(s)); return *this; }
  Text& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) { assign(other.view()); return *this; }

  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() < N ? s.size() : N);
    for (std::size_t i = 0; i < len_; ++i) buf_[i] = s[i];
  }
  Text& operator+=(std::string_view s) {
    std::size_t room = N - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    for (std::size_t i = 0; i < n; ++i) buf_[len_ + i] = s[i];
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  Text& operator+=(char c) { return *this += std::string_view(&c, 1); }

  std::string_view view() const { return std::string_view(buf_.data(), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  char operator[](std::size_t i) const { return buf_[i]; }
  void clear() { len_ = 0; }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const Text& a, const Text<M>& b) { return a.view() == b.view(); }

 private:
  std::array<char, N> buf_{};
  std::uint8_t len_ = 0;
};

// ASCII letters a..z as capitals; every other byte as it is (the command
// line and hot keys fold only these).
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpperCased(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// Equal when folding only a..z to capitals.
inline bool SameAsciiIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The text as it may stand in a log line, a list or the index: every
// control byte (below 32, 127) and 255 left out, so that nothing from a
// door file or a caller can end a line, move the cursor of whoever reads
// the file or hide text. The one filter for everything the door writes to
// its text files. A C1 control in its UTF-8 form (0xC2 and 0x80..0x9F, such
// as CSI or OSC) goes too, pair and all, since a sysop's UTF-8 terminal acts
// on it; 0x80..0x9F alone are CP437 letters and stay.
inline std::string WithoutControlBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || b == 255) continue;
    // Judged against what is kept, so that no pair is left over once a
    // control byte between its two halves, or a pair inside it, is gone.
    if (b >= 0x80 && b <= 0x9F && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
      out.pop_back();
      continue;
    }
    out += c;
  }
  return out;
}

// `s` without the blanks (spaces only) at either end.
inline std::string_view TrimSpaces(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// `s` without the blanks (spaces and tabs) at either end.
inline std::string_view TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The first `n` characters of `s`, all of it when it is shorter: a text cut
// to its capacity.
inline std::string_view Cut(std::string_view s, std::size_t n) { return s.substr(0, n); }

}  // namespace vtvr
