#pragma once
// Shared pieces of the fuzz targets: a check that stops the run on a broken
// property, one temporary directory per process that each input starts from
// empty, and a session context on the fake platform.
#include "platform/fakes.h"
#include "session/door_exit.h"
#include "session/session_context.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// A property every input must keep; a broken one is a finding, reported
// like a crash so that libFuzzer saves the input.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace vtvr::fuzz {

// The process's TestEnv (its directory is removed at exit). Reset() empties
// the directory, brings the fakes back to their first state and returns it.
class FuzzEnv {
 public:
  static TestEnv& Reset() {
    TestEnv& t = Instance();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(t.Dir(), ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
    t.fs.ClearFaults();
    t.screen.ClearLines();
    t.screen.SetWindow(1, 1, LocalScreen::kColumns, LocalScreen::kRows);
    t.screen.SetAttr(MemoryScreen::kDefaultAttr);
    t.screen.ClearWindow();
    t.clock.Set(DateTime{2000, 1, 1, 12, 0, 0, 0});
    t.keyboard = FakeKeyboard();
    t.speaker.tones.clear();
    t.port().input.clear();
    t.port().output.clear();
    t.port().carrier = true;
    t.port().hasModemLines = true;
    t.port().peerClosed = false;
    t.port().onWrite = nullptr;
    t.random.Script({});
    return t;
  }

 private:
  static TestEnv& Instance() {
    static TestEnv env;
    return env;
  }
};

// A string of at most `max` bytes taken from the input, ended early by a
// zero byte (so that one input can hold several fields).
inline std::string TakeField(FuzzedDataProvider& in, std::size_t max) {
  std::string s;
  while (s.size() < max && in.remaining_bytes() > 0) {
    const char c = in.ConsumeIntegral<char>();
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

// Runs `body`; a DoorExit (the door's way of ending the run) is a finding
// unless `allowed` says that exit code is expected here. Returns the exit
// code, or -1 when the body returned normally.
template <typename Body, typename Allowed>
int RunDoorCode(Body body, Allowed allowed) {
  try {
    body();
  } catch (const DoorExit& e) {
    if (!allowed(e.code)) {
      std::fprintf(stderr, "unexpected end of the program, exit code %d\n", e.code);
      std::abort();
    }
    return e.code;
  }
  return -1;
}

template <typename Body>
int RunDoorCode(Body body) {
  return RunDoorCode(body, [](int) { return false; });
}

}  // namespace vtvr::fuzz
