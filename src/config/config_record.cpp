/*
 * Describes every field of the configuration block in one compile-time table and converts a
 * ConfigRecord to and from the block's bytes by walking that table. A row carries the name,
 * offset, kind, size and limits of a field, plus functions made from a pointer to the member, so
 * the encoder, the decoder and the value checks hold no code for single fields. A static_assert
 * stops the build unless the rows follow each other without a gap up to the block's size. The
 * checks return an empty string for a good value and a message otherwise; neither conversion calls
 * them.
 */
#include "config/config_record.h"

#include "platform/text.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <tuple>
#include <utility>

namespace vtvr {

namespace {

template <auto M>
using MemberType = std::remove_cvref_t<decltype(std::declval<ConfigRecord&>().*M)>;

// Each member gets its own instance with the same signature, so a table row can hold a plain
// function pointer. The 64-bit result holds both a 16-bit unsigned and a 32-bit signed value
// unchanged.
template <auto M>
std::int64_t GetNumber(const ConfigRecord& r) {
  return static_cast<std::int64_t>(r.*M);
}
template <auto M>
void SetNumber(ConfigRecord& r, std::int64_t v) {
  // Any value but 0 becomes true, so a Boolean byte of 255 in the block is written back as 1.
  if constexpr (std::is_same_v<MemberType<M>, bool>) {
    r.*M = v != 0;
  } else {
    // The cast drops what does not fit: 65536 set into a Word member becomes 0. CheckConfigNumber
    // has to come first for a value that may be out of range.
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
// The member is a single byte or an array; either way the result points at its first byte, and the
// row's size says how many bytes may be read from there.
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

// The size follows from the kind, not from the member's type, so the wrappers below pin the type
// to the kind: a Word row naming a 32-bit member does not compile. Only the number functions are
// set here, so a caller must look at the kind before it calls one.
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
  // Longint is the one signed kind: its member must be a signed 32-bit integer, so that a value
  // such as the -1 of LdHangUpBelowBaud can be stored.
  static_assert(std::is_same_v<MemberType<M>, std::int32_t>);
  return Num<M>(name, offset, FieldKind::kLongint, group, help);
}
// `n`: the characters the file's field holds (the member's capacity unless
// the member holds more, as a long path does).
template <auto M, std::size_t n = MemberType<M>::kCapacity>
constexpr ConfigField Str(const char* name, std::size_t offset, const char* group, const char* help) {
  // The field takes n + 1 bytes because a length byte stands before the characters: HostWorkDir
  // holds 20, begins at 30 and so ends at 51, where SysopName begins. Size and capacity therefore
  // differ, unlike in the other kinds of row.
  ConfigField f{name, offset, FieldKind::kString, n + 1, n, group, help};
  f.getText = &GetText<M>;
  f.setText = &SetText<M>;
  return f;
}
template <auto M>
constexpr ConfigField Raw(const char* name, std::size_t offset, FieldKind kind, const char* group,
                          const char* help) {
  // Both branches below set n. An array's length is part of its type, so the size comes from the
  // member: LocalCallBackTimes runs from 113 to 161, which is 48 bytes, one for each half hour of
  // a day.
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
  // Reserved bytes have no meaning here but are still decoded and encoded, so whatever the block
  // holds in them is kept.
  return Raw<M>(name, offset, FieldKind::kReserved, "", "reserved");
}

using R = ConfigRecord;

// Rows must stand in offset order, each beginning where the one before ends: VersionText takes 5
// bytes from 0 and VersionNumber 2 from 5, so Reserved7 begins at 7 and fills the space up to 24.
// Resizing a field would move every later offset and no longer match blocks already written. The
// calls after a row add rules for the checks: Range narrows the numbers taken, Digits asks for an
// exact count, Directory for a closing slash or backslash, LongPath allows more text than the
// field holds, and Required forbids a blank one.
constexpr ConfigField kFields[] = {
    Str<&R::VersionText>("VersionText", 0, "Version",
                         "layout version text, kept as it is (the door does not read it)"),
    Word<&R::VersionNumber>("VersionNumber", 5, "Version",
                            "layout version; the door refuses a VTVR.DAT of 140 or less").Range(141, 0xFFFF),
    Reserved<&R::Reserved7>("Reserved7", 7),
    Word<&R::MinSecurity>("MinSecurity", 24, "Security",
                          "lowest caller level the door calls back (lower: refused, BadSec)"),
    Word<&R::ValidatedSecurity>("ValidatedSecurity", 26, "Security",
                                "level a caller gets when the call-back succeeds"),
    Word<&R::SysopSecurity>("SysopSecurity", 28, "Security",
                            "level needed for the Sysop Menu item and every item in it"),
    Str<&R::HostWorkDir, 20>("HostWorkDir", 30, "Paths",
                             "host work directory: VTUSERS.DAT, HEYSYSOP.LOG (end with / or \\)")
        .Directory()
        .LongPath(),
    Str<&R::SysopName>("SysopName", 51, "Board",
                       "your name, shown to callers at the start and on the sysop message"),
    Str<&R::BbsName>("BbsName", 82, "Board", "board name, shown to callers at the start"),
    Slots<&R::LocalCallBackTimes>("LocalCallBackTimes", 113, "Call-back times",
                                  "half hours when local call-backs are made"),
    Reserved<&R::LocalCallBackSpare>("LocalCallBackSpare", 161),
    Slots<&R::LdCallBackTimes>("LdCallBackTimes", 162, "Call-back times",
                               "half hours when long-distance call-backs are made"),
    Reserved<&R::LdCallBackSpare>("LdCallBackSpare", 210),
    Bool<&R::LdValidation>("LdValidation", 211, "Long distance",
                           "Yes: call long-distance callers back; No: refuse them (no toll calls)"),
    Str<&R::BbsCity>("BbsCity", 212, "Board",
                     "your city, named when the caller is asked whether a number is toll"),
    Long<&R::LdHangUpBelowBaud>("LdHangUpBelowBaud", 243, "Long distance",
                                "after a long-distance validation hang up below this speed; -1 always"),
    Str<&R::LocalAreaCode>("LocalAreaCode", 247, "Long distance",
                           "your own area code: numbers in it are local if their exchange is").Digits(3),
    Word<&R::CallBackAttempts>("CallBackAttempts", 251, "Dialing",
                               "dial attempts for one call-back").Range(1, 0xFFFF),
    Word<&R::ValidatedBonus>("ValidatedBonus", 253, "Validation",
                             "minutes added to the caller's time after validation"),
    Bool<&R::TraceLog>("TraceLog", 255, "Logs", "node trace log (the door always writes it)"),
    Bool<&R::SysopNote>("SysopNote", 256, "Validation", "write a note to HEYSYSOP.LOG after each validation"),
    Reserved<&R::Reserved257>("Reserved257", 257),
    Byte<&R::DoorInfoOption>("DoorInfoOption", 258, "Validation",
                             "not 0: also ask for the door file's birth date after the password"),
    Bool<&R::AllowPhoneChange>("AllowPhoneChange", 259, "Validation",
                               "a caller whose stored number is wrong may type the right one"),
    Bool<&R::AllowDuplicates>("AllowDuplicates", 260, "Validation",
                              "skip the check that no other user has the caller's number"),
    Byte<&R::ConsoleOptionA>("ConsoleOptionA", 261, "Console",
                             "keyboard time-out in units of 3 minutes (0 counts as 1)"),
    Long<&R::SetupDate>("SetupDate", 262, "Version",
                        "day number of the first setup (0 = not set up; saving sets today)")
        .Date(),
    Bool<&R::UseAccessCode>("UseAccessCode", 266, "Validation",
                            "tell the caller a code before the hang-up, ask for it afterwards"),
    Byte<&R::DialTimeOut>("DialTimeOut", 267, "Dialing",
                          "seconds to wait for the modem's answer to a dial").Range(1, 0xFF),
    Byte<&R::RedialWait>("RedialWait", 268, "Dialing", "seconds between two dial attempts"),
    Byte<&R::ReconnectWait>("ReconnectWait", 269, "Dialing",
                            "seconds the caller's terminal gets to settle after the connect"),
    Word<&R::MaxSecurity>("MaxSecurity", 270, "Security",
                          "highest caller level still called back (higher: asked, HighSec)"),
    Bool<&R::ScanValidatedLog>("ScanValidatedLog", 272, "Validation",
                               "the duplicate check also searches VTVR.VAL (without UseIndex)"),
    Bool<&R::DialOwnAreaCodeLd>("DialOwnAreaCodeLd", 273, "Long distance",
                                "dial the own area code too for a toll number inside it"),
    Bool<&R::LockPortSpeed>("LockPortSpeed", 274, "Dialing",
                            "before dialling, set the port back to the door file's port speed"),
    Byte<&R::ConsoleOptionB>("ConsoleOptionB", 275, "Console", "kept in the file; no effect on Linux"),
    Bool<&R::RestorePortSpeed>("RestorePortSpeed", 276, "Console",
                               "at door close, set the port back to the speed it started with"),
    Bool<&R::FollowConnectSpeed>("FollowConnectSpeed", 277, "Dialing",
                                 "take the call-back's connect speed as the caller's speed"),
    Str<&R::LdDialPrefix>("LdDialPrefix", 278, "Long distance", "dialled before a long-distance number"),
    Str<&R::ProgramDir, 20>("ProgramDir", 284, "Paths",
                            "directory of the display files (end with / or \\; empty = here)")
        .Directory()
        .LongPath(),
    Bool<&R::ShowQuitItem>("ShowQuitItem", 305, "Menus", "the main menu offers Quit to BBS"),
    Bool<&R::Beep>("Beep", 306, "Menus", "sound the alarm on your speaker when a caller fails a check"),
    Reserved<&R::Reserved307>("Reserved307", 307),
    Str<&R::ModemInitString>("ModemInitString", 308, "Dialing",
                             "modem init string when the node's InitString in VTVR.INI is empty"),
    Str<&R::DialCommand>("DialCommand", 339, "Dialing",
                         "modem command put before the number (ATDT tone, ATDP pulse)").Required(),
    Byte<&R::HangUpOption>("HangUpOption", 355, "Dialing",
                           "0 drop DTR; 1 drop DTR, then +++ and ATH if still on; 2 +++ and ATH").Range(0, 2),
    Byte<&R::DtrDelay>("DtrDelay", 356, "Dialing", "seconds DTR stays down when the door hangs up"),
    Byte<&R::ValidatedAddByte>("ValidatedAddByte", 357, "Validation",
                               "added to the door file's time credits (line 42) on validation"),
    Long<&R::ValidatedAddLong>("ValidatedAddLong", 358, "Validation",
                               "added to the door file's upload kilobytes (line 48) on validation"),
    Bool<&R::SysopCallBackOnline>("SysopCallBackOnline", 362, "Menus",
                                  "the sysop menu offers Call Back Online (no qualification checks)"),
    Bool<&R::SendMessage>("SendMessage", 363, "Messages",
                          "after a validation append a message for you to MessageDir VTVR.MSG"),
    Reserved<&R::Reserved364>("Reserved364", 364),
    Bool<&R::SetExpiration>("SetExpiration", 365, "Validation",
                            "on validation set the caller's expiration date, ExpirationDays on"),
    Word<&R::ExpirationDays>("ExpirationDays", 366, "Validation",
                             "days from the validation to the caller's expiration date"),
    Bool<&R::AllowGoodbye>("AllowGoodbye", 368, "Menus",
                           "offer Goodbye (Hang up) in the main menu and before dialling"),
    Bool<&R::ConfirmCallBack>("ConfirmCallBack", 369, "Validation",
                              "ask the caller for Enter (or Abort) before hanging up to dial"),
    Bool<&R::HangUpOnAbort>("HangUpOnAbort", 370, "Validation",
                            "hang up when the caller aborts or does not qualify"),
    Bool<&R::AccessCodeFromList>("AccessCodeFromList", 371, "Validation",
                                 "take access codes from [Codes] of VTVR.INI"),
    Str<&R::LocalSpecialPrefix>("LocalSpecialPrefix", 372, "Long distance",
                                "dialled before a number matched by [LocalSpecial]"),
    Bool<&R::ShowPasswordLocally>("ShowPasswordLocally", 378, "Validation",
                                  "show the password's length as **** on your screen at the re-login"),
    Bool<&R::CaptureIncoming>("CaptureIncoming", 379, "Logs",
                              "copy what the caller's terminal sends after the connect to VTVR.RCT"),
    Bool<&R::LdLog>("LdLog", 380, "Logs", "write a VTVR.LD line for each long-distance call-back"),
    Word<&R::MinLdSecurity>("MinLdSecurity", 381, "Long distance",
                            "level of a long-distance caller who is not called back"),
    Bool<&R::HangUpLocal>("HangUpLocal", 383, "Validation",
                          "hang up after a successful validation (the caller calls again)"),
    Bool<&R::AskLd>("AskLd", 384, "Long distance",
                    "ask whether an own-area number with an unlisted exchange is toll"),
    Str<&R::CallerIdFile, 30>("CallerIdFile", 385, "Paths",
                              "caller-ID file searched for the caller's number (empty = none)")
        .LongPath(),
    Str<&R::MessageSubject>("MessageSubject", 416, "Messages", "subject of the message after a validation"),
    Bool<&R::UseIndex>("UseIndex", 447, "Validation",
                       "keep validated numbers in VTVR.IDX for a fast duplicate check"),
    Word<&R::MessageQueueArg>("MessageQueueArg", 448, "Messages",
                              "passed to the host's conference update after a validation"),
    Bool<&R::SkipTerminal>("SkipTerminal", 450, "Menus",
                           "no terminal program choice: item hidden, no help file shown"),
    Word<&R::MessageArea>("MessageArea", 451, "Messages",
                          "message area number of the message after a validation"),
    Str<&R::MessageDir, 20>("MessageDir", 453, "Paths",
                            "directory of VTVR.MSG, the message file (end with / or \\)")
        .Directory()
        .LongPath(),
    Bool<&R::ConferenceAccess>("ConferenceAccess", 474, "Validation",
                               "on validation grant the conferences in [ConferenceQueue]"),
    Byte<&R::ConsoleOptionC>("ConsoleOptionC", 475, "Console", "kept in the file; no effect on Linux"),
    Reserved<&R::Reserved476>("Reserved476", 476),
    Word<&R::MaxAttempts>("MaxAttempts", 477, "Dialing",
                          "most call-back attempts a caller may use, over all calls"),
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
// Both conversions depend on this: they write and read f.size bytes at f.offset without a bounds
// check of their own.
static_assert(FieldsCoverBlock(), "the field table must cover the block without gaps or overlaps");


}  // namespace

// A row's own range wins over the range of its kind; without one, only a Longint may go below 0.
std::int64_t ConfigField::MinValue() const {
  if (narrowed) return low;
  return kind == FieldKind::kLongint ? std::numeric_limits<std::int32_t>::min() : 0;
}

std::int64_t ConfigField::MaxValue() const {
  if (narrowed) return high;
  switch (kind) {
    case FieldKind::kBoolean: return 1;
    case FieldKind::kByte: return 0xFF;
    case FieldKind::kWord: return 0xFFFF;
    case FieldKind::kLongint: return std::numeric_limits<std::int32_t>::max();
    // Strings, slots and reserved bytes have no numeric range, so their minimum and maximum are
    // both 0.
    default: return 0;
  }
}

// The table has static storage, so the span stays valid for the program's whole run.
std::span<const ConfigField> ConfigFields() { return kFields; }

// Both limits are included. VersionNumber set to 140 gives "expected a number within 141..65535".
// For a field that is not a number only 0 would pass, so the result means something for numeric
// kinds alone.
std::string CheckConfigNumber(const ConfigField& field, std::int64_t value) {
  if (value >= field.MinValue() && value <= field.MaxValue()) return "";
  return "expected a number within " + std::to_string(field.MinValue()) + ".." + std::to_string(field.MaxValue());
}

// The rules run in a fixed order, and the first one broken gives the message. An empty text passes
// unless the field asks for digits or is required.
std::string CheckConfigText(const ConfigField& field, std::string_view text) {
  // A long-path field may take more than its place in the block holds, as EncodeConfig leaves that
  // place empty for such a text; other fields are held to their capacity.
  const std::size_t capacity = field.longPath ? kLongPathMax : field.capacity;
  if (text.size() > capacity) {
    return "at most " + std::to_string(capacity) + " characters, not " + std::to_string(text.size());
  }
  if (field.directory && !text.empty() && text.back() != '/' && text.back() != '\\') {
    return "a directory must end in / or \\";
  }
  // Numbers "begin with" the area code and lose its first four characters
  // when dialled: anything but three digits (empty most of all) would take
  // every number, or the wrong ones, for the own area's.
  if (field.digits != 0 &&
      (text.size() != field.digits || text.find_first_not_of("0123456789") != std::string_view::npos)) {
    return "expected " + std::to_string(field.digits) + " digits";
  }
  if (field.required && text.find_first_not_of(' ') == std::string_view::npos) {
    return "cannot be empty: the modem needs it to dial";
  }
  return "";
}

std::vector<std::string> ConfigWarnings(const ConfigRecord& record) {
  std::vector<std::string> out;
  // Equal levels warn too: with both at 20, a caller who comes in at 20 would be given the level
  // they already have.
  if (record.ValidatedSecurity <= record.MinSecurity) {
    out.emplace_back("ValidatedSecurity not above MinSecurity: a validation raises no level");
  }
  return out;
}

// Warnings are compared by their text, so the wording must stay the same for the same problem: a
// text with a changing number in it would be reported as new after each change.
std::vector<std::string> NewConfigWarnings(const ConfigRecord& before, const ConfigRecord& after) {
  const std::vector<std::string> had = ConfigWarnings(before);
  std::vector<std::string> out;
  // The temporary vector lives until the loop ends and is not read again, so its strings can be
  // moved out.
  for (std::string& w : ConfigWarnings(after)) {
    if (std::find(had.begin(), had.end(), w) == had.end()) out.push_back(std::move(w));
  }
  return out;
}

// Goes row by row, ignoring ASCII case; nullptr means that no field has the name. The pointer
// leads into the static table, so the caller must not free it.
const ConfigField* FindConfigField(std::string_view name) {
  for (const ConfigField& f : kFields) {
    if (SameAsciiIgnoreCase(f.name, name)) return &f;
  }
  return nullptr;
}

std::array<std::uint8_t, ConfigRecord::kSize> EncodeConfig(const ConfigRecord& record) {
  // The zero fill matters for strings: the bytes after a short text are not written below, and so
  // they are 0.
  std::array<std::uint8_t, ConfigRecord::kSize> out{};
  for (const ConfigField& f : kFields) {
    std::uint8_t* p = out.data() + f.offset;
    switch (f.kind) {
      case FieldKind::kByte:
      case FieldKind::kBoolean:
      case FieldKind::kWord:
      case FieldKind::kLongint: {
        // The conversion to unsigned keeps the bit pattern of a negative number: -1 becomes four
        // bytes of FF. The shifts then put the lowest byte first, whatever the machine's own byte
        // order: ExpirationDays 300 is stored as 2C 01.
        const auto v = static_cast<std::uint32_t>(f.getNumber(record));
        for (std::size_t i = 0; i < f.size; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case FieldKind::kString: {
        std::string_view s = f.getText(record);
        // This must come before the length byte is written: 25 characters in the 21 bytes of
        // HostWorkDir would run into SysopName.
        if (s.size() > f.capacity) s = {};  // a long path: in VTVR.PTH, the field left empty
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

// `data` must point to at least kSize bytes: no length is passed, and every row up to the block's
// end is read. Values are taken without a check, so the range and text rules are left to the
// caller.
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
        // The step through a signed 32-bit type gives back the sign: FF FF FF FF becomes -1, where
        // the unsigned value passed on alone would be 4294967295.
        f.setNumber(record, static_cast<std::int32_t>(v));
        break;
      }
      case FieldKind::kString: {
        // The length byte may be larger than the field, so it is cut to the capacity: 200 in
        // HostWorkDir reads 20 characters, not the fields behind it. A path that was too long to
        // encode has length 0 and comes back empty.
        const std::size_t len = p[0] < f.capacity ? p[0] : f.capacity;
        f.setText(record, std::string_view(reinterpret_cast<const char*>(p + 1), len));
        break;
      }
      case FieldKind::kSlots:
      case FieldKind::kReserved: {
        std::uint8_t* dst = f.bytes(record);
        // The bytes are copied as they are, whatever their values, and EncodeConfig writes the
        // same ones back.
        for (std::size_t i = 0; i < f.size; ++i) dst[i] = p[i];
        break;
      }
    }
  }
  return record;
}

}  // namespace vtvr
