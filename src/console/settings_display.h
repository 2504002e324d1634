#pragma once
// The call-back settings shown to the caller: attempts, long-distance
// validation, and today's allowed half hours with a caret under the current
// one.

namespace vtvr {

struct SessionContext;

// Writes the settings lines through the console (nothing without one).
void ShowSettings(SessionContext& ctx);

}  // namespace vtvr
