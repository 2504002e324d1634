#pragma once
// The process's environment variables (VTVR, the drop-file paths): the
// Environment the door reads outside the tests.
#include "platform/env.h"

namespace vtvr {

class SystemEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
};

}  // namespace vtvr
