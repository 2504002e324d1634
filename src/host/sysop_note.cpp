/*
 * Appends the outcome of a validation to the sysop's log, with one function for a changed level
 * and one for a level that was not. In both, rc carries the first error past the remaining writes,
 * and the file is closed whatever happened. They part on failure: WriteSysopNote hands the error
 * to RunTimeIoError, WriteNotRaisedNote returns it.
 */
#include "host/sysop_note.h"

#include "logs/run_time_error.h"
#include "platform/clock.h"
#include "shared/session_context.h"
#include "shared/shared_text_file.h"

#include <string>

namespace vtvr {

void WriteSysopNote(SessionContext& ctx) {
  const std::string path = ctx.config.HostWorkDir.str() + "HEYSYSOP.LOG";
  const DateTime now = ctx.env.clock.Now();

  SharedTextFile note(ctx.env.fs, path);
  int rc = note.Append();  // creates the file when it is missing
  if (rc != 0) RunTimeIoError(ctx, rc, path);
  // The NODE line assigns rc without looking at it, which is sound only because RunTimeIoError
  // does not return after a failed Append.
  if (ctx.door.HostVersion >= 0x30) {
    rc = note.WriteLine("NODE " + std::to_string(ctx.door.Node) + "...");
  }
  if (rc == 0) rc = note.WriteLine(" The security level of " + ctx.door.UserName.str() + " was changed to");
  if (rc == 0) {
    rc = note.WriteLine("   " + std::to_string(ctx.config.ValidatedSecurity) + " per VTVR utility at " +
                        TimeText(now) + " on " + DateText(now));
  }
  if (rc == 0) rc = note.WriteLine("");
  int closed = note.Close();
  if (rc == 0) rc = closed;
  if (rc != 0) RunTimeIoError(ctx, rc, path);
}

int WriteNotRaisedNote(SessionContext& ctx, std::string_view why, std::string& path) {
  // Set before anything can fail, so the caller can name the file whatever number comes back.
  path = ctx.config.HostWorkDir.str() + "HEYSYSOP.LOG";
  const DateTime now = ctx.env.clock.Now();
  SharedTextFile note(ctx.env.fs, path);
  int rc = note.Append();
  // Must return here, since the NODE line below would overwrite the error from Append.
  if (rc != 0) return rc;
  if (ctx.door.HostVersion >= 0x30) rc = note.WriteLine("NODE " + std::to_string(ctx.door.Node) + "...");
  if (rc == 0) rc = note.WriteLine(" The security level of " + ctx.door.UserName.str() + " was NOT changed to");
  if (rc == 0) {
    rc = note.WriteLine("   " + std::to_string(ctx.config.ValidatedSecurity) + ": set it by hand (VTVR utility at " +
                        TimeText(now) + " on " + DateText(now) + ")");
  }
  if (rc == 0) rc = note.WriteLine("   " + std::string(why));
  if (rc == 0) rc = note.WriteLine("");
  const int closed = note.Close();
  return rc != 0 ? rc : closed;
}

}  // namespace vtvr
