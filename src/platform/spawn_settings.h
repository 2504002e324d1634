#pragma once
// What every program the door starts is given: the default handlers of
// the signals the door catches or ignores (SIGHUP, SIGPIPE, SIGXFSZ, ...),
// no signal blocked, a process group of its own (so that stopping it stops
// what it started), and none of the door's open files past standard error.
#include <spawn.h>

namespace vtvr {

class ChildSpawnAttributes {
 public:
  ChildSpawnAttributes();
  ~ChildSpawnAttributes();
  ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
  ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Closes, in the child, every descriptor from 3 on: nothing the door holds
// open (a caller's line, a socket the BBS handed over) reaches the program.
void CloseDoorFilesInChild(posix_spawn_file_actions_t& actions);

}  // namespace vtvr
