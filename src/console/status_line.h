#pragma once
// The status slot of the local screen (row 4, column 3, 27 characters on
// the frame line), the program's name and version and the banner and about texts.
#include "shared/version.h"

#include <string_view>

namespace vtvr {

struct SessionContext;

inline constexpr std::string_view kProgramTitle = "Vantorel Call-Back";
inline constexpr std::string_view kProgramShortName = "VTVR";

inline constexpr int kStatusSlotColumn = 3;
inline constexpr int kStatusSlotRow = 4;
inline constexpr int kStatusSlotWidth = 27;

// The sysop at the local keyboard: the open console's IsLocal (a caller on
// standard I/O or a socket is never local), before it opens a door
// information speed of 0.
bool IsLocalSession(const SessionContext& ctx);
// A text into the status slot (cut to 27 characters; screen colours kept).
void ShowStatus(SessionContext& ctx, std::string_view text);
// The slot back to the frame line (27 x 0xCD).
void ClearStatus(SessionContext& ctx);
void ShowBanner(SessionContext& ctx);
void ShowAbout(SessionContext& ctx);

}  // namespace vtvr
