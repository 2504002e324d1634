// vtvrcfg: shows and changes VTVR.DAT from the command line; init also
// writes the sample VTVR.INI, which the build puts into the program.
#include "config/config_tool.h"
#include "platform/posix_child_processes.h"
#include "platform/posix_file_system.h"
#include "platform/system_clock.h"
#include "sample_ini.h"
#include "voice_check.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vtvr::PosixFileSystem fs;
  vtvr::SystemClock clock;
  vtvr::PosixChildProcesses children;
  if (int rc = vtvr::RunVoiceCommand(args, fs, children, std::cout, std::cerr); rc >= 0) return rc;
  return vtvr::RunConfigTool(args, fs, clock, std::cout, std::cerr, vtvr::SampleIniText());
}
