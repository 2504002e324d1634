#pragma once
// The process's environment variables (VTVR, the drop-file paths): the
// Environment the door reads outside the tests.
#include "platform/env.h"

#include <string>

namespace vtvr {

class SystemEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
};

// The login name of the user running the program (by the real user id;
// "uid N" when the account has no name).
std::string LoginName();

}  // namespace vtvr
