#pragma once
// ProcessRunner on Linux: posix_spawnp in a process group of its own, the
// output read through a pipe until the program ends or the time is up; the
// door is the subreaper of the program's descendants meanwhile, so that it
// can end and reap what the program leaves in its group.
#include "platform/process_runner.h"

namespace vtvr {

class PosixProcessRunner : public ProcessRunner {
 public:
  ProcessResult Run(const std::vector<std::string>& argv, double timeLimitSeconds) override;
};

}  // namespace vtvr
