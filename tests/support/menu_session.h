#pragma once
// A session for the menu tests: a console on the fake platform, local (the
// sysop's keyboard types the script, its end is a time-out) or remote (the
// caller's line carries the script), an optional VTVR.INI and display files
// in the current directory.
#include "config/ini_file.h"
#include "console/door_console.h"
#include "shared/session_context.h"
#include "shared/session_state.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace vtvr::test {

// Texts the menus look up, marked so that a test can find them.
inline constexpr std::string_view kMenuIni =
    "[Messages]\r\n"
    "NoTerm=<no terminal>\r\n"
    "MaxAttemp=<too many attempts>\r\n"
    "ReallyQ=<really quit?>\r\n"
    "[LogFile]\r\n"
    "SysopUtil=Sysop utilities at %1\r\n";

class MenuSession {
 public:
  explicit MenuSession(bool remote = false) : remote_(remote) {
    ctx.config.ProgramDir = "";  // display files in the current directory
    ctx.door.SecurityLevel = 10;
    ctx.door.PhoneNumber = "800-555-1212";
    ctx.door.UserName = "Ann Caller";
    ctx.door.BaudRate = remote ? 2400 : 0;
    ctx.state.callBackEntry = std::make_unique<CallBackEntry>();
    ctx.state.callBackEntry->TerminalName = remote ? "Unknown" : "Local";
  }

  // Loads VTVR.INI with the door's flags.
  void Ini(std::string_view text) {
    t.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_NE(ctx.ini, nullptr);
  }

  DoorConsole& Open() {
    if (remote_) t.keyboard.SetEndless(true);  // the sysop types nothing
    ctx.console = std::make_unique<DoorConsole>(ctx);
    EXPECT_TRUE(ctx.console->Open(ctx.door.ComPort - 1, 1, ctx.door));
    t.port().TakeOutput();
    t.screen.ClearLines();
    return *ctx.console;
  }

  // What the caller (remote) or the sysop (local) types.
  void Type(std::string_view keys) {
    if (remote_) t.port().Feed(keys);
    else t.keyboard.PushText(keys);
  }

  // What the caller got (remote) or the local screen showed (local).
  std::string Output() { return remote_ ? t.port().TakeOutput() : t.screen.Text(); }

  // The node trace file, "" when none was written.
  std::string Trace() { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }

  CallBackEntry& Entry() { return *ctx.state.callBackEntry; }

  TestEnv t;
  SessionContext ctx{t.env()};

 private:
  bool remote_;
};

inline std::size_t CountOf(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace vtvr::test
