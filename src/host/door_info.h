#pragma once
// The caller's door information, read from the host's drop file at start
// and handed back at door close.
#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtvr {

// The layout of the drop file the door information came from, chosen by the
// file's name (docs/door-file.md).
enum class DoorFileKind : std::uint8_t {
  kDoorSys,  // DOOR.SYS lines: VTDOORS.DAT, VTMAIN.DAT, DOOR.SYS or any other name
  kDoor32,   // DOOR32.SYS
  kDorInfo,  // DORINFOn.DEF
};

struct HostDoorInfo {
  std::uint8_t HostVersion = 0x30;   // high nibble major, low nibble minor
  Text<67> DoorFilePath;
  std::int32_t UserRecordNo = 0;     // 0-based record in VTUSERS.DAT; -1 = none named
  Text<30> UserName = "Unknown";
  // The account's other name where the drop file gives two (DOOR32.SYS:
  // the real name beside the alias; DOOR.SYS line 36: the alias): either
  // is the name the caller logs on with. Empty when there is none.
  Text<30> OtherName;
  Text<30> UserPassword;
  Text<14> PhoneNumber;
  // The number as the host handed it over, before the caller corrected it
  // or VTVR.LST replaced it: what grants (pre-validation) is judged on.
  Text<14> HostPhoneNumber;
  Text<30> UserInfo;
  std::int32_t PortSpeed = 0;
  std::int32_t BaudRate = 0;         // 0 = local session
  std::uint8_t ComPort = 1;          // 1-based
  std::int16_t MinutesLeft = 0;
  std::int32_t SecurityLevel = 0;
  std::uint8_t Node = 1;
  bool Ansi = false;
  bool SpeedLocked = false;
  std::int32_t UserLongA = 0;
  std::int32_t UserLongB = 0;
  Text<10> BirthDate;

  DoorFileKind Kind = DoorFileKind::kDoorSys;
  // How DOOR32.SYS says the caller is connected (line 1): 0 local, 1 serial,
  // 2 telnet (a socket); -1 when the drop file does not say. Recorded only:
  // the line is opened as the node's settings say.
  std::int32_t CommType = -1;
  // The inherited handle DOOR32.SYS names on line 2; -1 when none.
  std::int64_t CommHandle = -1;

  // The drop file's lines as read, so that the write-back keeps every line
  // the door does not change exactly as it was.
  std::vector<std::string> RawLines;
  std::string LineEnd = "\r\n";
  // Whether the last line ended with a line end, and what followed the
  // lines (an end-of-file mark), kept for the write-back.
  bool FinalLineEnd = true;
  std::string Trailer;
};

}  // namespace vtvr
