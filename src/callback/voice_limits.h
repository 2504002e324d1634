#pragma once
// The limits on voice calls that hold across the nodes of one disk: so many
// calls to one number a day, so many calls a day in all. VTVR.VOX holds one
// line per call placed, "yyyy-mm-dd digits", today's only; it is read,
// counted and written under a lock that every node takes.
#include <functional>
#include <string_view>

namespace vtvr {

class Clock;
class FileSystem;

inline constexpr std::string_view kVoiceCallsFileName = "VTVR.VOX";

enum class VoiceLimit {
  kAllowed,      // within the limits; the call is entered
  kNumberLimit,  // this number was called numberLimit times today
  kDailyLimit,   // dailyLimit calls today
  kBusy,         // another node held the lock for the whole wait
  kAborted,      // `abort` said so during the wait
  kFileError,    // the file could not be read or written
};

// Checks both limits for a call to `digits` today and, when they allow it,
// enters the call. Waits at most `lockSeconds` for the lock, asking
// `abort` (the caller's line gone, ESC) between two tries.
VoiceLimit TakeVoiceCall(FileSystem& fs, Clock& clock, std::string_view fileName, std::string_view digits,
                         int numberLimit, int dailyLimit, double lockSeconds, const std::function<bool()>& abort);

}  // namespace vtvr
