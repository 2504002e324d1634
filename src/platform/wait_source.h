#pragma once
// Something the door's wait can wake up for: bytes on a line, a key at the
// local keyboard. Every wait of the door blocks in one place,
// Clock::WaitForInput, on the sources it takes input from and the next
// deadline.
#include <span>

namespace vtvr {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // The descriptor that becomes readable (or hung up) when input comes;
  // -1 when there is none (a fake, a line that is closed or has ended).
  virtual int WaitDescriptor() const = 0;
  // Input that a read returns now and that the descriptor does not show:
  // what was read ahead into the process, or, for a source without a
  // descriptor, any input at all. Never blocks.
  virtual bool HasInput() = 0;
};

using WaitSources = std::span<WaitSource* const>;

}  // namespace vtvr
