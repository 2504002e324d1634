/*
 * Fills ctx.host from the INI and later corrects the one combination that cannot stand.
 * ReadHostSettings has to run first: it replaces the whole structure and would undo a correction
 * made by CheckHostSettings.
 */
#include "host/host_settings.h"

#include "config/ini_file.h"
#include "config/messages.h"
#include "logs/log_files.h"
#include "platform/text.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

void ReadHostSettings(SessionContext& ctx) {
  HostSettings settings;
  if (ctx.ini) {
    IniFile& ini = *ctx.ini;
    const std::string userFile(TrimSpaces(ini.ReadString(kHostSection, "UserFile")));
    // Blanks and case do not matter, so " NONE " counts as well; UserFile then stays empty.
    if (SameTextIgnoreCase(userFile, "none")) settings.NoUserFile = true;
    else settings.UserFile = userFile;
    settings.ValidatedCommand = std::string(TrimSpaces(ini.ReadString(kHostSection, "ValidatedCommand")));
    (void)ini.ReadValue(kHostSection, "ResultExitCodes", settings.ResultExitCodes);
    (void)ini.ReadValue(kHostSection, "AskPassword", settings.AskPassword);
  }
  ctx.host = std::move(settings);
}

void CheckHostSettings(SessionContext& ctx) {
  if (!ctx.host.AskPassword && !ctx.config.UseAccessCode) {
    // Changed in ctx.host itself, so later readers see the corrected value and a repeated call
    // reports nothing.
    ctx.host.AskPassword = true;
    constexpr std::string_view kRefused = "[Host] AskPassword=no needs UseAccessCode: the password is asked";
    ctx.env.screen.WriteLine("\xFE " + std::string(kRefused));
    TraceLine(ctx, kRefused);
  }
}

}  // namespace vtvr
