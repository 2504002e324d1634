#pragma once
// The 510-byte settings block of VTVR.DAT, decoded into fields. The file
// layout (offsets, kinds) lives in config_record.cpp: encoding and decoding
// go field by field, never by casting this struct.
#include "platform/text.h"

#include <array>
#include <cstdint>

namespace vtvr {

// One byte per half hour from 00:00; bits 0..6 weekdays (0 = Sunday),
// bit 7 allowed on a holiday.
using TimeSlotMask = std::array<std::uint8_t, 48>;

struct ConfigRecord {
  static constexpr std::size_t kSize = 510;

  Text<4> VersionText = "3.40";
  std::uint16_t VersionNumber = 141;
  std::array<std::uint8_t, 17> Reserved7{};
  std::uint16_t MinSecurity = 10;
  std::uint16_t ValidatedSecurity = 20;
  std::uint16_t SysopSecurity = 999;
  Text<20> HostWorkDir = "\\VT\\WORK\\";
  Text<30> SysopName = "Sysop Name";
  Text<30> BbsName = "BBS Name";
  TimeSlotMask LocalCallBackTimes = AllSlots();
  std::uint8_t LocalCallBackSpare = 0;
  TimeSlotMask LdCallBackTimes = AllSlots();
  std::uint8_t LdCallBackSpare = 0;
  bool LdValidation = false;
  Text<30> BbsCity = "Your City";
  std::int32_t LdHangUpBelowBaud = -1;
  Text<3> LocalAreaCode = "000";
  std::uint16_t CallBackAttempts = 3;
  std::uint16_t ValidatedBonus = 10;
  bool TraceLog = true;
  bool SysopNote = true;
  std::uint8_t Reserved257 = 0;
  std::uint8_t DoorInfoOption = 0;
  bool AllowPhoneChange = true;
  bool AllowDuplicates = false;
  std::uint8_t ConsoleOptionA = 1;
  std::int32_t SetupDate = 0;
  bool UseAccessCode = false;
  std::uint8_t DialTimeOut = 60;
  std::uint8_t RedialWait = 6;
  std::uint8_t ReconnectWait = 6;
  std::uint16_t MaxSecurity = 10;
  bool ScanValidatedLog = false;
  bool DialOwnAreaCodeLd = false;
  bool LockPortSpeed = false;
  std::uint8_t ConsoleOptionB = 0;
  bool RestorePortSpeed = false;
  bool FollowConnectSpeed = false;
  Text<5> LdDialPrefix = "1-";
  Text<20> ProgramDir = "\\VT\\VTVR\\";
  bool ShowQuitItem = true;
  bool Beep = true;
  std::uint8_t Reserved307 = 0;
  Text<30> ModemInitString = "";
  Text<15> DialCommand = "ATDP";
  std::uint8_t HangUpOption = 1;
  std::uint8_t DtrDelay = 3;
  std::uint8_t ValidatedAddByte = 0;
  std::int32_t ValidatedAddLong = 0;
  bool SysopCallBackOnline = false;
  bool SendMessage = false;
  std::uint8_t Reserved364 = 0;
  bool SetExpiration = false;
  std::uint16_t ExpirationDays = 365;
  bool AllowGoodbye = true;
  bool ConfirmCallBack = true;
  bool HangUpOnAbort = false;
  bool AccessCodeFromList = false;
  Text<5> LocalSpecialPrefix = "1-";
  bool ShowPasswordLocally = true;
  bool CaptureIncoming = false;
  bool LdLog = true;
  std::uint16_t MinLdSecurity = 10;
  bool HangUpLocal = false;
  bool AskLd = true;
  Text<30> CallerIdFile = "";
  Text<30> MessageSubject = "";
  bool UseIndex = false;
  std::uint16_t MessageQueueArg = 20;
  bool SkipTerminal = false;
  std::uint16_t MessageArea = 1;
  Text<20> MessageDir = "\\VT\\MESSAGE\\";
  bool ConferenceAccess = false;
  std::uint8_t ConsoleOptionC = 1;
  std::uint8_t Reserved476 = 0;
  std::uint16_t MaxAttempts = 10;
  std::array<std::uint8_t, 31> Reserved479{};

  static TimeSlotMask AllSlots() {
    TimeSlotMask m;
    m.fill(0xFF);
    return m;
  }
};

}  // namespace vtvr
