// Whole-process figures of a board with a long history, each in a process
// of its own so that its peak memory is its own:
//
//   history_probe --make DIR N          writes VTVR.IDX, VTVR.VAL, VTVR.LST
//                                       and VTVR.BAD of N entries into DIR
//   history_probe --rss KIND DIR        runs one scan in DIR and prints
//                                       peak_kb=.. (maximum resident set);
//                                       KIND: val, index, lst, bad, none
//   history_probe --grants DIR NODES GRANTS [no-door-file]
//                                       NODES processes, started at once,
//                                       each granting GRANTS numbers as a
//                                       validation's end does; prints the
//                                       waits for VTVR.IXL and how long it
//                                       was held, in all and on the
//                                       processor (ms: median, 99th, max),
//                                       how many grants blocked or were
//                                       preempted while holding it, and the
//                                       load average; no-door-file leaves
//                                       the DOOR.SYS write out
//
// The grant is what ValidationFlow::Succeed does around the index lock: the
// number judged once more in full before it, then under it what other
// nodes appended meanwhile, the new level written back into the node's
// DOOR.SYS (NODEn/DOOR.SYS in DIR, each grant another level: written and
// synced before the lock, renamed into place under it), and the number
// recorded in VTVR.VAL and VTVR.IDX. The user record is not
// rewritten: Succeed does that only for a host before nodes, or with
// SetExpiration or ConferenceAccess.
#include "bench_data.h"

#include "config/ini_file.h"
#include "host/door_file.h"
#include "host/host_operations.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/posix_file_system.h"
#include "platform/system_clock.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/drop_files.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vtvr;

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A session of a caller in DIR whose number and name no generated entry has.
struct Session {
  TestEnv t;
  PosixFileSystem fs;
  SystemClock clock;  // the wait for a held lock sleeps in real time
  Env env;
  SessionContext ctx;

  explicit Session(const std::string& dir, bool useIndex)
      : fs(dir), env{clock, fs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment}, ctx(env) {
    test::NodeFixture node(t.Dir());
    node.WriteIni();
    ctx.config = node.config;
    ctx.config.AllowDuplicates = false;
    ctx.config.ScanValidatedLog = false;
    ctx.config.TraceLog = false;
    ctx.config.UseIndex = useIndex;
    ctx.host.NoUserFile = !useIndex;
    ctx.door.PhoneNumber = bench::kAbsentPhone;
    ctx.door.HostPhoneNumber = bench::kAbsentPhone;
    ctx.door.UserName = "ADA CALLER";
    ctx.door.UserRecordNo = bench::kAbsentRecord;
    ctx.ini = IniFile::Load(t.realFs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    if (!ctx.ini) std::exit(2);
  }
};

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Rss(const std::string& kind, const std::string& dir) {
  Session s(dir, kind != "val");
  if (kind == "val") {
    IsDuplicateNumber(s.ctx);
  } else if (kind == "index") {
    IsNumberInIndex(s.ctx, bench::kAbsentPhone);
  } else if (kind == "lst") {
    CallBackEntry entry;
    LoadCallerListEntry(s.ctx, entry);
  } else if (kind == "bad") {
    IsDoNotValidate(s.ctx);
  } else if (kind != "none") {
    return 2;
  }
  std::printf("peak_kb=%ld\n", PeakKb());
  return 0;
}

struct Times {
  double asked = 0;     // CLOCK_MONOTONIC, ms: the lock asked for,
  double granted = 0;   // taken,
  double released = 0;  // and given back
  double wait = 0;
  double held = 0;
  double heldCpu = 0;  // of that, on the processor (the rest: waiting to run)
  long blocked = 0;    // voluntary switches while held (waiting for the disk, a lock)
  long preempted = 0;  // involuntary ones (another process ran)
};

rusage ThreadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The node's DOOR.SYS, as a BBS package writes it, read as the door reads it.
void ReadNodeDoorFile(const std::string& dir, int node, SessionContext& ctx) {
  const std::string sub = "NODE" + std::to_string(node);
  if (ctx.env.fs.MakeDirectories(sub) != 0) _exit(2);
  const test::DropFile drop = test::SynchronetDoorSys();
  std::ofstream(dir + "/" + sub + "/DOOR.SYS", std::ios::binary) << drop.Text();
  ctx.door.DoorFilePath = sub + "/DOOR.SYS";
  ctx.door.Kind = DoorFileKind::kDoorSys;
  if (ReadDoorInfo(ctx.env.fs, ctx.door) != 0) _exit(2);
  ctx.door.UserName = "ADA CALLER";
  ctx.door.UserRecordNo = bench::kAbsentRecord;
}

// One node: waits for the start, then grants `grants` numbers of its own.
void Node(const std::string& dir, int node, int grants, bool writeDoorFile, int startFd, int outFd) {
  Session s(dir, true);
  ReadNodeDoorFile(dir, node, s.ctx);
  char go = 0;
  if (read(startFd, &go, 1) < 0) _exit(2);
  std::vector<Times> times;
  for (int g = 0; g < grants; ++g) {
    char number[32];
    std::snprintf(number, sizeof number, "%03d-199-%04d", 400 + node, g);
    s.ctx.door.PhoneNumber = number;
    s.ctx.door.HostPhoneNumber = number;
    const std::int64_t from = ValidatedLogSize(s.ctx);
    GrantCheck check = PrepareGrantCheck(s.ctx, from);
    HostDoorInfo raised = s.ctx.door;
    raised.SecurityLevel = 20 + g;
    PreparedDoorFile doorFile;
    if (writeDoorFile) PrepareDoorInfo(s.ctx.env.fs, raised, doorFile);
    const double asked = NowMs();
    {
      IndexLock lock(s.ctx);
      const double granted = NowMs();
      const double cpu = CpuMs();
      const rusage before = ThreadUsage();
      if (IsDuplicateAtGrant(s.ctx, check)) _exit(3);
      if (writeDoorFile) {
        s.ctx.door.SecurityLevel = raised.SecurityLevel;
        if (CommitDoorFile(s.ctx, doorFile) != 0) _exit(4);
      }
      if (!ValidatedLogRecordsTheCaller(s.ctx, check)) LogPhoneNumber(s.ctx, true);
      AddNumberToIndex(s.ctx, lock);
      const rusage after = ThreadUsage();
      times.push_back({asked, granted, 0, granted - asked, NowMs() - granted, CpuMs() - cpu,
                       after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw});
    }
    times.back().released = NowMs();
  }
  const auto bytes = static_cast<ssize_t>(times.size() * sizeof(Times));
  if (write(outFd, times.data(), static_cast<std::size_t>(bytes)) != bytes) _exit(2);
  _exit(0);
}

void Print(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%s_ms_median=%.3f %s_ms_p99=%.3f %s_ms_max=%.3f ", what, v[v.size() / 2], what,
              v[std::min(v.size() - 1, v.size() * 99 / 100)], what, v.back());
}

