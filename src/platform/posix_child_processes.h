/*
 * Declares how Linux child processes are started and how private folders for their files are made,
 * filled and removed.
 */
#pragma once
// ChildProcesses on Linux: posix_spawn with pipes, mkdtemp, open(O_EXCL).
#include "platform/child_process.h"

namespace vtvr {

class PosixChildProcesses : public ChildProcesses {
 public:
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, int& error) override;
  std::string FindProgram(std::string_view name) override;
  int MakePrivateDirectory(std::string_view parent, std::string& path) override;
  // Folders are told apart by their names, which carry the id of the process that made them; one
  // still running keeps its folder.
  int RemoveLeftPrivateDirectories(std::string_view parent, int& removed) override;
  int WritePrivateFile(std::string_view path, std::string_view bytes) override;
  int RemovePrivateDirectory(std::string_view path) override;
  int OwnerOnly(std::string_view path, bool& ownerOnly) override;
};

}  // namespace vtvr
