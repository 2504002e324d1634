#include "shared/session_context.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "shared/command_line.h"
#include "shared/file_locks.h"

namespace vtvr {

SessionContext::SessionContext(Env& e)
    : env(e), cmd(std::make_unique<CommandLine>()), locks(std::make_unique<LockTable>()) {}

SessionContext::~SessionContext() = default;

}  // namespace vtvr
