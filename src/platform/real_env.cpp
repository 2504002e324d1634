/*
 * Builds one Env over the host-backed members and restores the terminal at destruction.
 */
#include "platform/real_env.h"

namespace vtvr {

RealEnv::RealEnv()
    : env_{clock_, fs_, screen_, keyboard_, speaker_, serial_, random_, environment_, &processes_, &terminal_, &hangup_,
           &children_} {
  clock_.SetWakeDescriptor(hangup_.WakeDescriptor());
}

// Runs before the members are destroyed, so both still exist.
RealEnv::~RealEnv() { RestoreTerminal(); }

void RealEnv::RestoreTerminal() {
  keyboard_.Restore();
  screen_.Restore();
}

}  // namespace vtvr
