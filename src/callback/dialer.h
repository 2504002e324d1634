#pragma once
// The call-back dialer: after the first call was hung up it dials the
// caller's modem, retries within the configured limits, turns away a caller
// who rings in meanwhile, and tells whether a call-back connection with
// carrier exists. In a local session the operator simulates each attempt's
// outcome from the keyboard.
#include "platform/text.h"

#include <cstdint>

namespace vtvr {

struct SessionContext;

// The validation flow's working state that the dialer shares.
struct CallBackRun {
  Text<14> DialNumber;       // what goes after the dial command
  bool LongDistance = false;
  bool LocalSession = false;  // BaudRate 0: log-on at the local keyboard
  std::uint8_t Tries = 0;     // counted attempts here; log-on tries later
  Text<40> Answer;            // the last attempt's result text
};

// Dials until connected or a limit is reached. True when connected. Tries
// holds the counted attempts, Answer the last result, CallBackEntry.Attempts
// has grown by Tries, and the port's abort test is the carrier test again.
bool InitiateCallBack(SessionContext& ctx, CallBackRun& run);

}  // namespace vtvr
