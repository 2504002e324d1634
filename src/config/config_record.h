#pragma once
// The 510-byte settings block of VTVR.DAT, decoded into fields. The file
// layout (offsets, kinds) lives in config_record.cpp: encoding and decoding
// go field by field, never by casting this struct.
#include "platform/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

// One byte per half hour from 00:00; bits 0..6 weekdays (0 = Sunday),
// bit 7 allowed on a holiday.
using TimeSlotMask = std::array<std::uint8_t, 48>;

// The half hour of the day (0..47) that a time of day falls in: the index
// into a TimeSlotMask.
inline int TimeSlotOf(int hour, int minute, int second) { return (hour * 3600 + minute * 60 + second) / 1800; }

// The longest path a path setting (HostWorkDir, ProgramDir, MessageDir,
// CallerIdFile) takes. VTVR.DAT's fields hold 20 or 30 characters; a longer
// path is kept in VTVR.PTH beside it (load_config.h), its field left empty.
inline constexpr std::size_t kLongPathMax = 255;

struct ConfigRecord {
  static constexpr std::size_t kSize = 510;

  Text<4> VersionText = "3.40";
  std::uint16_t VersionNumber = 141;
  std::array<std::uint8_t, 17> Reserved7{};
  std::uint16_t MinSecurity = 10;
  std::uint16_t ValidatedSecurity = 20;
  std::uint16_t SysopSecurity = 999;
  Text<kLongPathMax> HostWorkDir = "\\VT\\WORK\\";  // 20 in the file; see kLongPathMax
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
  Text<kLongPathMax> ProgramDir = "\\VT\\VTVR\\";  // 20 in the file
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
  Text<kLongPathMax> CallerIdFile = "";  // 30 in the file
  Text<30> MessageSubject = "";
  bool UseIndex = false;
  std::uint16_t MessageQueueArg = 20;
  bool SkipTerminal = false;
  std::uint16_t MessageArea = 1;
  Text<kLongPathMax> MessageDir = "\\VT\\MESSAGE\\";  // 20 in the file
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

// How a field is stored in the 510-byte block.
enum class FieldKind : std::uint8_t {
  kByte,      // unsigned 8-bit
  kBoolean,   // one byte, 0 = false, anything else true (written as 1)
  kWord,      // unsigned 16-bit, little-endian
  kLongint,   // signed 32-bit, little-endian
  kString,    // length byte + `capacity` bytes (zeros after the text)
  kSlots,     // a TimeSlotMask, 48 bytes
  kReserved,  // bytes the program does not use, kept as they are
};

// One field of the block: where it is, what it is, and how to reach it in
// a ConfigRecord. The file codec, the configuration tool and the setup
// editor all work from this one table. Only the accessors of the field's
// kind are set.
struct ConfigField {
  const char* name;
  std::size_t offset;    // in the block and in VTVR.DAT
  FieldKind kind;
  std::size_t size;      // bytes in the block
  std::size_t capacity;  // characters of a string; otherwise equal to size
  const char* group;     // heading for editors ("" for reserved bytes)
  const char* help;      // what the setting does, one line (at most 72 characters)

  // kByte, kBoolean, kWord, kLongint (booleans as 0/1).
  std::int64_t (*getNumber)(const ConfigRecord&) = nullptr;
  void (*setNumber)(ConfigRecord&, std::int64_t) = nullptr;
  // kString (assignment cuts to the capacity).
  std::string_view (*getText)(const ConfigRecord&) = nullptr;
  void (*setText)(ConfigRecord&, std::string_view) = nullptr;
  // kSlots, kReserved: `size` bytes.
  const std::uint8_t* (*getBytes)(const ConfigRecord&) = nullptr;
  std::uint8_t* (*bytes)(ConfigRecord&) = nullptr;

  // The values the door can use, which editors accept: a number within
  // [low, high] when `narrowed` (else the kind's whole range); a directory
  // text empty or ending in "/" or "\" (file names are put right after it).
  // A text of exactly `digits` digits when not 0 (an area code); a text
  // with something other than blanks when `required` (a modem command).
  bool narrowed = false;
  std::int64_t low = 0;
  std::int64_t high = 0;
  bool directory = false;
  bool longPath = false;  // longer than `capacity`, up to kLongPathMax, kept in VTVR.PTH
  bool date = false;  // a longint day number (days since 1 January 1600), shown as a date
  std::size_t digits = 0;
  bool required = false;

  constexpr ConfigField Range(std::int64_t lo, std::int64_t hi) const {
    ConfigField f = *this;
    f.narrowed = true;
    f.low = lo;
    f.high = hi;
    return f;
  }
  constexpr ConfigField Directory() const {
    ConfigField f = *this;
    f.directory = true;
    return f;
  }
  constexpr ConfigField LongPath() const {
    ConfigField f = *this;
    f.longPath = true;
    return f;
  }
  constexpr ConfigField Date() const {
    ConfigField f = *this;
    f.date = true;
    return f;
  }
  constexpr ConfigField Digits(std::size_t n) const {
    ConfigField f = *this;
    f.digits = n;
    return f;
  }
  constexpr ConfigField Required() const {
    ConfigField f = *this;
    f.required = true;
    return f;
  }

  bool IsNumeric() const {
    return kind == FieldKind::kByte || kind == FieldKind::kBoolean || kind == FieldKind::kWord ||
           kind == FieldKind::kLongint;
  }
  // The range the editors accept (see `narrowed`).
  std::int64_t MinValue() const;
  std::int64_t MaxValue() const;
};

// Why a value cannot go into the field, "" when it can: a number outside
// the field's range, a text over its capacity, a directory without its
// closing separator. The setup editor and vtvrcfg both refuse by this; the
// reasons are short and name no value, so that the editor's line with the
// kept value fits 80 columns.
std::string CheckConfigNumber(const ConfigField& field, std::int64_t value);
std::string CheckConfigText(const ConfigField& field, std::string_view text);

// Settings the door can run with but that are most likely a slip, one line
// each (at most 70 characters, naming no value): a ValidatedSecurity not
// above MinSecurity, with which a call-back verifies the number and raises
// nobody (a validation never lowers a level). Editors show the ones a
// change brings about and store the change all the same.
std::vector<std::string> ConfigWarnings(const ConfigRecord& record);
// The warnings of `after` that `before` did not have.
std::vector<std::string> NewConfigWarnings(const ConfigRecord& before, const ConfigRecord& after);

// Every field in block order; together they cover all 510 bytes.
std::span<const ConfigField> ConfigFields();
// The field of that name (a..z folded), or nullptr.
const ConfigField* FindConfigField(std::string_view name);

// The block as VTVR.DAT holds it. Strings are written with zeros after the
// text and booleans as 0 or 1; everything else, reserved bytes included,
// comes back exactly as decoded.
std::array<std::uint8_t, ConfigRecord::kSize> EncodeConfig(const ConfigRecord& record);
// Reads a block of ConfigRecord::kSize bytes; a string length byte above
// the capacity is cut to the capacity.
ConfigRecord DecodeConfig(const std::uint8_t* data);

// LdValidation set means long-distance call-back is enabled: only then are
// long-distance callers called back (within LdCallBackTimes). Clear, the
// default, refuses them, so a fresh installation never places a toll call
// it was not told to make. The settings display uses the same sense.
inline bool LongDistanceCallBackEnabled(const ConfigRecord& config) { return config.LdValidation; }

}  // namespace vtvr
