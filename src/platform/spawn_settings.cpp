/*
 * Sets the signal state, process group and open descriptors a spawned child starts with.
 */
#include "platform/spawn_settings.h"

#include <csignal>
#include <initializer_list>

namespace vtvr {

ChildSpawnAttributes::ChildSpawnAttributes() {
  posix_spawnattr_init(&attr_);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec; without this reset a child could ignore SIGTERM.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr_, &noSignals);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  // 0 makes the child's pid its group number, so Run can signal -pid.
  posix_spawnattr_setpgroup(&attr_, 0);
  posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                      POSIX_SPAWN_SETPGROUP));
}

ChildSpawnAttributes::~ChildSpawnAttributes() { posix_spawnattr_destroy(&attr_); }

void CloseDoorFilesInChild(posix_spawn_file_actions_t& actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Actions run in the order added, so a dup2 from descriptor 3 or above must come first.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#else
  (void)actions;
#endif
}

}  // namespace vtvr
