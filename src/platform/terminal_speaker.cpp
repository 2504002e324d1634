#include "platform/terminal_speaker.h"

#include <unistd.h>

namespace vtvr {

TerminalSpeaker::TerminalSpeaker() : TerminalSpeaker(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1) {}

void TerminalSpeaker::Tone(int hertz, int /*milliseconds*/) {
  if (!isTerminal_ || muted_ || hertz <= 0) return;
  const char bell = '\a';
  // A bell that cannot be rung is no failure worth reporting.
  [[maybe_unused]] const ssize_t w = ::write(fd_, &bell, 1);
}

}  // namespace vtvr
