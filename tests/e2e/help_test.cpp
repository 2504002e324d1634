// The help text of the real binary: options -? and /?, or a VTVR value that
// begins with "?", print it and exit with code 0.
#include "session/help_text.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The code stays -1 when the command could not be started or did not exit normally, so it can't
// pass for the 0 the tests expect.
struct DoorRun {
  std::string out;
  int code = -1;
};

// The shell runs prefix, quoted binary path and args as one line, so prefix may be an env call or
// a "cd ... &&". Input is /dev/null, so a door that reads its standard input meets end of file
// instead of waiting for keys.
DoorRun RunDoor(const std::string& prefix, const std::string& args) {
  std::string command = prefix + " '" VTVR_BINARY "' " + args + " </dev/null 2>/dev/null";
  DoorRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  // Carriage returns go, so the expected texts can be written with "\n" alone.
  std::string plain;
  for (char c : run.out)
    if (c != '\r') plain += c;
  run.out = plain;
  return run;
}

// Spelled out here and not taken from help_text.h: a change of the door's short help must be made
// in this text too.
const char* const kHelp =
    " VTVR Command Line Parameters: ('/' may be used instead of '-')\n"
    "\n"
    "    -B Force baud rate [110..115200]\n"
    "    -D Door file path  [and name.]\n"
    "    -DEBUG mode, for testing purposes\n"
    "    -I Alternate name of INI file to be used\n"
    "    -NODE (use only as directed)\n"
    "    -NOEMS don't use EMS for overlay\n"
    "    -NOXMS don't use XMS for overlay\n"
    "    -P Force comm port [1..4]\n"
    "    -X Allow auto detection (DesqView, 4Dos, Share, Fossil)\n"
    "\n";

TEST(HelpE2eTest, PrintsHelpAndExitsZero) {
  // env -u drops a VTVR value inherited from the tester's shell, which could add options of its
  // own.
  const std::pair<const char*, const char*> cases[] = {
      {"env -u VTVR", "-?"},
      {"env -u VTVR", "-X /?"},
      {"env VTVR='?'", ""},
  };
  for (const auto& [prefix, args] : cases) {
    DoorRun run = RunDoor(prefix, args);
    EXPECT_EQ(run.code, 0) << prefix << " " << args;
    EXPECT_EQ(run.out, kHelp) << prefix << " " << args;
  }
}

// --help and --version answer and exit 0 in a directory without VTVR.DAT
// (where any other start runs the setup editor) and leave it as it was.
TEST(HelpE2eTest, LongOptionsAnswerWithoutTouchingAnyFile) {
  std::string dir = "/tmp/vtvrhelpXXXXXX";
  // mkdtemp writes the real name over the X's in place, so dir names the new directory from here
  // on.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::string longHelp;
  for (std::string_view line : vtvr::kLongHelpLines) longHelp += std::string(line) + "\n";
  const std::pair<const char*, std::string> cases[] = {
      {"--help", longHelp},
      {"-SETUP --HELP", longHelp},
      {"--version", std::string(vtvr::kVersionLine) + "\n"},
  };
  for (const auto& [args, expected] : cases) {
    DoorRun run = RunDoor("cd '" + dir + "' && env -u VTVR", args);
    EXPECT_EQ(run.code, 0) << args;
    EXPECT_EQ(run.out, expected) << args;
    // Looked at after each run, so a stray file is first reported under the args that left it.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << args;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
