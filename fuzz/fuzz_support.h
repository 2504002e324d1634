#pragma once
// Shared pieces of the fuzz targets: a check that stops the run on a broken
// property, one temporary directory per process that each input starts from
// empty, and a session context on the fake platform.
#include "config/ini_file.h"
#include "shared/door_exit.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A string of at most `max` bytes taken from the front of the input, ended
// early by a zero byte (so that one input can hold several fields; the
// numbers a target takes come from the input's end).
inline std::string TakeField(FuzzedDataProvider& in, std::size_t max) {
  std::string s;
  while (s.size() < max && in.remaining_bytes() > 0) {
    const char c = in.ConsumeBytes<char>(1)[0];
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

namespace vtvr::fuzz {

// The lines of a text file as the door's readers take them: CR LF, LF or a
// lone CR ends a line, Ctrl-Z ends the text, a last line without an end
// counts, each line is cut to `maxLine` characters.
inline std::vector<std::string> TextLines(std::string_view bytes, std::size_t maxLine = 255) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    if (line.size() < maxLine) line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// The stored lines of a section, walked on an instance of its own (each walk
// runs to its end, so the next one starts at the first line).
inline std::vector<std::string> SectionLines(IniFile& ini, std::string_view section) {
  std::vector<std::string> lines;
  std::string line;
  while (ini.NextValue(section, line)) lines.push_back(line);
  return lines;
}

}  // namespace vtvr::fuzz
