#pragma once
// Everything the door reaches the operating system through. The real Env
// talks to Linux; tests build one from fakes (tests/support/fakes.h).
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hangup_signal.h"
#include "platform/keyboard.h"
#include "platform/local_terminal.h"
#include "platform/process_runner.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"

#include <optional>
#include <string>
#include <string_view>

namespace vtvr {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(std::string_view name) = 0;
};

struct Env {
  Clock& clock;
  FileSystem& fs;
  LocalScreen& screen;
  LocalKeyboard& keyboard;
  Speaker& speaker;
  SerialPortFactory& serial;
  RandomSource& random;
  Environment& environment;
  // Other programs (a host's user tool). None: nothing can be started, and
  // a command reports that it could not start.
  ProcessRunner* processes = nullptr;
  // The process's terminal as a whole (held output, detaching it for a
  // caller on standard I/O). None: nothing to hold or detach.
  LocalTerminal* terminal = nullptr;
  // SIGHUP, SIGTERM and SIGINT. None: no such signal ever comes.
  HangupSignal* hangup = nullptr;
  // Programs kept running beside the door (the voice call's user agent).
  // None: no voice call-back can be made.
  ChildProcesses* children = nullptr;
};

}  // namespace vtvr
