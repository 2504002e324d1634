#pragma once
// The Env of a real run: the host's clock, files, terminal, keyboard,
// bell, serial ports, random source and environment.
#include "platform/env.h"
#include "platform/hangup_signal.h"
#include "platform/local_terminal.h"
#include "platform/posix_child_processes.h"
#include "platform/posix_file_system.h"
#include "platform/posix_process_runner.h"
#include "platform/stdin_keyboard.h"
#include "platform/system_clock.h"
#include "platform/system_environment.h"
#include "platform/system_random.h"
#include "platform/terminal_screen.h"
#include "platform/terminal_speaker.h"
#include "platform/termios_serial_port.h"

namespace vtvr {

// The process's terminal: screen, keyboard and bell together.
class ProcessTerminal : public LocalTerminal {
 public:
  ProcessTerminal(TerminalScreen& screen, StdinKeyboard& keyboard, TerminalSpeaker& speaker)
      : screen_(screen), keyboard_(keyboard), speaker_(speaker) {}
  void Hold() override { screen_.Hold(); }
  void Release() override { screen_.Release(); }
  void Detach() override {
    screen_.Drop();
    keyboard_.Detach();
    speaker_.Mute();
  }
  bool Held() const override { return screen_.Holding(); }
  bool IsTerminal() const override { return screen_.IsTerminal() && keyboard_.IsTerminal(); }

 private:
  TerminalScreen& screen_;
  StdinKeyboard& keyboard_;
  TerminalSpeaker& speaker_;
};

class RealEnv {
 public:
  RealEnv();
  ~RealEnv();
  RealEnv(const RealEnv&) = delete;
  RealEnv& operator=(const RealEnv&) = delete;

  Env& env() { return env_; }
  // Gives the terminal back as found (keyboard mode, colours, cursor) and
  // ends an open output line. Safe to call more than once.
  void RestoreTerminal();

 private:
  SystemClock clock_;
  PosixFileSystem fs_;
  TerminalScreen screen_;
  StdinKeyboard keyboard_;
  TerminalSpeaker speaker_;
  TermiosSerialFactory serial_;
  SystemRandom random_;
  SystemEnvironment environment_;
  PosixProcessRunner processes_;
  ProcessTerminal terminal_{screen_, keyboard_, speaker_};
  ProcessHangupSignal hangup_;
  PosixChildProcesses children_;
  Env env_;
};

}  // namespace vtvr
