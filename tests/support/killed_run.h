#pragma once
// Runs the door binary like run_door.h does, but ends it with SIGKILL at a
// chosen moment, as a power cut or a sysop's reset would. What the door
// writes to its standard output and error is thrown away.
#include "support/run_door.h"

namespace vtvr::test {

struct KilledRunResult {
  bool killed = false;   // it was still running at the moment and was killed
  int exitCode = -1;     // when it ended on its own
  double seconds = 0;    // how long it ran
};

// Starts the door (binary, cwd, args, env and stdinBytes of `options`; its
// time limit is not used) and kills it after `killAfterSeconds` unless it
// ended before. A negative time lets it run to its end (up to 60 seconds).
KilledRunResult RunDoorKilledAfter(const DoorRunOptions& options, double killAfterSeconds);

}  // namespace vtvr::test
