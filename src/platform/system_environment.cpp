/*
 * Looks up one environment variable: an unset one gives nullopt, a set but empty one gives an
 * empty string.
 */
#include "platform/system_environment.h"

#include <cstdlib>

namespace vtvr {

std::optional<std::string> SystemEnvironment::Get(std::string_view name) {
  const std::string key(name);
  if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace vtvr
