#pragma once
// [Host] ValidatedCommand: the host's own tool, run after a successful
// validation to carry the new level into a BBS that does not read it back
// from the door file. The command is split into words by the door, never by
// a shell; an expansion puts caller data into its word as it stands, so a
// name such as `; rm -rf $(...)` reaches the tool as text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;

// The values of the expansions: %N name, %L new level, %R record number,
// %P phone number, %D node; %% is a percent sign. Any other % stays.
struct CommandValues {
  std::string name;
  std::string level;
  std::string record;
  std::string phone;
  std::string node;
};

// The program time a command gets before it is stopped.
inline constexpr double kValidatedCommandTimeLimit = 30.0;

// Splits `command` into words at blanks and tabs; a part in double quotes
// keeps its blanks (the quotes go). Then each word's expansions are
// replaced. None when a quote is left open or there is no word.
std::optional<std::vector<std::string>> CommandWords(std::string_view command, const CommandValues& values);

// Runs ValidatedCommand when one is set: stdin closed, kValidatedCommandTimeLimit,
// its exit status and first output line to the trace. A command that cannot
// be split or started, overruns, or ends other than with status 0 is shown
// on the local screen and traced; the validation stands either way. True
// when the command ran and ended with status 0.
bool RunValidatedCommand(SessionContext& ctx);

}  // namespace vtvr