int Grants(const std::string& dir, int nodes, int grants, bool doorFile) {
  int start[2];
  int out[2];
  if (pipe(start) != 0 || pipe(out) != 0) return 2;
  std::vector<pid_t> pids;
  for (int n = 0; n < nodes; ++n) {
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      close(start[1]);
      close(out[0]);
      Node(dir, n, grants, doorFile, start[0], out[1]);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(out[1]);
  usleep(200000);  // every node set up
  const double begun = NowMs();
  close(start[1]);  // go
  std::vector<double> waits;
  std::vector<double> held;
  std::vector<double> heldCpu;
  long blocked = 0;
  long preempted = 0;
  std::vector<Times> all;
  Times t;
  while (read(out[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t)) {
    all.push_back(t);
    waits.push_back(t.wait);
    held.push_back(t.held);
    heldCpu.push_back(t.heldCpu);
    blocked += t.blocked > 0;
    preempted += t.preempted > 0;
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  if (failed != 0 || waits.empty()) {
    std::printf("nodes_failed=%d\n", failed);
    return 1;
  }
  std::printf("nodes=%d grants=%zu ", nodes, waits.size());
  Print("wait", waits);
  Print("held", held);
  Print("held_cpu", heldCpu);
  std::printf("held_blocked=%ld held_preempted=%ld ", blocked, preempted);
  // The hand-over: for a grant that asked while another held the lock, the
  // time from that holder's release to this grant's taking it. A waiter
  // that is woken by the release takes it at once; one that sleeps between
  // looks finds it free only at its next look.
  std::sort(all.begin(), all.end(), [](const Times& x, const Times& y) { return x.granted < y.granted; });
  std::vector<double> handover;
  double lockFree = 0;  // time the lock was free while a node waited for it
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].asked < all[i - 1].released) {
      handover.push_back(all[i].granted - all[i - 1].released);
      lockFree += all[i].granted - all[i - 1].released;
    }
  }
  if (!handover.empty()) Print("handover", handover);
  std::printf("handovers=%zu free_while_waited_ms=%.1f ", handover.size(), lockFree);
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  std::printf("total_ms=%.1f load=%.1f\n", NowMs() - begun, load);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "--make") {
    const std::size_t n = std::strtoull(a[2].c_str(), nullptr, 10);
    bench::WriteIndexFile(a[1] + "/" + std::string(kIndexFileName), n);
    bench::WriteValidatedLog(a[1] + "/VTVR.VAL", n);
    FakeClock clock;
    bench::WriteCallerList(a[1] + "/" + std::string(kCallerListFileName), n, DayNumber(clock.Now()));
    bench::WriteBadList(a[1] + "/VTVR.BAD", n);
    return 0;
  }
  if (a.size() == 3 && a[0] == "--rss") return Rss(a[1], a[2]);
  if ((a.size() == 4 || (a.size() == 5 && a[4] == "no-door-file")) && a[0] == "--grants") {
    return Grants(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), a.size() == 4);
  }
  std::fprintf(stderr,
               "usage: history_probe --make DIR N | --rss KIND DIR | --grants DIR NODES GRANTS [no-door-file]\n");
  return 2;
}
