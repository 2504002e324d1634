#include "session/environment_detection.h"

#include "platform/files.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"

#include <cerrno>
#include <memory>

namespace vtvr {

namespace {

// Scratch file of the locking probe, in the current directory.
constexpr std::string_view kProbeName = "VTVR.$LK";

}  // namespace

bool SharePresent(SessionContext& ctx) {
  bool works = false;
  std::unique_ptr<File> f;
  if (ctx.env.fs.Open(kProbeName, OpenMode::kAppend, f) == 0) {
    int rc = f->Lock(0, 1);
    if (rc == 0) {
      works = true;
      f->Unlock(0, 1);
    } else if (rc == EAGAIN || rc == EACCES) {
      works = true;  // another node is probing at the same moment: locks work
    }
    f.reset();
    ctx.env.fs.Remove(kProbeName);  // may already be gone when two nodes probe
  }
  ctx.locks->LockingActive = works;
  return works;
}

void DetectEnvironment(SessionContext& ctx) {
  LocalScreen& screen = ctx.env.screen;
  if (ctx.state.DebugMode) screen.WriteLine("\xFE Auto-detecting software");

  // Neither the multitasker nor the command processor exists here: their
  // detections find nothing and give no line.
  ctx.state.SharePresent = SharePresent(ctx);
  if (ctx.state.SharePresent) screen.WriteLine("\xFE Share detected.");

  ctx.state.DetectionDone = true;
}

}  // namespace vtvr
