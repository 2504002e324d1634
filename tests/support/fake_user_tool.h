#pragma once
// A stand-in for a BBS package's own user tool (the program a
// ValidatedCommand runs): an executable script at the tool's path that
// records every call's arguments and ends with a chosen status, so a test
// sees exactly what the door ran.
#include <string>
#include <vector>

namespace vtvr::test {

class FakeUserTool {
 public:
  // Writes the script at `path` (its directories made); it ends with
  // `status` and prints `output` (one line) on standard output.
  explicit FakeUserTool(std::string path, int status = 0, std::string output = "done");

  // The arguments of each call, in order (argv[1] on).
  std::vector<std::vector<std::string>> Calls() const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string record_;
};

}  // namespace vtvr::test
