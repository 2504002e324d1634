/*
 * Writes the short status text into the frame line of the local screen, and the banner and about
 * texts to the console. The status slot goes straight to the local screen and does not touch the
 * console, while the banner lines fall back to that screen when there is no console.
 */
#include "console/status_line.h"

#include "console/door_console.h"
#include "shared/session_context.h"

#include <memory>
#include <string>

namespace vtvr {

namespace {

std::string FrameLine() { return std::string(kStatusSlotWidth, '\xCD'); }

void Line(SessionContext& ctx, std::string_view text) {
  if (ctx.console) ctx.console->WriteLine(text);
  else ctx.env.screen.WriteLine(text);
}

}  // namespace

void ShowStatus(SessionContext& ctx, std::string_view text) {
  // The slot covers columns 3 to 29; a longer text would overwrite the frame to the right of it.
  if (text.size() > static_cast<std::size_t>(kStatusSlotWidth)) text = text.substr(0, kStatusSlotWidth);
  // The frame first, so that a shorter text leaves nothing of a longer one.
  ctx.env.screen.WriteAt(kStatusSlotColumn, kStatusSlotRow, FrameLine());
  ctx.env.screen.WriteAt(kStatusSlotColumn, kStatusSlotRow, text);
}

void ClearStatus(SessionContext& ctx) {
  ctx.env.screen.WriteAt(kStatusSlotColumn, kStatusSlotRow, FrameLine());
}

void ShowBanner(SessionContext& ctx) {
  // An empty console version counts as none, so the banner still shows the built-in one.
  std::string version = ctx.console && !ctx.console->Version().empty() ? ctx.console->Version()
                                                                       : std::string(kProgramVersion);
  Line(ctx, "");
  Line(ctx, "VTVR - Vantorel Call-Back Utility  Version " + version + "  Release: " +
                std::string(kReleaseDate));
}

void ShowAbout(SessionContext& ctx) {
  ShowBanner(ctx);
  Line(ctx, "VTVR is a VANTOREL utility which will call a user via modem to");
  Line(ctx, "verify his/her phone number.");
  if (ctx.console) ctx.console->Pause();
}

bool IsLocalSession(const SessionContext& ctx) {
  // A console that exists but is not open yet is not asked; until then the door's speed decides,
  // and 0 means local.
  if (ctx.console && ctx.console->IsOpen()) return ctx.console->IsLocal();
  return ctx.door.BaudRate == 0;
}

}  // namespace vtvr
