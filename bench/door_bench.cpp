// The door's heavy operations, each registered next to its reference: the
// best this machine does on the same data. A case is named "<case>" and its
// reference "<case>:ref"; scripts/bench.sh pairs them into ratios.
#include "bench_data.h"

#include "config/ini_file.h"
#include "console/ansi_interpreter.h"
#include "host/user_record.h"
#include "platform/clock.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include "platform/posix_file_system.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr::bench {
namespace {

// The case names in main repeat these sizes as plain text, so a change here needs one there. The
// line count must stay above 326: IniText gives no [Bench] keys below that, and the lookups take a
// remainder by the number of keys.
constexpr std::size_t kIniLines = 3000;
constexpr int kIniLookups = 10000;
constexpr std::size_t kAnsiBytes = 1 << 20;

// Reads a whole file with read() in chunks of about 1 MiB (a whole number
// of records) and hands every record to `touch`; the floor for any scan.
template <typename Touch>
std::size_t PlainRead(const std::string& path, std::size_t recordSize, Touch touch,
                      std::size_t chunkBytes = 1u << 20) {
  // Rounded down to whole records: 1 MiB with 315-byte records gives 3328 of them, 1048320 bytes,
  // and 5040 gives exactly 16. A chunk smaller than one record would round to 0 and end the scan
  // at once.
  const std::size_t chunk = chunkBytes / recordSize * recordSize;
  // Kept between calls, so that repeated iterations time the reading and not the allocation. Its
  // contents change with the next read, so touch must not hold on to the pointer it gets.
  static thread_local std::vector<unsigned char> buffer;
  buffer.resize(chunk);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::size_t have = 0, records = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + have, chunk - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    const std::size_t whole = have / recordSize;
    for (std::size_t i = 0; i < whole; ++i) touch(buffer.data() + i * recordSize);
    records += whole;
    const std::size_t rest = have - whole * recordSize;
    // A short read can end inside a record. With 13-byte entries and 30 bytes read, two are handed
    // out and the last 4 bytes move to the front for the next read to complete. The rest is
    // shorter than a record, so there is room left to read into.
    std::memmove(buffer.data(), buffer.data() + whole * recordSize, rest);
    have = rest;
  }
  ::close(fd);
  return records;
}

// A node directory with the door's files and the generated data, and one
// session per user-file size.
struct Workspace {
  TestEnv t;
  test::NodeFixture node{t.Dir()};
  // The door's sessions reach the files as the real door does: the POSIX
  // file system itself, without the test double's fault rules in between.
  Env env{t.clock, t.realFs, t.screen, t.keyboard, t.speaker, t.serial, t.random, t.environment};
  std::vector<std::unique_ptr<SessionContext>> sessions;  // per user-file size
  std::vector<std::string> userFiles;
  std::string iniFile;
  std::vector<std::string> iniKeys;
  std::string ansi;

  explicit Workspace(const std::vector<std::size_t>& userCounts) {
    node.WriteAll();
    for (std::size_t count : userCounts) {
      const std::string dir = "U" + std::to_string(count);
      std::filesystem::create_directories(node.Path(dir));
      userFiles.push_back(node.Path(dir + "\\VTUSERS.DAT"));
      WriteUserFile(userFiles.back(), count);
      auto ctx = std::make_unique<SessionContext>(env);
      ctx->config = node.config;
      ctx->config.HostWorkDir = dir + "\\";
      ctx->config.AllowDuplicates = false;
      ctx->config.UseIndex = false;
      ctx->config.ScanValidatedLog = false;
      ctx->door.PhoneNumber = kAbsentPhone;
      ctx->door.UserName = "ADA CALLER";
      ctx->ini = IniFile::Load(env.fs, env.screen, "VTVR.INI", IniFile::kDoorFlags);
      if (!ctx->ini) throw std::runtime_error("VTVR.INI not loaded");
      sessions.push_back(std::move(ctx));
    }
    iniFile = node.Path("BENCH.INI");
    std::ofstream(iniFile, std::ios::binary) << IniText(kIniLines, iniKeys);
    ansi = AnsiScreens(kAnsiBytes);
  }
};

