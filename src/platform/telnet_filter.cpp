#include "platform/telnet_filter.h"

namespace vtvr {

void TelnetFilter::Answer(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  std::uint8_t answer = 0;
  if (verb == kDo) {
    if (answeredDo_.test(option)) return;
    answeredDo_.set(option);
    const bool agree = option == kBinary || option == kEcho || option == kSuppressGoAhead;
    answer = agree ? kWill : kWont;
  } else if (verb == kWill) {
    if (answeredWill_.test(option)) return;
    answeredWill_.set(option);
    const bool agree = option == kBinary || option == kSuppressGoAhead;
    answer = agree ? kDo : kDont;
  } else {
    return;  // WONT, DONT: nothing to agree to or refuse
  }
  reply += static_cast<char>(kIac);
  reply += static_cast<char>(answer);
  reply += static_cast<char>(option);
}

void TelnetFilter::Receive(std::string_view in, std::string& data, std::string& reply) {
  for (char c : in) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (b == kIac) state_ = State::kCommand;
        else data += c;
        break;
      case State::kCommand:
        if (b == kIac) {
          data += c;  // IAC IAC: a 0xFF data byte
          state_ = State::kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, ...: nothing for the door
        }
        break;
      case State::kOption:
        Answer(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        // IAC SE ends it; IAC IAC is a data byte inside it; anything else is
        // a broken subnegotiation, given up on.
        state_ = b == kIac ? State::kSub : State::kData;
        break;
    }
  }
}

std::string TelnetFilter::Escape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    out += c;
    if (static_cast<std::uint8_t>(c) == kIac) out += c;
  }
  return out;
}

}  // namespace vtvr
