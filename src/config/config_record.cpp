#include "config/config_record.h"

#include "platform/text.h"

#include <limits>
#include <type_traits>
#include <tuple>
#include <utility>

namespace vtvr {

namespace {

template <auto M>
using MemberType = std::remove_cvref_t<decltype(std::declval<ConfigRecord&>().*M)>;

template <auto M>
std::int64_t GetNumber(const ConfigRecord& r) {
  return static_cast<std::int64_t>(r.*M);
}
template <auto M>
void SetNumber(ConfigRecord& r, std::int64_t v) {
  if constexpr (std::is_same_v<MemberType<M>, bool>) {
    r.*M = v != 0;
  } else {
    r.*M = static_cast<MemberType<M>>(v);
  }
}
template <auto M>
std::string_view GetText(const ConfigRecord& r) {
  return (r.*M).view();
}
template <auto M>
void SetText(ConfigRecord& r, std::string_view s) {
  (r.*M).assign(s);
}
template <auto M>
const std::uint8_t* GetBytes(const ConfigRecord& r) {
  if constexpr (std::is_same_v<MemberType<M>, std::uint8_t>) {
    return &(r.*M);
  } else {
    return (r.*M).data();
  }
}
template <auto M>
std::uint8_t* Bytes(ConfigRecord& r) {
  if constexpr (std::is_same_v<MemberType<M>, std::uint8_t>) {
    return &(r.*M);
  } else {
    return (r.*M).data();
  }
}

template <auto M>
constexpr ConfigField Num(const char* name, std::size_t offset, FieldKind kind, const char* group,
                          const char* help) {
  using T = MemberType<M>;
  static_assert(std::is_integral_v<T>);
  std::size_t size = kind == FieldKind::kWord ? 2 : kind == FieldKind::kLongint ? 4 : 1;
  ConfigField f{name, offset, kind, size, size, group, help};
  f.getNumber = &GetNumber<M>;
  f.setNumber = &SetNumber<M>;
  return f;
}
template <auto M>
constexpr ConfigField Byte(const char* name, std::size_t offset, const char* group, const char* help) {
  static_assert(std::is_same_v<MemberType<M>, std::uint8_t>);
  return Num<M>(name, offset, FieldKind::kByte, group, help);
}
template <auto M>
constexpr ConfigField Bool(const char* name, std::size_t offset, const char* group, const char* help) {
  static_assert(std::is_same_v<MemberType<M>, bool>);
  return Num<M>(name, offset, FieldKind::kBoolean, group, help);
}
template <auto M>
constexpr ConfigField Word(const char* name, std::size_t offset, const char* group, const char* help) {
  static_assert(std::is_same_v<MemberType<M>, std::uint16_t>);
  return Num<M>(name, offset, FieldKind::kWord, group, help);
}
template <auto M>
constexpr ConfigField Long(const char* name, std::size_t offset, const char* group, const char* help) {
  static_assert(std::is_same_v<MemberType<M>, std::int32_t>);
  return Num<M>(name, offset, FieldKind::kLongint, group, help);
}
template <auto M>
constexpr ConfigField Str(const char* name, std::size_t offset, const char* group, const char* help) {
  constexpr std::size_t n = MemberType<M>::kCapacity;
  ConfigField f{name, offset, FieldKind::kString, n + 1, n, group, help};
  f.getText = &GetText<M>;
  f.setText = &SetText<M>;
  return f;
}
template <auto M>
constexpr ConfigField Raw(const char* name, std::size_t offset, FieldKind kind, const char* group,
                          const char* help) {
  std::size_t n;
  if constexpr (std::is_same_v<MemberType<M>, std::uint8_t>) {
    n = 1;
  } else {
    n = std::tuple_size_v<MemberType<M>>;
  }
  ConfigField f{name, offset, kind, n, n, group, help};
  f.getBytes = &GetBytes<M>;
  f.bytes = &Bytes<M>;
  return f;
}
template <auto M>
constexpr ConfigField Slots(const char* name, std::size_t offset, const char* group, const char* help) {
  static_assert(std::is_same_v<MemberType<M>, TimeSlotMask>);
  return Raw<M>(name, offset, FieldKind::kSlots, group, help);
}
template <auto M>
constexpr ConfigField Reserved(const char* name, std::size_t offset) {
  return Raw<M>(name, offset, FieldKind::kReserved, "", "reserved");
}

using R = ConfigRecord;

constexpr ConfigField kFields[] = {
    Str<&R::VersionText>("VersionText", 0, "Version", "layout version text"),
    Word<&R::VersionNumber>("VersionNumber", 5, "Version", "layout version number; must be above 140"),
    Reserved<&R::Reserved7>("Reserved7", 7),
    Word<&R::MinSecurity>("MinSecurity", 24, "Security", "lowest caller level that may be validated"),
    Word<&R::ValidatedSecurity>("ValidatedSecurity", 26, "Security", "level given on successful validation"),
    Word<&R::SysopSecurity>("SysopSecurity", 28, "Security", "access level of the sysop menu"),
    Str<&R::HostWorkDir>("HostWorkDir", 30, "Paths", "host work directory (user file, door information)"),
    Str<&R::SysopName>("SysopName", 51, "Board", "sysop's name"),
    Str<&R::BbsName>("BbsName", 82, "Board", "board name"),
    Slots<&R::LocalCallBackTimes>("LocalCallBackTimes", 113, "Call-back times",
                                  "half hours when local call-backs are allowed"),
    Reserved<&R::LocalCallBackSpare>("LocalCallBackSpare", 161),
    Slots<&R::LdCallBackTimes>("LdCallBackTimes", 162, "Call-back times",
                               "half hours when long-distance call-backs are allowed"),
    Reserved<&R::LdCallBackSpare>("LdCallBackSpare", 210),
    Bool<&R::LdValidation>("LdValidation", 211, "Long distance", "long-distance validation switch"),
    Str<&R::BbsCity>("BbsCity", 212, "Board", "city named in the long-distance question"),
    Long<&R::LdHangUpBelowBaud>("LdHangUpBelowBaud", 243, "Long distance",
                                "hang up a long-distance caller below this speed (negative: always)"),
    Str<&R::LocalAreaCode>("LocalAreaCode", 247, "Long distance", "the board's own area code"),
    Word<&R::CallBackAttempts>("CallBackAttempts", 251, "Dialing", "dial attempts per call-back"),
    Word<&R::ValidatedBonus>("ValidatedBonus", 253, "Validation", "credit time given after validation"),
    Bool<&R::TraceLog>("TraceLog", 255, "Logs", "node trace log (always on at run time)"),
    Bool<&R::SysopNote>("SysopNote", 256, "Validation", "write the HEYSYSOP.LOG note after a validation"),
    Reserved<&R::Reserved257>("Reserved257", 257),
    Byte<&R::DoorInfoOption>("DoorInfoOption", 258, "Validation",
                             "door information option; non-zero also asks for the birth date"),
    Bool<&R::AllowPhoneChange>("AllowPhoneChange", 259, "Validation", "caller may correct a wrong phone number"),
    Bool<&R::AllowDuplicates>("AllowDuplicates", 260, "Validation", "skip the duplicate phone number check"),
    Byte<&R::ConsoleOptionA>("ConsoleOptionA", 261, "Console", "console open option A"),
    Long<&R::SetupDate>("SetupDate", 262, "Version", "day number of the first setup (0 = never set up)"),
    Bool<&R::UseAccessCode>("UseAccessCode", 266, "Validation", "give and ask for an access code"),
    Byte<&R::DialTimeOut>("DialTimeOut", 267, "Dialing", "seconds to wait for a dial result"),
    Byte<&R::RedialWait>("RedialWait", 268, "Dialing", "seconds between dial attempts"),
    Byte<&R::ReconnectWait>("ReconnectWait", 269, "Dialing", "seconds to wait for the caller after a connect"),
    Word<&R::MaxSecurity>("MaxSecurity", 270, "Security", "highest caller level that still qualifies"),
    Bool<&R::ScanValidatedLog>("ScanValidatedLog", 272, "Validation", "duplicate check also searches VTVR.VAL"),
    Bool<&R::DialOwnAreaCodeLd>("DialOwnAreaCodeLd", 273, "Long distance",
                                "keep the own area code when dialling long distance"),
    Bool<&R::LockPortSpeed>("LockPortSpeed", 274, "Dialing", "reset the port speed before dialling"),
    Byte<&R::ConsoleOptionB>("ConsoleOptionB", 275, "Console", "console open option B"),
    Bool<&R::RestorePortSpeed>("RestorePortSpeed", 276, "Console", "restore the port speed at door close"),
    Bool<&R::FollowConnectSpeed>("FollowConnectSpeed", 277, "Dialing", "adopt the call-back's connect speed"),
    Str<&R::LdDialPrefix>("LdDialPrefix", 278, "Long distance", "dialled before a long-distance number"),
    Str<&R::ProgramDir>("ProgramDir", 284, "Paths", "directory of the display files"),
    Bool<&R::ShowQuitItem>("ShowQuitItem", 305, "Menus", "main menu offers Quit to BBS"),
    Bool<&R::Beep>("Beep", 306, "Menus", "alarm when a failing outcome is reported"),
    Reserved<&R::Reserved307>("Reserved307", 307),
    Str<&R::ModemInitString>("ModemInitString", 308, "Dialing", "modem init string when the INI gives none"),
    Str<&R::DialCommand>("DialCommand", 339, "Dialing", "modem dial command"),
    Byte<&R::HangUpOption>("HangUpOption", 355, "Dialing", "first argument of the console's hang-up"),
    Byte<&R::DtrDelay>("DtrDelay", 356, "Dialing", "DTR delay of the console's hang-up"),
    Byte<&R::ValidatedAddByte>("ValidatedAddByte", 357, "Validation", "added to a door-information counter"),
    Long<&R::ValidatedAddLong>("ValidatedAddLong", 358, "Validation", "added to another door-information counter"),
    Bool<&R::SysopCallBackOnline>("SysopCallBackOnline", 362, "Menus", "sysop menu offers Call Back Online"),
    Bool<&R::SendMessage>("SendMessage", 363, "Messages", "post a message after validation"),
    Reserved<&R::Reserved364>("Reserved364", 364),
    Bool<&R::SetExpiration>("SetExpiration", 365, "Validation", "set the caller's expiration date"),
    Word<&R::ExpirationDays>("ExpirationDays", 366, "Validation", "days until the expiration date"),
    Bool<&R::AllowGoodbye>("AllowGoodbye", 368, "Menus", "offer Goodbye (Hang up)"),
    Bool<&R::ConfirmCallBack>("ConfirmCallBack", 369, "Validation", "ask before dialling"),
    Bool<&R::HangUpOnAbort>("HangUpOnAbort", 370, "Validation", "hang up on abort or failed qualification"),
    Bool<&R::AccessCodeFromList>("AccessCodeFromList", 371, "Validation", "take access codes from [Codes]"),
    Str<&R::LocalSpecialPrefix>("LocalSpecialPrefix", 372, "Long distance",
                                "dialled before a [LocalSpecial] number"),
    Bool<&R::ShowPasswordLocally>("ShowPasswordLocally", 378, "Validation", "show the password on the status line"),
    Bool<&R::CaptureIncoming>("CaptureIncoming", 379, "Logs", "copy the caller's data into VTVR.RCT"),
    Bool<&R::LdLog>("LdLog", 380, "Logs", "write VTVR.LD entries"),
    Word<&R::MinLdSecurity>("MinLdSecurity", 381, "Long distance",
                            "level of a long-distance caller when no call-back is done"),
    Bool<&R::HangUpLocal>("HangUpLocal", 383, "Validation", "hang up after a successful validation"),
    Bool<&R::AskLd>("AskLd", 384, "Long distance", "ask whether an unlisted exchange is long distance"),
    Str<&R::CallerIdFile>("CallerIdFile", 385, "Paths", "caller-ID file (empty = none)"),
    Str<&R::MessageSubject>("MessageSubject", 416, "Messages", "subject of the message after validation"),
    Bool<&R::UseIndex>("UseIndex", 447, "Validation", "use the phone number index VTVR.IDX"),
    Word<&R::MessageQueueArg>("MessageQueueArg", 448, "Messages", "argument of the conference operation"),
    Bool<&R::SkipTerminal>("SkipTerminal", 450, "Menus", "no terminal program selection"),
    Word<&R::MessageArea>("MessageArea", 451, "Messages", "message area number"),
    Str<&R::MessageDir>("MessageDir", 453, "Paths", "host message base directory"),
    Bool<&R::ConferenceAccess>("ConferenceAccess", 474, "Validation", "grant the [ConferenceQueue] conferences"),
    Byte<&R::ConsoleOptionC>("ConsoleOptionC", 475, "Console", "console open option C"),
    Reserved<&R::Reserved476>("Reserved476", 476),
    Word<&R::MaxAttempts>("MaxAttempts", 477, "Dialing", "most call-back attempts a caller may accumulate"),
    Reserved<&R::Reserved479>("Reserved479", 479),
};

constexpr bool FieldsCoverBlock() {
  std::size_t next = 0;
  for (const ConfigField& f : kFields) {
    if (f.offset != next) return false;
    next += f.size;
  }
  return next == ConfigRecord::kSize;
}
static_assert(FieldsCoverBlock(), "the field table must cover the block without gaps or overlaps");


}  // namespace

std::int64_t ConfigField::MinValue() const {
  return kind == FieldKind::kLongint ? std::numeric_limits<std::int32_t>::min() : 0;
}

std::int64_t ConfigField::MaxValue() const {
  switch (kind) {
    case FieldKind::kBoolean: return 1;
    case FieldKind::kByte: return 0xFF;
    case FieldKind::kWord: return 0xFFFF;
    case FieldKind::kLongint: return std::numeric_limits<std::int32_t>::max();
    default: return 0;
  }
}

std::span<const ConfigField> ConfigFields() { return kFields; }

const ConfigField* FindConfigField(std::string_view name) {
  for (const ConfigField& f : kFields) {
    if (SameAsciiIgnoreCase(f.name, name)) return &f;
  }
  return nullptr;
}

std::array<std::uint8_t, ConfigRecord::kSize> EncodeConfig(const ConfigRecord& record) {
  std::array<std::uint8_t, ConfigRecord::kSize> out{};
  for (const ConfigField& f : kFields) {
    std::uint8_t* p = out.data() + f.offset;
    switch (f.kind) {
      case FieldKind::kByte:
      case FieldKind::kBoolean:
      case FieldKind::kWord:
      case FieldKind::kLongint: {
        const auto v = static_cast<std::uint32_t>(f.getNumber(record));
        for (std::size_t i = 0; i < f.size; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case FieldKind::kString: {
        const std::string_view s = f.getText(record);
        p[0] = static_cast<std::uint8_t>(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) p[1 + i] = static_cast<std::uint8_t>(s[i]);
        break;
      }
      case FieldKind::kSlots:
      case FieldKind::kReserved: {
        const std::uint8_t* src = f.getBytes(record);
        for (std::size_t i = 0; i < f.size; ++i) p[i] = src[i];
        break;
      }
    }
  }
  return out;
}

ConfigRecord DecodeConfig(const std::uint8_t* data) {
  ConfigRecord record;
  for (const ConfigField& f : kFields) {
    const std::uint8_t* p = data + f.offset;
    switch (f.kind) {
      case FieldKind::kByte:
      case FieldKind::kBoolean:
      case FieldKind::kWord: {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < f.size; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        f.setNumber(record, v);
        break;
      }
      case FieldKind::kLongint: {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        f.setNumber(record, static_cast<std::int32_t>(v));
        break;
      }
      case FieldKind::kString: {
        const std::size_t len = p[0] < f.capacity ? p[0] : f.capacity;
        f.setText(record, std::string_view(reinterpret_cast<const char*>(p + 1), len));
        break;
      }
      case FieldKind::kSlots:
      case FieldKind::kReserved: {
        std::uint8_t* dst = f.bytes(record);
        for (std::size_t i = 0; i < f.size; ++i) dst[i] = p[i];
        break;
      }
    }
  }
  return record;
}

}  // namespace vtvr
