#pragma once
// The sysop's management of validations from the command line (vtvrcfg
// list, revoke, reset, block, unblock): the door's own files changed under
// the locks the door takes, so that it is safe while nodes run, and every
// change logged in VTVR.LOG with the sysop as its author.
#include "platform/env.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

// The file the management commands add blocked patterns to and remove them
// from (VTVR.INI's [DoNotValidate] is the sysop's hand-written file: shown,
// never rewritten).
inline constexpr std::string_view kBlockedListFileName = "VTVR.BAD";
inline constexpr std::string_view kPreValidatedListFileName = "VTVR.OK";

// True for the commands RunValidationAdmin takes.
bool IsValidationAdminCommand(std::string_view command);

// Runs one command in the node directory (the current one), `args[0]` being
// the command:
//   list [--name TEXT] [--number NUMBER] [--tsv | --json]
//   revoke NUMBER     every VTVR.IDX entry and VTVR.VAL line of the number
//   reset NAME        every VTVR.LST entry of the caller
//   block PATTERN     a line added to VTVR.BAD
//   unblock PATTERN   the line removed from VTVR.BAD
// VTVR.DAT (the own area code for numbers of seven digits) and VTVR.INI
// (the lists of its sections) are read when they are there. `sysop` is the
// login name logged as the author. Exit codes as the configuration tool's
// (kConfigTool*), kConfigToolNothingFound when there was nothing to change.
int RunValidationAdmin(Env& env, const std::vector<std::string>& args, std::string_view sysop, std::ostream& out,
                       std::ostream& err);

}  // namespace vtvr
