#pragma once
// The caller's door information, read from the host's drop file at start
// and handed back at door close.
#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtvr {

struct HostDoorInfo {
  std::uint8_t HostVersion = 0x30;   // high nibble major, low nibble minor
  Text<67> DoorFilePath;
  std::int32_t UserRecordNo = 0;     // 0-based record in VTUSERS.DAT
  Text<30> UserName = "Unknown";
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
