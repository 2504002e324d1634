#pragma once
// The host's clock: local date and time, real pauses.
#include "platform/clock.h"

namespace vtvr {

class SystemClock : public Clock {
 public:
  DateTime Now() override;
  void Sleep(double seconds) override;  // the whole time, across signals
};

}  // namespace vtvr
