// Times a whole process from its start to a marker text on its standard
// output, and reads its peak memory (maximum resident set) when it ends.
//
//   startup_probe [--node] [--runs N] [--limit SECONDS] MARKER BINARY [ARGS...]
//   startup_probe --make-node DIR   (only writes a node directory, to profile in)
//
// With --node every run gets a fresh node directory (the door's files as a
// BBS leaves them for a local session) as its working directory; standard
// input is /dev/null. Prints one line:
//   runs=N ms_min=.. ms_median=.. ms_max=.. peak_kb_max=.. exit=..
// The child is killed once the marker was seen and the limit passed.
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct RunResult {
  double ms = -1;  // to the marker; -1 when it never came
  long peakKb = 0;
  int exitCode = -1;
};

RunResult RunOnce(const std::string& marker, char** argv, const std::string& cwd, double limitSeconds) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::exit(2);
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(devnull, 2);
    unsetenv("VTVR");
    execv(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  RunResult result;
  std::string seen;
  char buf[4096];
  bool killed = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const double left = limitSeconds * 1e3 - (NowMs() - start);
    if (left <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
    const ssize_t got = read(out[0], buf, sizeof buf);
    if (got <= 0) break;
    seen.append(buf, static_cast<std::size_t>(got));
    if (result.ms < 0 && seen.find(marker) != std::string::npos) result.ms = NowMs() - start;
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.peakKb = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-node") == 0) {
    vtvr::test::NodeFixture fixture(argv[2]);
    fixture.WriteAll();
    return 0;
  }
  bool node = false;
  int runs = 20;
  double limit = 10;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--node") == 0) {
      node = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
      limit = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 2 || runs < 1) {
    std::fprintf(stderr, "usage: startup_probe [--node] [--runs N] [--limit SECONDS] MARKER BINARY [ARGS...]\n");
    return 2;
  }
  const std::string marker = argv[i];
  char** child = argv + i + 1;
  // The child starts in another directory: name the binary absolutely.
  std::unique_ptr<char, decltype(&std::free)> binary(realpath(child[0], nullptr), &std::free);
  if (!binary) {
    std::fprintf(stderr, "no such binary: %s\n", child[0]);
    return 2;
  }
  child[0] = binary.get();

  std::vector<double> times;
  long peak = 0;
  int exitCode = 0;
  for (int r = 0; r < runs; ++r) {
    std::unique_ptr<vtvr::TestEnv> t;
    std::string cwd;
    if (node) {
      t = std::make_unique<vtvr::TestEnv>();
      vtvr::test::NodeFixture fixture(t->Dir());
      fixture.WriteAll();
      cwd = t->Dir();
    }
    const RunResult result = RunOnce(marker, child, cwd, limit);
    if (result.ms < 0) {
      std::printf("runs=%d marker-not-seen exit=%d\n", r + 1, result.exitCode);
      return 1;
    }
    times.push_back(result.ms);
    peak = std::max(peak, result.peakKb);
    exitCode = result.exitCode;
  }
  std::sort(times.begin(), times.end());
  std::printf("runs=%d ms_min=%.3f ms_median=%.3f ms_max=%.3f peak_kb_max=%ld exit=%d\n", runs, times.front(),
              times[times.size() / 2], times.back(), peak, exitCode);
  return 0;
}
