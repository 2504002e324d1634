#pragma once
// The process's environment variables.
#include "platform/env.h"

namespace vtvr {

class SystemEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
};

}  // namespace vtvr
