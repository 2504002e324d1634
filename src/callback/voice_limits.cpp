#include "callback/voice_limits.h"

#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <memory>
#include <string>

namespace vtvr {

namespace {

constexpr std::int64_t kLockLength = 1;  // byte 0 stands for the whole file
constexpr double kLockPause = 0.1;

std::string Today(Clock& clock) {
  const DateTime now = clock.Now();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.year, now.month, now.day);
  return text;
}

// Unlocks when it goes, also when a read or write failed.
class Held {
 public:
  explicit Held(File& file) : file_(file) {}
  ~Held() { file_.Unlock(0, kLockLength); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  File& file_;
};

}  // namespace

VoiceLimit TakeVoiceCall(FileSystem& fs, Clock& clock, std::string_view fileName, std::string_view digits,
                         int numberLimit, int dailyLimit, double lockSeconds, const std::function<bool()>& abort) {
  std::unique_ptr<File> file;
  if (fs.Open(fileName, OpenMode::kAppend, file) != 0 || !file) return VoiceLimit::kFileError;
  for (double waited = 0;; waited += kLockPause) {
    if (file->Lock(0, kLockLength) == 0) break;
    if (waited >= lockSeconds) return VoiceLimit::kBusy;
    if (abort && abort()) return VoiceLimit::kAborted;
    clock.Sleep(kLockPause);
  }
  Held held(*file);

  std::string content;
  if (file->Seek(0) != 0) return VoiceLimit::kFileError;
  for (;;) {
    char buf[4096];
    std::size_t got = 0;
    if (file->Read(buf, sizeof buf, got) != 0) return VoiceLimit::kFileError;
    if (got == 0) break;
    content.append(buf, got);
    if (content.size() > (1u << 22)) return VoiceLimit::kFileError;  // not a file of ours
  }

  const std::string today = Today(clock);
  std::string kept;
  int number = 0;
  int all = 0;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() <= today.size() || line.compare(0, today.size(), today) != 0 || line[today.size()] != ' ') {
      continue;  // another day's, or nothing of ours
    }
    ++all;
    if (std::string_view(line).substr(today.size() + 1) == digits) ++number;
    kept += line + "\r\n";
  }
  if (number >= numberLimit) return VoiceLimit::kNumberLimit;
  if (all >= dailyLimit) return VoiceLimit::kDailyLimit;
  kept += today + " " + std::string(digits) + "\r\n";
  // Written over in place, then cut: a failure half way leaves the old
  // lines or more, never fewer calls than were made.
  if (file->Seek(0) != 0 || file->Write(kept.data(), kept.size()) != 0 ||
      file->Truncate(static_cast<std::int64_t>(kept.size())) != 0 || file->Sync() != 0) {
    return VoiceLimit::kFileError;
  }
  return VoiceLimit::kAllowed;
}

}  // namespace vtvr
