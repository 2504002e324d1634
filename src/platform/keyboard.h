#pragma once
// The sysop's local keyboard; a wait source for the keys it will hand out.
// An interface so that tests type with a scripted keyboard.
#include "platform/wait_source.h"

#include <cstdint>

namespace vtvr {

struct KeyEvent {
  enum class Kind { kNone, kKey, kExtended, kEndOfInput };
  Kind kind = Kind::kNone;
  std::uint8_t ch = 0;    // the character (kKey); 27 for ESC
  std::uint8_t scan = 0;  // the scan code of an extended key (prefix 0)
};

class LocalKeyboard : public WaitSource {
 public:
  virtual ~LocalKeyboard() = default;
  // Never blocks: kNone when no key is waiting, kEndOfInput once standard
  // input has ended (and every time after).
  virtual KeyEvent Poll() = 0;
};

}  // namespace vtvr
