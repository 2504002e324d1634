// Temporary stand-ins for operations whose own files have not landed yet, so
// that the program links meanwhile. Each one disappears by itself once the
// real file exists (on the next build from a fresh configure); this file is
// to be deleted when all of them are in.
#include "config/setup_editor.h"
#include "console/door_console.h"
#include "console/main_menu.h"
#include "console/settings_display.h"
#include "rules/validation_flow.h"
#include "session/session_context.h"

namespace vtvr {

#if !__has_include("console/main_menu.cpp")
// Waits for one key (so that the console's watchers run: carrier, keyboard
// time-out, time left), then reports a quit.
void MainMenu(SessionContext& ctx) {
  if (!ctx.console) return;
  (void)ctx.console->ReadKey();
  ctx.console->MenuResult = kMenuResultNone;
}
bool TerminalChosen(const SessionContext&) { return false; }
#endif

#if !__has_include("console/settings_display.cpp")
void ShowSettings(SessionContext&) {}
#endif

#if !__has_include("rules/validation_flow.cpp")
void ValidateCaller(SessionContext&) {}
#endif

#if !__has_include("config/setup_editor.cpp")
// Leaves without saving.
bool RunSetupEditor(SessionContext&) { return false; }
#endif

}  // namespace vtvr