// A board's history of `count` validations in a directory of its own (the
// door reads these files in its current directory): VTVR.IDX, VTVR.VAL,
// VTVR.LST and VTVR.BAD of `count` entries each, and sessions of a caller
// whose number and name none of them holds, so every scan reads to the end.
struct History {
  std::size_t count;
  std::string dir;
  PosixFileSystem fs;
  Env env;
  SessionContext val;     // [Host] UserFile=none: VTVR.VAL is the list of validated numbers
  SessionContext index;   // UseIndex, LocalAreaCode 200
  SessionContext bare;    // UseIndex, no LocalAreaCode
  std::int64_t validatedLogSize = 0;

  History(Workspace& ws, std::size_t n)
      : count(n), dir(MakeDir(ws, n)), fs(dir),
        env{ws.t.clock, fs, ws.t.screen, ws.t.keyboard, ws.t.speaker, ws.t.serial, ws.t.random, ws.t.environment},
        val(env), index(env), bare(env) {
    WriteIndexFile(Path(kIndexFileName), n);
    WriteValidatedLog(Path("VTVR.VAL"), n);
    WriteCallerList(Path(kCallerListFileName), n, DayNumber(ws.t.clock.Now()));
    WriteBadList(Path("VTVR.BAD"), n);
    for (SessionContext* ctx : {&val, &index, &bare}) {
      ctx->config = ws.node.config;
      ctx->config.AllowDuplicates = false;
      ctx->config.ScanValidatedLog = false;
      ctx->config.TraceLog = false;
      ctx->config.UseIndex = ctx != &val;
      ctx->host.NoUserFile = ctx == &val;
      ctx->door.PhoneNumber = kAbsentPhone;
      ctx->door.HostPhoneNumber = kAbsentPhone;
      ctx->door.UserName = "ADA CALLER";
      ctx->door.UserRecordNo = kAbsentRecord;
      ctx->ini = IniFile::Load(ws.env.fs, ws.env.screen, "VTVR.INI", IniFile::kDoorFlags);
      if (!ctx->ini) throw std::runtime_error("VTVR.INI not loaded");
    }
    bare.config.LocalAreaCode = "";
    validatedLogSize = static_cast<std::int64_t>(std::filesystem::file_size(Path("VTVR.VAL")));
  }
  std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
  static std::string MakeDir(Workspace& ws, std::size_t n) {
    const std::string d = ws.node.Path("H" + std::to_string(n));
    std::filesystem::create_directories(d);
    return d;
  }
};

// Reads a whole file with read() in 1 MiB blocks (or `block` bytes),
// looking at nothing: the floor for a scan of a text file or of records
// that are not compared. The list files must be read 4096 bytes at a time.
void PlainBlocks(benchmark::State& state, const std::string& path, std::size_t block = 1u << 20) {
  std::vector<unsigned char> buffer(block);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void ValScan(benchmark::State& state, Workspace& ws, History& h) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsDuplicateNumber(h.val));
    ws.t.screen.ClearLines();
  }
}

void IndexScan(benchmark::State& state, Workspace& ws, SessionContext& ctx) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsNumberInIndex(ctx, kAbsentPhone));
    ws.t.screen.ClearLines();
  }
}

void IndexScanRef(benchmark::State& state, const std::string& path) {
  const IndexEntryBytes wanted = EncodeIndexEntry(kAbsentPhone);
  for (auto _ : state) {
    std::size_t hits = 0;
    PlainRead(path, kIndexEntrySize, [&](const unsigned char* e) {
      hits += std::memcmp(e, wanted.data(), kIndexEntrySize) == 0;
    });
    benchmark::DoNotOptimize(hits);
  }
}

void ListLoad(benchmark::State& state, History& h) {
  for (auto _ : state) {
    CallBackEntry entry;
    LoadCallerListEntry(h.index, entry);
    benchmark::DoNotOptimize(entry.ListPosition);
  }
}

