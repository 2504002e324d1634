#include "platform/posix_child_processes.h"

#include "support/fakes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A door killed during its call leaves its folder, with the account in it,
// behind; the next call removes it. Only that: not the folder of a door
// still running, nor one of another machine sharing the folder, nor a link
// named like a left folder, nor what a link inside a left folder points to.
TEST(PosixChildProcessesTest, FoldersOfKilledDoorsGoAndNothingElse) {
  TestEnv t;
  PosixChildProcesses children;
  const std::string parent = t.Dir() + "/work";
  ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
  t.WriteFile("outside/secret", "keep");
  const std::string outside = t.Dir() + "/outside";

  std::string live;
  ASSERT_EQ(children.MakePrivateDirectory(parent, live), 0);
  const std::string name = live.substr(parent.size() + 1);
  const std::string self = "-" + std::to_string(::getpid()) + "-";
  ASSERT_NE(name.find(self), std::string::npos) << name;
  auto named = [&](std::string_view hostFor, std::string_view unique) {
    std::string n = name;
    n.replace(n.find(self), self.size(), "-" + std::to_string(EndedProcess()) + "-");
    n.replace(n.size() - 6, 6, unique);
    if (!hostFor.empty()) n.replace(11, n.rfind('-', n.size() - 8) - 11, hostFor);  // after "vtvr-voice-"
    return parent + "/" + n;
  };

  const std::string left = named("", "AAAAAA");
  ASSERT_EQ(::mkdir(left.c_str(), 0700), 0);
  ASSERT_EQ(children.WritePrivateFile(left + "/accounts", "<sip:a@b>;auth_pass=x\n"), 0);
  ASSERT_EQ(::symlink((outside + "/secret").c_str(), (left + "/prompt.wav").c_str()), 0);
  const std::string link = named("", "BBBBBB");
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  const std::string other = named("othermachine", "CCCCCC");
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  const std::string file = named("", "DDDDDD");
  t.WriteFile(file.substr(t.Dir().size() + 1), "x");
  const std::string notOurs = parent + "/vtvr-voice-Zq3xYw";  // no machine or process in the name
  ASSERT_EQ(::mkdir(notOurs.c_str(), 0700), 0);

  int removed = -1;
  ASSERT_EQ(children.RemoveLeftPrivateDirectories(parent, removed), 0);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(Exists(left));
  for (const std::string& kept : {live, link, other, file, notOurs}) EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_EQ(ReadAll(outside + "/secret"), "keep");
  EXPECT_EQ(children.RemovePrivateDirectory(live), 0);
}

}  // namespace
}  // namespace vtvr
