#pragma once
// The program-wide variables of one run, held in the session context rather
// than in globals: outcome, detection results, the pending call-back entry.
#include "platform/text.h"
#include "shared/exit_codes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vtvr {

// The caller's unfinished call-back, kept in VTVR.LST.
struct CallBackEntry {
  Text<30> WaitString;
  Text<30> HelpFile;
  Text<30> TerminalName;
  std::uint8_t Attempts = 0;
  std::int32_t ListPosition = -1;  // record number in VTVR.LST, -1 = not stored
};

struct SessionState {
  std::unique_ptr<CallBackEntry> callBackEntry;
  std::uint8_t LastOutcome = 0;
  std::int32_t StartSpeed = 0;
  bool SharePresent = false;
  bool Disqualified = false;
  bool SysopCallBack = false;
  bool AutoDetect = false;
  bool DebugMode = false;
  Text<255> ModemInit;
  std::uint16_t DoorOptions = 0;
  std::uint8_t DoorFileType = 0;
  bool DetectionDone = false;
  // The opening of the caller's VTVR.LD entry, kept from the connect until
  // the validation ends, so that the line goes into the shared log in one
  // append and no other node's entry can land inside it.
  std::string PendingLdEntry;
  // How the session came out, for [Host] ResultExitCodes: set by the
  // validation flow; a session that never asked for the call-back quit.
  SessionResult Result = SessionResult::kQuit;
  // A run-time error is being reported (its trace line must not report a
  // failing trace again).
  bool ReportingRunTimeError = false;
  // Sysop passwords refused this session; the third ends the door.
  std::uint8_t SysopPasswordRefusals = 0;
};

}  // namespace vtvr