// A purge that removes nothing: every generated entry is dated today by
// the same clock, and none is the caller's.
void ListPurge(benchmark::State& state, History& h) {
  for (auto _ : state) {
    CallBackEntry entry;
    PurgeCallerList(h.index, entry);
    benchmark::DoNotOptimize(entry.ListPosition);
  }
}

void BadScan(benchmark::State& state, Workspace& ws, History& h) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsDoNotValidate(h.index));
    ws.t.screen.ClearLines();
  }
}

// What a grant runs while it holds VTVR.IXL to judge the number once more
// (after the full judgement before the lock, PrepareGrantCheck).
void GrantLocked(benchmark::State& state, History& h) {
  GrantCheck check = PrepareGrantCheck(h.index, h.validatedLogSize);
  for (auto _ : state) {
    IndexLock lock(h.index);
    benchmark::DoNotOptimize(IsDuplicateAtGrant(h.index, check));
  }
}

// --- duplicate scan of the user file ---------------------------------------

void UserScan(benchmark::State& state, Workspace& ws, std::size_t which) {
  SessionContext& ctx = *ws.sessions[which];
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsDuplicateNumber(ctx));
    // Part of the timed loop; it keeps screen lines from one pass from piling up over the
    // iterations.
    ws.t.screen.ClearLines();
  }
  // The library divides this total by the measured time to get a rate, so it has to cover all
  // iterations: 100000 records of 315 bytes count as 31500000 bytes for each pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(ws.userFiles[which])));
}

// `chunk`: bytes a read() asks for; the reference reads about 1 MiB, the
// second reference 5040 bytes, the buffer the door's scan must use.
void UserScanRef(benchmark::State& state, Workspace& ws, std::size_t which, std::size_t chunk) {
  const std::string_view wanted = kAbsentPhone;
  for (auto _ : state) {
    std::size_t hits = 0;
    PlainRead(ws.userFiles[which], UserRecord::kSize, [&](const unsigned char* r) {
      const unsigned char* phone = r + UserRecord::kPhoneOffset;
      // The field holds a length byte followed by the characters, so the length is compared first
      // and the text from the second byte on. The wanted number is absent, so hits stays 0 and the
      // whole file is read, as in the case it is paired with.
      hits += phone[0] == wanted.size() && std::memcmp(phone + 1, wanted.data(), wanted.size()) == 0;
    }, chunk);
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(ws.userFiles[which])));
}

// --- index lookup -----------------------------------------------------------

// --- INI file ---------------------------------------------------------------

void IniLoad(benchmark::State& state, Workspace& ws) {
  for (auto _ : state) {
    // The loaded object dies at the end of each pass, so the time includes freeing it as well as
    // reading and parsing.
    auto ini = IniFile::Load(ws.env.fs, ws.env.screen, "BENCH.INI", IniFile::kDoorFlags);
    benchmark::DoNotOptimize(ini.get());
  }
}

// The lines of a text as views into it: what a load must do at the least.
std::vector<std::string_view> SplitViews(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    if (stop > start) lines.emplace_back(text.data() + start, stop - start);
    start = end + 1;
  }
  return lines;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  char buf[1 << 16];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

void IniLoadRef(benchmark::State& state, Workspace& ws) {
  for (auto _ : state) {
    std::string text = ReadWhole(ws.iniFile);
    auto lines = SplitViews(text);
    benchmark::DoNotOptimize(lines.data());
  }
}

void IniLookup(benchmark::State& state, Workspace& ws) {
  auto ini = IniFile::Load(ws.env.fs, ws.env.screen, "BENCH.INI", IniFile::kDoorFlags);
  if (!ini) throw std::runtime_error("BENCH.INI not loaded");
  for (auto _ : state) {
    for (int i = 0; i < kIniLookups; ++i) {
      // One iteration is 10000 lookups, so the reported time is for all of them. The keys are the
      // last 100 of 1500, Key1401 to Key1500, each asked for 100 times, which makes a linear
      // search pass at least 1400 lines.
      benchmark::DoNotOptimize(ini->ReadString("Bench", ws.iniKeys[static_cast<std::size_t>(i) % ws.iniKeys.size()]));
    }
  }
}

