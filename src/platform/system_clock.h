#pragma once
// The host's clock: local date and time, real pauses and waits for input;
// the Clock the door runs on outside the tests.
#include "platform/clock.h"

namespace vtvr {

class SystemClock : public Clock {
 public:
  DateTime Now() override;
  void Sleep(double seconds) override;  // the whole time, across signals
  // poll() on the sources' descriptors with the time left as its time-out.
  bool WaitForInput(WaitSources sources, double seconds) override;
};

}  // namespace vtvr
