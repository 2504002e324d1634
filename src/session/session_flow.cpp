#include "session/session_flow.h"

#include "config/ini_file.h"
#include "config/load_config.h"
#include "config/messages.h"
#include "console/caller_line.h"
#include "console/console_editor_io.h"
#include "console/door_console.h"
#include "console/main_menu.h"
#include "console/settings_display.h"
#include "console/status_line.h"
#include "host/host_data.h"
#include "host/host_settings.h"
#include "host/user_file.h"
#include "logs/log_files.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "rules/validation_flow.h"
#include "session/door_close.h"
#include "session/environment_detection.h"
#include "session/fatal_error.h"
#include "session/open_console.h"
#include "shared/command_line.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"
#include "shared/version.h"

#include <cerrno>
#include <memory>
#include <string>

namespace vtvr {

namespace {

constexpr std::uint16_t kDebugDoorOption = 0x800;
constexpr std::uint8_t kGreetingDisplayMode = 17;
constexpr std::uint8_t kDisplayFileMissing = 1;

// There are no code overlays: nothing is loaded into an overlay buffer.
constexpr long kOverlayBufferSize = 0;

// The command line asks for the editor. Options are found anywhere in the
// text, so a run that names a door file (-D: a BBS started it) never asks:
// a "-setup" in the drop file's path, or in a caller's text the BBS put on
// the line, would give the caller the editor.
bool SetupAsked(const CommandLine& cmd) {
  return (cmd.Has("SETUP") || cmd.Has("INSTALL") || cmd.Has("UPDATE")) && !cmd.Has("D");
}

// The editor asked for, or there is nothing to run the door with yet.
bool SetupRequested(SessionContext& ctx) { return SetupAsked(*ctx.cmd) || !ctx.env.fs.Exists(kConfigFileName); }

// Whoever has the keyboard may be the sysop: the door was started by hand at
// a terminal, not by a BBS for a caller (no door file named or found) and
// not with standard I/O on a pipe. Only then does a door that is not set up
// start the editor by itself: the editor asks no password, and what it
// saves (levels, the sysop password, the caller-ID file) every later run of
// every node in the directory uses.
bool SysopMayBeAtTheKeyboard(SessionContext& ctx) {
  const LocalTerminal* terminal = ctx.env.terminal;
  return terminal != nullptr && terminal->IsTerminal() && !DoorFileGiven(ctx, ctx.state.DoorFileType);
}

constexpr std::string_view kSetUpAtTheConsole =
    "set the door up at the console first (vtvr -SETUP, or vtvrcfg init)";

// Fatal error 6 in place of the editor a missing VTVR.DAT would start. The
// INI is read first where it can be, for the error's text and so that a
// caller on standard I/O is not shown the sysop's lines.
[[noreturn]] void RefuseSetup(SessionContext& ctx) {
  std::string name = ctx.cmd->ValueAsTyped("I");
  if (name.size() > kIniNameMax) name.resize(kIniNameMax);
  if (name.empty()) name = std::string(kDefaultIniName);
  if (ctx.env.fs.Exists(name)) ctx.ini = IniFile::Load(ctx.env.fs, ctx.env.screen, name, IniFile::kDoorFlags);
  FatalError(ctx, kErrorNoSetup, "No " + ctx.env.fs.FullPath(std::string(kConfigFileName)) + ": " +
                                     std::string(kSetUpAtTheConsole));
}

void Greet(SessionContext& ctx) {
  DoorConsole& console = *ctx.console;
  console.DisplayMode = kGreetingDisplayMode;
  ShowBanner(ctx);
  console.WriteLine("");
  console.WriteLine("Validating user on " + std::string(ctx.config.BbsName.view()));
  console.WriteLine("Sysop : " + std::string(ctx.config.SysopName.view()));

  const std::string programDir(ctx.config.ProgramDir.view());
  console.ShowFile(programDir, "CBOPEN", ctx.state.LastOutcome, "");
  console.ShowFile(programDir, "SETTINGS", ctx.state.LastOutcome, "");
  if (ctx.state.LastOutcome == kDisplayFileMissing) ShowSettings(ctx);
}

// The signal behind a carrier loss, for the sysop: the BBS's SIGHUP, or a
// request to end.
void TraceSignal(SessionContext& ctx) {
  if (ctx.env.hangup == nullptr) return;
  const std::string name = ctx.env.hangup->Name();
  if (name.empty()) return;
  TraceLine(ctx, "  " + name + (name == "SIGHUP" ? ": the BBS says the caller hung up" : ": the door was asked to end"));
}

}  // namespace

void ShowStartBanner(SessionContext& ctx) {
  Local(ctx, "VTVR \xFE Vantorel Call-Back");
  ctx.env.screen.Write("Version " VTVR_VERSION " \xFE Release: " VTVR_RELEASE_DATE "\n");
  ctx.env.screen.Write("\r\n");
}

void LoadIni(SessionContext& ctx) {
  std::string name = ctx.cmd->ValueAsTyped("I");
  if (name.size() > kIniNameMax) name.resize(kIniNameMax);
  const bool named = !name.empty();
  if (!named) name = std::string(kDefaultIniName);
  int error = 0;
  ctx.ini = IniFile::Load(ctx.env.fs, ctx.env.screen, name, IniFile::kDoorFlags, &error);
  if (!ctx.ini) {
    FatalError(ctx, kErrorIniMissing, "Tried " + ctx.env.fs.FullPath(name) + (named ? " (named by -I)" : "") +
                                          ": " + SystemErrorText(error));
  }
}

void InitCallBackEntry(SessionContext& ctx) {
  CallBackEntry& entry = *ctx.state.callBackEntry;
  entry.WaitString = "";
  entry.HelpFile = "";
  entry.TerminalName = IsLocalSession(ctx) ? "Local" : "Unknown";
  entry.Attempts = 0;
  entry.ListPosition = -1;
  LoadCallerListEntry(ctx, entry);
}

int RunSession(SessionContext& ctx) {
  SessionState& state = ctx.state;
  const CommandLine& cmd = *ctx.cmd;

  // The local screen is a terminal or a plain output stream, never a
  // multitasker's virtual screen, so there is no line about one; nor is
  // there an overlay to load.
  ShowStartBanner(ctx);

  LoadConfig(ctx);
  if (SetupRequested(ctx)) {
    if (!SetupAsked(cmd) && !SysopMayBeAtTheKeyboard(ctx)) RefuseSetup(ctx);
    if (ctx.env.terminal != nullptr) ctx.env.terminal->Release();
    (void)RunSetupEditor(ctx);
    return kExitNormal;
  }

  // No exit handler of our own is chained: main gives the terminal back on
  // every way out. Ctrl-Break is an ordinary key of the raw-mode keyboard.
  state.LastOutcome = 0;
  state.StartSpeed = 0;
  ctx.door.Node = 1;
  ctx.door.Ansi = false;
  ctx.door.BaudRate = 0;
  ctx.door.UserName = "Unknown";
  state.DetectionDone = false;

  LoadIni(ctx);
  ReadHostSettings(ctx);

  state.DebugMode = cmd.Has("G") || cmd.Has("DEBUG");
  if (state.DebugMode) {
    state.DoorOptions = static_cast<std::uint16_t>(state.DoorOptions | kDebugDoorOption);
    Local(ctx, "\xFE DEBUG: Current overlay buffer size = " + std::to_string(kOverlayBufferSize));
    // A process here has no fixed heap to report the free part of.
    Local(ctx, "\xFE DEBUG: Available memory = 0");
  }

  ctx.config.TraceLog = true;
  state.SysopCallBack = false;

  if (ctx.config.SetupDate == 0) {
    // With the caller on standard I/O the local screen is the caller's, and a
    // caller may be at the keyboard of any run a BBS started: the editor is
    // not run there.
    if (CallerLineSettingOf(ctx) == CallerLineSetting::kStdio || !SysopMayBeAtTheKeyboard(ctx)) {
      FatalError(ctx, kErrorNoSetup, "SetupDate in VTVR.DAT is 0: " + std::string(kSetUpAtTheConsole));
    }
    if (ctx.env.terminal != nullptr) ctx.env.terminal->Release();
    (void)RunSetupEditor(ctx);
    if (ctx.config.SetupDate == 0) {
      FatalError(ctx, kErrorNoSetup, "SetupDate in VTVR.DAT is 0: save the settings in the setup editor (vtvr -SETUP)");
    }
  }

  if (const std::string users = UserFilePath(ctx); UserFileInUse(ctx) && !ctx.env.fs.Exists(users)) {
    std::int64_t size = 0;
    const int error = ctx.env.fs.FileSize(users, size);
    FatalError(ctx, kErrorNoUserFile,
               "Tried " + ctx.env.fs.FullPath(users) + " (the host user file): " +
                   SystemErrorText(error != 0 ? error : ENOENT) +
                   "; a BBS without one needs UserFile=none in [Host] of VTVR.INI");
  }

  state.AutoDetect = cmd.Has("X");
  if (state.AutoDetect) DetectEnvironment(ctx);

  ReadHostData(ctx, state.DoorFileType);
  CheckHostSettings(ctx);
  OpenConsole(ctx);
  if (ctx.console->IsLocal()) NoteLocalDropFile(ctx);

  if (ctx.config.UseIndex && !ctx.env.fs.Exists(kIndexFileName)) {
    Local(ctx, "\xFE Creating INDEX file");
    BuildIndex(ctx);
  }

  Greet(ctx);

  state.callBackEntry = std::make_unique<CallBackEntry>();
  InitCallBackEntry(ctx);

  MainMenu(ctx);
  // A menu that carrier loss or a time-out ended is no quit: the end's own
  // line says what happened.
  if (ctx.console->MenuResult == kMenuResultCallBack) ValidateCaller(ctx);
  else if (ctx.console->ExitRequest == DoorConsole::kExitNone) ReportReason(ctx, ReasonCode::kUserQuit);

  state.callBackEntry.reset();

  // Once the level is granted the session is a validation, whatever the
  // caller's line does after it: a caller who leaves then (closes the BBS
  // connection after seeing "validated" on the modem line), or lets the
  // closing screen time out, is no carrier loss or time-out, so the BBS
  // hears of the validation (the exit code).
  if (IsGrant(state.Result) && ctx.console->ExitRequest != DoorConsole::kExitNone) {
    switch (ctx.console->ExitRequest) {
      case DoorConsole::kExitCarrierLost: TraceLine(ctx, "The caller's line ended after the validation"); break;
      case DoorConsole::kExitKeyboardTimeOut: TraceLine(ctx, "The keyboard timed out after the validation"); break;
      case DoorConsole::kExitTimeUsedUp: TraceLine(ctx, "The time ran out after the validation"); break;
      default: break;
    }
    ctx.console->ExitRequest = DoorConsole::kExitNone;
  }

  switch (ctx.console->ExitRequest) {
    case DoorConsole::kExitCarrierLost:
      TraceSignal(ctx);
      FatalError(ctx, kErrorCarrierLost);
    case DoorConsole::kExitKeyboardTimeOut:
      FatalError(ctx, kErrorKeyTime);
    case DoorConsole::kExitTimeUsedUp:
      FatalError(ctx, kErrorOutOfTime);
    default:
      break;
  }
  state.LastOutcome = 0;
  DoorClose(ctx);
  return ctx.host.ResultExitCodes ? ResultExitCode(state.Result) : kExitNormal;
}

}  // namespace vtvr
