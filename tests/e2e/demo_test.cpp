// The demo node: its user file is what the generator below makes, and the
// scripted demo run (demo/keys.txt) validates the demo caller.
//
// To regenerate demo/host/VTUSERS.DAT after changing kDemoUsers, run the
// test with VTVR_WRITE_DEMO_USERS=1 in the environment.
#include "host/user_record.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace vtvr {
namespace {

namespace fs = std::filesystem;

// Compares the stored demo user file byte for byte with what the builder makes from the table
// here, then plays the demo through the shell: a script sets up a node in a temporary directory,
// the real binary takes its keys from standard input, and the files it leaves are read back. The
// order of the table matters, since both tests decode index 1, its second entry, as the demo
// caller. When regeneration is asked for, the file is written before it is read, so that run
// compares the new file.
const std::vector<test::UserFields> kDemoUsers = {
    {"Pat Sysop", "200-555-0100", 100},
    {"Demo Caller", "200-234-5678", 10},      // VTDOORS.DAT: record 2
    {"Robin Validated", "200-236-1234", 20},  // in the index built at start
    {"Old Account", "200-234-5678", 20, 1},   // deleted: no duplicate
    {"Casey New", "201-234-4321", 10},
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The index counts from 0, so 1 is the host's record 2. The caller must pass a file that holds at
// least index + 1 whole records.
UserRecord RecordAt(const std::string& file, std::size_t index) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.data()) + index * UserRecord::kSize;
  return UserRecord::Decode(std::span<const std::uint8_t, UserRecord::kSize>(data, UserRecord::kSize));
}

// Returns the command's exit status, or -1 when no pipe could be opened or the shell did not exit
// normally. Standard error is captured only if the command itself adds 2>&1.
int RunShell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The output is read to its end first: closing the pipe early could end a command that is still
  // writing with SIGPIPE.
  const int status = pclose(pipe);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoE2eTest, UserFileIsTheGeneratorsOutput) {
  const fs::path path = fs::path(VTVR_SOURCE_DIR) / "demo/host/VTUSERS.DAT";
  const std::string expected = test::UserFileBytes(kDemoUsers);
  if (std::getenv("VTVR_WRITE_DEMO_USERS") != nullptr) {
    std::ofstream(path, std::ios::binary) << expected;
  }
  const std::string file = ReadAll(path);
  // A wrong size stops the test here, which keeps RecordAt below within the file.
  ASSERT_EQ(file.size(), kDemoUsers.size() * UserRecord::kSize);
  EXPECT_EQ(file, expected);
  const UserRecord caller = RecordAt(file, 1);
  EXPECT_EQ(caller.Name.view(), "Demo Caller");
  EXPECT_EQ(caller.Phone.view(), "200-234-5678");
  EXPECT_EQ(caller.SecurityLevel, 10);
  EXPECT_TRUE(caller.IsLive());
}

TEST(DemoE2eTest, ScriptedRunValidatesTheDemoCaller) {
  const fs::path bin = fs::path(VTVR_BINARY).parent_path();
  // The process id keeps runs going on at the same time out of each other's node.
  const fs::path node = fs::temp_directory_path() / ("vtvr-demo-" + std::to_string(::getpid()));
  const std::string src = VTVR_SOURCE_DIR;
  ASSERT_EQ(RunShell("bash '" + src + "/scripts/make-demo-node.sh' '" + node.string() + "' '" +
                (bin / "vtvrcfg").string() + "' 2>&1"),
            0);

  std::string screen;
  const int code = RunShell("cd '" + node.string() + "' && '" VTVR_BINARY "' < '" + src +
                           "/demo/keys.txt' 2>&1",
                       &screen);
  EXPECT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("Simulating Attempt"), std::string::npos) << screen;

  const std::string val = ReadAll(node / "VTVR.VAL");
  EXPECT_NE(val.find("200-234-5678 at "), std::string::npos) << val;
  EXPECT_NE(val.find("Demo Caller"), std::string::npos) << val;
  EXPECT_NE(ReadAll(node / "host/HEYSYSOP.LOG").find("Demo Caller was changed to"), std::string::npos);
  // The node's own user file is read, where the caller must have risen from the table's 10 to 20.
  EXPECT_EQ(RecordAt(ReadAll(node / "host/VTUSERS.DAT"), 1).SecurityLevel, 20);
  EXPECT_NE(ReadAll(node / "VTVR.LOG").find("  Attempt 2 - CONNECT LOCAL"), std::string::npos);
  fs::remove_all(node);
}

}  // namespace
}  // namespace vtvr
