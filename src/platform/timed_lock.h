#pragma once
// The wait for a whole-file lock (flock) with a time limit.
#include <functional>

namespace vtvr {

// Takes the exclusive whole-file lock of descriptor `fd`, waiting at most
// `seconds` while another open file holds it. The wait blocks in the
// kernel, so the lock is had as soon as its holder lets go. 0, EAGAIN when
// it was still held at the end (at once for `seconds` <= 0), ECANCELED when
// `stop` said so, or the error. `stop` (when set) is asked every
// kStopLookSeconds of the wait: a signal whose handler restarts calls
// (the door's SIGHUP) does not end a blocking flock, so a caller who hangs
// up is seen by this look.
inline constexpr double kStopLookSeconds = 0.05;
int LockWholeFileWithin(int fd, double seconds, const std::function<bool()>& stop = {});

}  // namespace vtvr
