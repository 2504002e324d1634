#include "logs/run_time_error.h"

#include "logs/log_files.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"

#include <cstring>
#include <string>

namespace vtvr {

std::string SystemErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string RunTimeIoErrorText(int errorNumber, std::string_view fileName) {
  const std::string reason = errorNumber == kNotRegularFile ? std::string("not a regular file (a pipe or device?)")
                                                            : SystemErrorText(errorNumber);
  return "Runtime error " + std::to_string(errorNumber) + " on file " + std::string(fileName) + ": " + reason;
}

void RunTimeIoError(SessionContext& ctx, int errorNumber, std::string_view fileName) {
  const std::string line = RunTimeIoErrorText(errorNumber, fileName);
  ctx.env.screen.WriteLine(line);
  ctx.env.screen.Flush();
  // The trace gets the line too, unless the trace file is what failed (or
  // a second error comes while tracing the first).
  // The session's lines go to VTVR.LOG now, as at door close, unless the
  // trace or VTVR.LOG is what failed: then they wait in the trace file for
  // the node's next run.
  const bool logsFailed = fileName == TraceFileName(ctx.door.Node) || fileName == kActivityLogName;
  if (!ctx.state.ReportingRunTimeError && fileName != TraceFileName(ctx.door.Node)) {
    ctx.state.ReportingRunTimeError = true;
    try {
      TraceLine(ctx, line);
      if (!logsFailed) MergeTraceLog(ctx);
    } catch (const DoorExit&) {
    }
    ctx.state.ReportingRunTimeError = false;
  }
  throw DoorExit{errorNumber};
}

}  // namespace vtvr
