#pragma once
// Tones as the terminal's bell. A terminal cannot play a pitch or a length,
// so each Tone rings the bell once, on standard error and only when that is
// a terminal (never into a log or a pipe). Silence has nothing to stop.
#include "platform/speaker.h"

namespace vtvr {

class TerminalSpeaker : public Speaker {
 public:
  TerminalSpeaker();  // standard error, a terminal or not as isatty() says
  TerminalSpeaker(int fd, bool isTerminal) : fd_(fd), isTerminal_(isTerminal) {}

  void Tone(int hertz, int milliseconds) override;
  void Silence() override {}
  // No bell from now on (standard error is the caller's line).
  void Mute() { muted_ = true; }

 private:
  int fd_;
  bool isTerminal_;
  bool muted_ = false;
};

}  // namespace vtvr
