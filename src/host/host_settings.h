#pragma once
// The [Host] section of VTVR.INI: how the door reaches a BBS that is not the
// one its host files were made for (a Linux BBS has no VTUSERS.DAT and takes
// a raised level back only through the door file, a command or the exit
// code). Every key is optional; without the section the door behaves as
// before.
#include <string>

namespace vtvr {

struct SessionContext;

struct HostSettings {
  // UserFile: the host user file; empty = HostWorkDir + VTUSERS.DAT.
  std::string UserFile;
  // UserFile=none: there is no host user file. No record is read or
  // rewritten and the duplicate check uses VTVR.VAL and the index only.
  bool NoUserFile = false;
  // ValidatedCommand: run after a successful validation (no shell).
  std::string ValidatedCommand;
  // ResultExitCodes=yes: the normal ends exit with the codes of
  // shared/exit_codes.h instead of 0.
  bool ResultExitCodes = false;
  // AskPassword=no: the re-login leaves the password out. Honoured only
  // when the access code is asked (CheckHostSettings).
  bool AskPassword = true;
};

inline constexpr const char* kHostSection = "Host";

// Reads [Host] from the loaded VTVR.INI into ctx.host (defaults when the
// section or the INI is missing).
void ReadHostSettings(SessionContext& ctx);

// Settings that cannot stand as written: AskPassword=no without
// UseAccessCode would leave the re-login proving nothing but a name, so the
// password is asked all the same; a local line and a trace line say so.
// Runs once the node is known (after the door information is read), so the
// trace line lands in the node's trace.
void CheckHostSettings(SessionContext& ctx);

}  // namespace vtvr
