#pragma once
// The telnet protocol on a caller's socket (RFC 854): commands are taken out
// of the received bytes and 0xFF is doubled on the way out, so that only the
// caller's typing reaches the door and every byte the door sends arrives as
// data.
//
// Option requests are answered once per option and side. The door agrees
// to the modes a BBS session already runs in, which describe what it does
// anyway: it echoes (DO ECHO), sends no go-ahead (DO/WILL SUPPRESS-GO-AHEAD)
// and sends and takes 8-bit bytes (DO/WILL BINARY); refusing those would
// undo what the BBS negotiated with the caller's terminal. Every other
// request is refused (DO -> WONT, WILL -> DONT). A request already
// answered, and every WONT and DONT, gets no answer, so that two sides can
// never answer each other in a loop.
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

class TelnetFilter {
 public:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                kSb = 250, kSe = 240;
  static constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;

  // Appends the data bytes of `in` to `data` and the answers to send back to
  // `reply`. A command split over two calls is completed by the second;
  // a subnegotiation (IAC SB ... IAC SE) is dropped whole.
  void Receive(std::string_view in, std::string& data, std::string& reply);

  // `data` with every 0xFF doubled.
  static std::string Escape(std::string_view data);

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  void Answer(std::uint8_t verb, std::uint8_t option, std::string& reply);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::bitset<256> answeredDo_;    // options whose DO was answered
  std::bitset<256> answeredWill_;  // options whose WILL was answered
};

}  // namespace vtvr
