/*
 * Runs the configured command after a validation and records how it ended. The command is split
 * into words, each word has its % codes replaced from the caller's data, and the list goes to the
 * process runner under a time limit. The result becomes a short text for the trace, and for the
 * local screen too when the run failed. No state is kept between runs.
 */
#include "host/validated_command.h"

#include "logs/log_files.h"
#include "platform/process_runner.h"
#include "shared/session_context.h"

#include <cstring>
#include <string>

namespace vtvr {

namespace {

constexpr std::string_view kTraceLabel = "ValidatedCommand ";

std::string Expand(std::string_view word, const CommandValues& values) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 == word.size()) {
      out += word[i];
      continue;
    }
    const char code = word[i + 1];
    const std::string* value = nullptr;
    switch (code) {
      case 'N': case 'n': value = &values.name; break;
      case 'L': case 'l': value = &values.level; break;
      case 'R': case 'r': value = &values.record; break;
      case 'P': case 'p': value = &values.phone; break;
      case 'D': case 'd': value = &values.node; break;
      case '%': out += '%'; ++i; continue;
      // An unknown code keeps its percent sign and i stays put, so the next pass copies the
      // letter: "%x" stays "%x".
      default: out += '%'; continue;
    }
    // The value is appended without being scanned again, so a "%L" inside a name stays as text.
    out += *value;
    ++i;
  }
  return out;
}

// Printable text of the program's first line for the trace (the log files
// are plain CP437 text lines).
std::string Printable(std::string_view text) {
  std::string out;
  // The cast keeps CP437 characters from 128 up; as a signed char they would be negative and turn
  // into blanks.
  for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
  return out;
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Outcome(const ProcessResult& r, double limit) {
  if (r.startError != 0) return std::string("could not start: ") + std::strerror(r.startError);
  // Tested before the signal, so that a run stopped at the limit is reported as such even if a
  // signal is also recorded.
  if (r.timedOut) return "stopped after " + std::to_string(static_cast<int>(limit)) + " seconds";
  if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
  if (r.exitStatus < 0) return "ended, exit status unknown";
  return "exit status " + std::to_string(r.exitStatus);
}

void Failed(SessionContext& ctx, const std::string& what) {
  ctx.env.screen.WriteLine("\xFE " + std::string(kTraceLabel) + "failed: " + what);
  TraceLine(ctx, std::string(kTraceLabel) + "failed: " + what);
}

}  // namespace

// Splitting comes before expansion, so a value never adds words: with the name JOHN DOE and level
// 20, notify %N %L gives "notify", "JOHN DOE" and "20". An open quote, no words or an empty
// program name gives nullopt.
std::optional<std::vector<std::string>> CommandWords(std::string_view command, const CommandValues& values) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word even with nothing inside, so "" passes an empty argument.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(Expand(word, values));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.push_back(Expand(word, values));
  if (words.empty() || words.front().empty()) return std::nullopt;
  return words;
}

bool RunValidatedCommand(SessionContext& ctx) {
  const std::string& command = ctx.host.ValidatedCommand;
  if (command.empty()) return false;
  const HostDoorInfo& door = ctx.door;
  // The values are positional and must follow the member order of CommandValues. Record 0 is
  // passed as "1", and a negative number as an empty text.
  const CommandValues values{
      door.UserName.str(),
      std::to_string(door.SecurityLevel),
      door.UserRecordNo >= 0 ? std::to_string(static_cast<std::int64_t>(door.UserRecordNo) + 1) : std::string(),
      door.PhoneNumber.str(),
      std::to_string(door.Node),
  };
  const auto words = CommandWords(command, values);
  if (!words) {
    Failed(ctx, "cannot be split into words (a quote left open?)");
    return false;
  }
  const std::string program = BaseName(words->front());
  if (ctx.env.processes == nullptr) {
    Failed(ctx, program + " could not start: no programs can be run here");
    return false;
  }
  const ProcessResult r = ctx.env.processes->Run(*words, kValidatedCommandTimeLimit);
  const std::string outcome = program + " " + Outcome(r, kValidatedCommandTimeLimit);
  if (r.Succeeded()) TraceLine(ctx, std::string(kTraceLabel) + outcome);
  else Failed(ctx, outcome);
  // Traced after success and failure alike, since the program's own first line may explain either.
  if (!r.firstLine.empty()) TraceLine(ctx, "  " + Printable(r.firstLine));
  return r.Succeeded();
}

}  // namespace vtvr