// The same linear lookups (section by exact name, key by leading part, both
// folding a..z) over the lines kept as views, answering views.
void IniLookupRef(benchmark::State& state, Workspace& ws) {
  const std::string text = ReadWhole(ws.iniFile);
  struct Section {
    std::string_view name;
    std::vector<std::string_view> lines;
  };
  // The first section has no name and takes the lines that come before any header, such as the
  // opening comment.
  std::vector<Section> sections(1);
  for (std::string_view line : SplitViews(text)) {
    if (line.front() == '[') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
    } else {
      sections.back().lines.push_back(line);
    }
  }
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  // Reads n characters of both views without checking their sizes, so callers must pass an n that
  // fits the shorter one.
  auto same = [&](std::string_view a, std::string_view b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  };
  auto lookup = [&](std::string_view section, std::string_view key) -> std::string_view {
    for (const Section& s : sections) {
      if (s.name.size() != section.size() || !same(s.name, section, section.size())) continue;
      for (std::string_view line : s.lines) {
        // Only the shared leading part is compared, so the first line that begins with the key
        // wins: Key1401 matches "Key1401=51837" and the answer is "51837". A line shorter than the
        // key also matches if it equals the key's beginning.
        if (same(line, key, std::min(line.size(), key.size()))) {
          const std::size_t eq = line.find('=');
          return eq == std::string_view::npos ? line : line.substr(eq + 1);
        }
      }
      // The first section of that name settles the search; a later one with the same name is not
      // tried.
      return {};
    }
    return {};
  };
  for (auto _ : state) {
    for (int i = 0; i < kIniLookups; ++i) {
      benchmark::DoNotOptimize(lookup("Bench", ws.iniKeys[static_cast<std::size_t>(i) % ws.iniKeys.size()]));
    }
  }
}

// --- ANSI interpreter -------------------------------------------------------

void Ansi(benchmark::State& state, Workspace& ws) {
  for (auto _ : state) {
    // Built anew for each pass because the text may stop inside an escape sequence, and a reused
    // parser would carry that state into the next pass.
    MemoryScreen screen;
    FakeSpeaker speaker;
    AnsiInterpreter ansi(screen, speaker);
    ansi.AnsiWriteText(ws.ansi);
    benchmark::DoNotOptimize(screen.CharAt(1, 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(ws.ansi.size()));
}

void AnsiRef(benchmark::State& state, Workspace& ws) {
  for (auto _ : state) {
    VTerm* vt = vterm_new(LocalScreen::kRows, LocalScreen::kColumns);
    // The data holds single CP437 bytes from 0xB0 up. As UTF-8 they would be malformed sequences,
    // so the terminal is told to take each byte as one character.
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, ws.ansi.data(), ws.ansi.size());
    VTermScreenCell cell;
    // Reading a cell gives the pass a result to keep. Positions here count from 0, so this is the
    // same corner as CharAt(1, 1) in the case above.
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell.chars[0]);
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(ws.ansi.size()));
}

}  // namespace
}  // namespace vtvr::bench

