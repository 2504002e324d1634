/*
 * Builds a run's context with its command line and lock table already in place, so both can be
 * used without a null check.
 */
#include "shared/session_context.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "platform/screen.h"
#include "shared/command_line.h"
#include "shared/file_locks.h"

namespace vtvr {

SessionContext::SessionContext(Env& e)
    : env(e), cmd(std::make_unique<CommandLine>()), locks(std::make_unique<LockTable>()) {}

// Defaulted here, where the owned types are complete; the header only declares them, and
// unique_ptr cannot delete an incomplete type.
SessionContext::~SessionContext() = default;

void Local(SessionContext& ctx, std::string_view line) { ctx.env.screen.WriteLine(line); }

}  // namespace vtvr
