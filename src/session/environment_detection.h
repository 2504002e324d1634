#pragma once
// Detection of the system programs the door adapts to, run once per session
// when option -X is given.
//
// What each detection means on Linux:
// - Multitasker with a virtual screen and time-slice services: there is none;
//   every node is its own process and the kernel schedules them. The
//   detection always reports it absent (no line), and nothing
//   gives up time slices or enters critical regions.
// - Alternative command processor (version word): there is none; reported
//   absent (no line).
// - File-sharing support: present when byte-range locks work in the current
//   directory, which is where the door's shared files live. The probe
//   creates a scratch file there, locks a byte of it, unlocks it and removes
//   the file. When present, "■ Share detected." is written, the region locks
//   of file_locks.h are switched on and the log appends take their tail locks.
#include <cstdint>

namespace vtvr {

struct SessionContext;

// The detection block of the session flow, which calls it only when
// ctx.state.AutoDetect (option -X) is set: "■ Auto-detecting software" in
// debug mode, then the three detections with their lines, then
// ctx.state.DetectionDone := true. Sets SharePresent and the lock table's
// LockingActive.
void DetectEnvironment(SessionContext& ctx);

// The file-sharing probe; sets ctx.locks->LockingActive to its answer.
bool SharePresent(SessionContext& ctx);

}  // namespace vtvr
