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
  // A byte on the wake descriptor (a signal came) ends the wait as input
  // does, and is taken up.
  bool WaitForInput(WaitSources sources, double seconds) override;
  // The signals' pipe (ProcessHangupSignal::WakeDescriptor); -1 for none.
  void SetWakeDescriptor(int fd) { wakeFd_ = fd; }

 private:
  int wakeFd_ = -1;
};

}  // namespace vtvr
