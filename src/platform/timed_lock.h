#pragma once
// The wait for a whole-file lock (flock) with a time limit.

namespace vtvr {

// Takes the exclusive whole-file lock of descriptor `fd`, waiting at most
// `seconds` while another open file holds it. The wait blocks in the
// kernel, so the lock is had as soon as its holder lets go. 0, EAGAIN when
// it was still held at the end (at once for `seconds` <= 0), or the error.
int LockWholeFileWithin(int fd, double seconds);

}  // namespace vtvr
