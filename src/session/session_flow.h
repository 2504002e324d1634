#pragma once
// One door run from the banner to the exit code: configuration, INI, host
// data, console, greeting, main menu, validation and door close.
#include <cstddef>
#include <string_view>

namespace vtvr {

struct SessionContext;

inline constexpr std::string_view kDefaultIniName = "VTVR.INI";
inline constexpr std::size_t kIniNameMax = 40;

// Runs the session after the start-up (ctx.cmd built, help handled): every
// step in order. Returns 0 after a normal door close (with [Host]
// ResultExitCodes the code of how the session came out) or when the setup
// editor ran instead of a session; every other end (old VTVR.DAT, fatal
// error, run-time I/O error) throws DoorExit with its code.
int RunSession(SessionContext& ctx);

// The banner on the local screen: the name line, then the version line
// followed by an empty line.
void ShowStartBanner(SessionContext& ctx);

// Loads the INI file named by -I (at most 40 characters; VTVR.INI when
// empty) into ctx.ini; fatal error 13 when it cannot be loaded.
void LoadIni(SessionContext& ctx);

// Fills the freshly created call-back entry (terminal "Local" in a local
// session, "Unknown" otherwise) and loads the caller's stored entry from
// VTVR.LST over it.
void InitCallBackEntry(SessionContext& ctx);

}  // namespace vtvr
