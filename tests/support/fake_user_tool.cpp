/*
 * Writes a shell script that appends its arguments to a record file, and reads that file back as a
 * list of calls. The two halves agree only through the record's format: one argument a line, and a
 * line holding just the end mark closes the call.
 */
#include "support/fake_user_tool.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vtvr::test {

namespace {
// Ends a call's arguments in the record (no argument a test passes holds it).
constexpr std::string_view kEndOfCall = "\x1e";
}  // namespace

FakeUserTool::FakeUserTool(std::string path, int status, std::string output)
    : path_(std::move(path)), record_(path_ + ".calls") {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream script(path_, std::ios::binary | std::ios::trunc);
  script << "#!/bin/sh\n"
         << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << record_ << "'\n"
         << "printf '" << kEndOfCall << "\\n' >> '" << record_ << "'\n"
         << "echo '" << output << "'\n"
         << "exit " << status << "\n";
  script.close();
  // Checked after close(), because buffered bytes may fail only when they are flushed.
  if (!script) throw std::runtime_error("cannot write " + path_);
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

std::vector<std::vector<std::string>> FakeUserTool::Calls() const {
  std::vector<std::vector<std::string>> calls;
  // Before the first call there is no record; the loop then reads nothing and the list stays
  // empty.
  std::ifstream in(record_, std::ios::binary);
  std::vector<std::string> call;
  for (std::string line; std::getline(in, line);) {
    if (line == kEndOfCall) {
      calls.push_back(std::move(call));
      call.clear();
    } else {
      call.push_back(line);
    }
  }
  return calls;
}

}  // namespace vtvr::test
