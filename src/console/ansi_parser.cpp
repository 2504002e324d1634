#include "console/ansi_parser.h"

namespace vtvr {

void AnsiParser::Reset() {
  state_ = AnsiParserState::Text;
  kept_.Clear();
  digitCount_.fill(0);
  paramCount_ = 1;
}

// ESC, or a byte after it.
void AnsiParser::InputSequence(std::uint8_t ch, AnsiActions& actions) {
  if (state_ == AnsiParserState::Text) {
    kept_.Clear();
    kept_.Add(ch);  // the sequence starts here
    state_ = AnsiParserState::Escape;
    return;
  }
  kept_.Add(ch);

  if (state_ == AnsiParserState::Escape) {
    if (ch == '[') {
      state_ = AnsiParserState::Bracket;
    } else {
      Abandon(actions);
    }
    return;
  }

  // Bracket, Separator, Number: inside the parameters.
  if (ch >= '0' && ch <= '9') {
    const auto index = static_cast<std::size_t>(paramCount_ - 1);
    std::size_t& count = digitCount_[index];
    if (count < kMaxParamDigits) digits_[index][count++] = static_cast<char>(ch);
    state_ = AnsiParserState::Number;
  } else if (ch == '=' || ch == '?') {
    // private-mode markers: ignored, the state stays
  } else if (ch == ';') {
    if (state_ == AnsiParserState::Separator || paramCount_ + 1 > AnsiDispatch::kMaxParams) {
      Abandon(actions);
    } else {
      state_ = AnsiParserState::Separator;
      ++paramCount_;
    }
  } else {
    Finish(ch, actions);
  }
}

// The parameters converted (empty: 1 and missing), then back to text.
void AnsiParser::Finish(std::uint8_t final, AnsiActions& actions) {
  auto& dispatch = std::get<AnsiDispatch>(actions.emplace_back(std::in_place_type<AnsiDispatch>));
  dispatch.final = final;
  dispatch.count = paramCount_;
  dispatch.kept = kept_;
  for (std::size_t i = 0; i < digits_.size(); ++i) {
    if (digitCount_[i] == 0) {
      dispatch.param[i] = 1;
      dispatch.missing[i] = true;
      continue;
    }
    int value = 0;  // at most five digits
    for (std::size_t k = 0; k < digitCount_[i]; ++k) value = value * 10 + (digits_[i][k] - '0');
    dispatch.param[i] = value;
  }
  Reset();
}

void AnsiParser::Abandon(AnsiActions& actions) {
  actions.emplace_back(std::in_place_type<AnsiLiteral>, kept_);
  Reset();
}

}  // namespace vtvr
