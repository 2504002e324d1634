/*
 * Runs the setup editor over the door console for a remote caller, or else over the local screen
 * and keyboard, and reports whether it saved.
 */
#include "console/console_editor_io.h"

#include "console/door_console.h"
#include "platform/screen.h"
#include "shared/session_context.h"

namespace vtvr {

void ConsoleEditorIo::Write(std::string_view text) { console_.Write(text); }

bool ConsoleEditorIo::ReadLine(std::string& text, std::size_t maxLength) {
  text.clear();
  if (console_.ExitRequest != 0) return false;
  console_.ReadLine(text, maxLength);
  // Checked again because the wait itself can set ExitRequest; `text` may then hold a half-typed
  // entry.
  return console_.ExitRequest == 0;
}

bool RunSetupEditor(SessionContext& ctx) {
  if (ctx.console && ctx.console->IsOpen() && !ctx.console->IsLocal()) {
    ConsoleEditorIo io(*ctx.console);
    return RunSetupEditor(ctx, io) == SetupResult::kSaved;
  }
  LocalEditorIo io(ctx.env.screen, ctx.env.keyboard, ctx.env.clock, ctx.env.hangup);
  return RunSetupEditor(ctx, io) == SetupResult::kSaved;
}

}  // namespace vtvr