int main(int argc, char** argv) {
  using namespace vtvr::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // VTVR_BENCH_SMALL=1 builds the small user file only (for profiling runs).
  const char* small = std::getenv("VTVR_BENCH_SMALL");
  const bool smallOnly = small != nullptr && *small != '\0' && *small != '0';
  const std::vector<std::size_t> userCounts =
      smallOnly ? std::vector<std::size_t>{100000} : std::vector<std::size_t>{100000, 1000000};
  Workspace ws(userCounts);
  // The history cases at 100 000, 1 000 000 and 10 000 000 validations;
  // VTVR_BENCH_HISTORY_MAX lowers the largest.
  std::size_t historyMax = 10000000;
  if (const char* max = std::getenv("VTVR_BENCH_HISTORY_MAX")) historyMax = std::strtoull(max, nullptr, 10);
  std::vector<std::unique_ptr<History>> histories;
  for (std::size_t n : {std::size_t{100000}, std::size_t{1000000}, std::size_t{10000000}}) {
    if (n <= historyMax) histories.push_back(std::make_unique<History>(ws, n));
  }

  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  for (std::size_t i = 0; i < userCounts.size(); ++i) {
    const std::string name = "user_scan/" + std::to_string(userCounts[i]);
    ms(benchmark::RegisterBenchmark(name.c_str(), UserScan, std::ref(ws), i));
    ms(benchmark::RegisterBenchmark((name + ":ref").c_str(), UserScanRef, std::ref(ws), i, std::size_t{1} << 20));
    ms(benchmark::RegisterBenchmark((name + ":ref5040").c_str(), UserScanRef, std::ref(ws), i, std::size_t{5040}));
  }
  for (auto& h : histories) {
    const std::string n = "/" + std::to_string(h->count);
    const std::string idx = h->Path(vtvr::kIndexFileName);
    ms(benchmark::RegisterBenchmark(("val_scan" + n).c_str(), ValScan, std::ref(ws), std::ref(*h)));
    ms(benchmark::RegisterBenchmark(("val_scan" + n + ":ref").c_str(), PlainBlocks, h->Path("VTVR.VAL"), std::size_t{1} << 20));
    ms(benchmark::RegisterBenchmark(("val_scan" + n + ":ref4096").c_str(), PlainBlocks, h->Path("VTVR.VAL"), std::size_t{4096}));
    ms(benchmark::RegisterBenchmark(("index_lookup" + n).c_str(), IndexScan, std::ref(ws), std::ref(h->index)));
    ms(benchmark::RegisterBenchmark(("index_lookup" + n + ":ref").c_str(), IndexScanRef, idx));
    ms(benchmark::RegisterBenchmark(("index_lookup_no_area" + n).c_str(), IndexScan, std::ref(ws), std::ref(h->bare)));
    ms(benchmark::RegisterBenchmark(("index_lookup_no_area" + n + ":ref").c_str(), IndexScanRef, idx));
    ms(benchmark::RegisterBenchmark(("lst_load" + n).c_str(), ListLoad, std::ref(*h)));
    ms(benchmark::RegisterBenchmark(("lst_load" + n + ":ref").c_str(), PlainBlocks, h->Path(vtvr::kCallerListFileName), std::size_t{1} << 20));
    ms(benchmark::RegisterBenchmark(("lst_purge" + n).c_str(), ListPurge, std::ref(*h)));
    ms(benchmark::RegisterBenchmark(("lst_purge" + n + ":ref").c_str(), PlainBlocks, h->Path(vtvr::kCallerListFileName), std::size_t{1} << 20));
    ms(benchmark::RegisterBenchmark(("bad_scan" + n).c_str(), BadScan, std::ref(ws), std::ref(*h)));
    ms(benchmark::RegisterBenchmark(("bad_scan" + n + ":ref").c_str(), PlainBlocks, h->Path("VTVR.BAD"), std::size_t{1} << 20));
    ms(benchmark::RegisterBenchmark(("bad_scan" + n + ":ref4096").c_str(), PlainBlocks, h->Path("VTVR.BAD"), std::size_t{4096}));
    ms(benchmark::RegisterBenchmark(("grant_locked" + n).c_str(), GrantLocked, std::ref(*h)));
    ms(benchmark::RegisterBenchmark(("grant_locked" + n + ":ref").c_str(), IndexScanRef, idx));
  }
  auto us = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->UseRealTime(); };
  us(benchmark::RegisterBenchmark("ini_load/3000", IniLoad, std::ref(ws)));
  us(benchmark::RegisterBenchmark("ini_load/3000:ref", IniLoadRef, std::ref(ws)));
  us(benchmark::RegisterBenchmark("ini_lookup/10000", IniLookup, std::ref(ws)));
  us(benchmark::RegisterBenchmark("ini_lookup/10000:ref", IniLookupRef, std::ref(ws)));
  ms(benchmark::RegisterBenchmark("ansi/1MiB", Ansi, std::ref(ws)));
  ms(benchmark::RegisterBenchmark("ansi/1MiB:ref", AnsiRef, std::ref(ws)));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
