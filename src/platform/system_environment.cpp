#include "platform/system_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vtvr {

std::optional<std::string> SystemEnvironment::Get(std::string_view name) {
  const std::string key(name);
  if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string LoginName() {
  // The account of the real user id, not $USER, which anyone can set.
  const uid_t uid = ::getuid();
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

}  // namespace vtvr
