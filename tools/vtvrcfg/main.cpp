// vtvrcfg: shows and changes VTVR.DAT from the command line, and manages
// the validations of the node directory it runs in (list, revoke, reset,
// block, unblock); init also writes the sample VTVR.INI, which the build
// puts into the program.
#include "config/config_tool.h"
#include "platform/memory_screen.h"
#include "platform/posix_child_processes.h"
#include "platform/posix_file_system.h"
#include "platform/stdin_keyboard.h"
#include "platform/system_clock.h"
#include "platform/system_environment.h"
#include "platform/system_random.h"
#include "platform/terminal_speaker.h"
#include "platform/termios_serial_port.h"
#include "rules/validation_admin.h"
#include "sample_ini.h"
#include "voice_check.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// The door's local lines (a file error, "File locked, retrying...") on
// standard error: the tool has no screen of its own to draw.
class ErrorStreamScreen : public vtvr::MemoryScreen {
 public:
  void Write(std::string_view text) override {
    MemoryScreen::Write(text);
    for (char c : text) {
      if (c != '\r') std::cerr << c;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vtvr::PosixFileSystem fs;
  vtvr::SystemClock clock;
  if (!args.empty() && vtvr::IsValidationAdminCommand(args[0])) {
    // Nothing of the terminal is taken over: no raw keyboard, no bell.
    ErrorStreamScreen screen;
    vtvr::StdinKeyboard keyboard(STDIN_FILENO, false);
    vtvr::TerminalSpeaker speaker(STDERR_FILENO, false);
    vtvr::TermiosSerialFactory serial;
    vtvr::SystemRandom random;
    vtvr::SystemEnvironment environment;
    vtvr::Env env{clock, fs, screen, keyboard, speaker, serial, random, environment};
    return vtvr::RunValidationAdmin(env, args, vtvr::LoginName(), std::cout, std::cerr);
  }
  vtvr::PosixChildProcesses children;
  if (int rc = vtvr::RunVoiceCommand(args, fs, children, std::cout, std::cerr); rc >= 0) return rc;
  return vtvr::RunConfigTool(args, fs, clock, std::cout, std::cerr, vtvr::SampleIniText());
}
