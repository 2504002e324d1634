// The door's entry point. Everything happens inside the session flow; the
// exits that end the program arrive here as DoorExit.
#include "session/command_line.h"
#include "session/door_exit.h"
#include "session/help_text.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The session flow (banner to door close) runs here.
int RunDoor(const vtvr::CommandLine& /*cmd*/) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const char* value = std::getenv("VTVR");
    vtvr::CommandLine cmd = vtvr::CommandLine::Build(
        value ? std::optional<std::string>(value) : std::nullopt, args);
    if (vtvr::HelpRequested(cmd)) {
      for (std::string_view line : vtvr::kHelpLines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      }
      std::fflush(stdout);
      return 0;
    }
    return RunDoor(cmd);
  } catch (const vtvr::DoorExit& exit) {
    return exit.code;
  }
}
