#pragma once
// One run's state, passed by reference to everything above the platform
// layer: the settings, the caller's door information, the INI file, the
// console and the program-wide variables. There are no mutable globals.
#include "config/config_record.h"
#include "host/door_info.h"
#include "host/host_settings.h"
#include "platform/env.h"
#include "shared/session_state.h"

#include <memory>
#include <string_view>

namespace vtvr {

class CommandLine;
class IniFile;
class DoorConsole;
struct LockTable;

struct SessionContext {
  explicit SessionContext(Env& env);
  ~SessionContext();
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  Env& env;
  ConfigRecord config;
  SessionState state;
  HostDoorInfo door;
  HostSettings host;                   // [Host] of VTVR.INI, read right after it is loaded
  std::unique_ptr<CommandLine> cmd;    // always set (empty command line by default)
  std::unique_ptr<IniFile> ini;        // set once VTVR.INI is loaded, released at door close
  std::unique_ptr<DoorConsole> console;  // set once the console is open
  std::unique_ptr<LockTable> locks;    // always set
};

// A line on the local screen only (the sysop's notes: never to the caller).
void Local(SessionContext& ctx, std::string_view line);

}  // namespace vtvr
