#pragma once
// Messages to the caller ([Messages]) and log texts ([LogFile]) looked up in
// VTVR.INI, the outcome report of a validation step, the alarm beep, the
// access-code pick and the case-insensitive comparison of log-on answers.
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// A validation outcome; its key, sets and default display file are its row
// of the table in messages.cpp. LastOutcome holds the number.
enum class ReasonCode : std::uint8_t {
  kHighSec = 1,          // level above MaxSecurity
  kBadSec = 2,           // level below MinSecurity
  kNotEnough = 3,        // fewer than 3 minutes left
  kTimeLock = 4,         // no local call-back in this half hour
  kBadNumber = 5,        // number in [DoNotValidate]
  kDuplicate = 6,        // number belongs to another caller
  kLdOff = 7,            // long-distance call-back refused
  kLdTimeLock = 8,       // no long-distance call-back in this half hour
  kAllowDup = 9,         // number in [AllowDuplicate]
  kUserQuit = 10,        // the main menu ended without a call-back request
  kAttemptsFailed = 11,  // every dial attempt failed
  kPhoneIncorrect = 12,  // the stored number is wrong
  kPhoneChanged = 13,    // a new number was entered
  kPreValidated = 14,    // the number is pre-validated
  kHangUpLd = 15,        // long-distance caller hung up after validation
  kValidated = 16,       // caller validated
  kScanVal = 17,         // searching VTVR.VAL
  kScanDup = 18,         // searching the user file or index
  kInProgress = 19,      // the dialler answered an incoming call
  kFullDuplex = 20,      // reported by the connection script
  kNoLd = 21,            // long-distance caller who asked to be called anyway
  kNoQualify = 22,       // caller does not qualify
  kAccessCode = 23,      // the access code, as text parameter
  kReconnected = 24,     // back on line after the call-back
  kNoSuccess = 25,       // log-on after the call-back failed
  kWrongPhone = 26,      // wrong number and changes not allowed
  kBadExchange = 27,     // own-area number with an unlisted exchange
  kCallerId = 28,        // number in the caller-ID file
};

// Shows a [Messages] text (no line end added) or, when the raw INI text
// begins with "@", the display file it names from ProgramDir. A missing key
// gives a notice on the local screen only. %1 in the text is `parameter`.
void ShowMessage(SessionContext& ctx, std::string_view key, std::string_view parameter = {});
// The texts the door shows where the [Messages] table gives none (prompts
// before the caller types, and what a caller on a line without a modem is
// told): [Messages] key and the text used when VTVR.INI has no line for the
// key (a line with an empty text shows nothing).
struct PromptText {
  std::string_view key;
  std::string_view defaultText;
};
// Before a new phone number is typed (after "no" to ModemNumb).
inline constexpr PromptText kNewPhonePrompt = {"NewPhone", "Enter the phone number of your modem:"};
// Before the user name after the call-back (each try).
inline constexpr PromptText kAskNamePrompt = {"AskName", "Your full name:"};
// The same where a BBS package's drop file names the caller: the name asked
// is the one the caller logs on to that BBS with (an alias, as a rule).
inline constexpr PromptText kAskLogOnNamePrompt = {"AskLogOn", "Your user name on this BBS:"};
// Before the birth date after the call-back (each try).
inline constexpr PromptText kAskBirthPrompt = {"AskBirth", "Your birth date (mm/dd/yy):"};
// A caller on standard I/O or a socket asked for the call-back and no
// dial-out modem is set up for the node.
inline constexpr PromptText kNoDialOutText = {
    "NoDialOut", "A call-back needs a dial-out modem, which is not set up for this line.\r\n"};

// A call-back over the node's dial-out modem, told on the caller's own line
// (standard I/O, a socket): before it, in place of HangUpMes; after it, the
// outcome (%1 of CallNotVal: what went wrong).
inline constexpr PromptText kCallModemText = {
    "CallModem", "Your modem will be called now: answer the call there and log in again. This line stays "
                 "connected.\r\n"};
inline constexpr PromptText kCallValidText = {"CallValid",
                                              "The call-back to your modem went through: %P is verified.\r\n"};
inline constexpr PromptText kCallNotValidText = {"CallNotVal", "Your number was not verified: %1.\r\n"};

// The access code (%1) where it stands in for a password the drop file
// does not give and VTVR.INI has no AccessC text.
inline constexpr PromptText kAccessCodeText = {
    "AccessC", "Your access code is %1 - write it down, you will be asked for it.\r\n"};

// In place of the closing display (ValidTo, CBCLOSE) when the new level
// reached the BBS by no way it reads: the caller is told the truth.
inline constexpr PromptText kNotRaisedText = {
    "NotRaised", "Your number is verified. The sysop will finish raising your access.\r\n"};

// A voice call-back (the node's CallBack=voice), told on the caller's own
// line: before the call, with the code to key on the phone (%1); after it,
// the number verified (CallNotVal when not).
inline constexpr PromptText kCallPhoneText = {
    "CallPhone", "I will call your phone now. Answer it, and when asked, key in this code and then the hash key "
                 "(#): %1\r\n"};
inline constexpr PromptText kPhoneValidText = {"PhoneValid", "The call to your phone went through: %P is verified.\r\n"};

// Shows the prompt's [Messages] text as ShowMessage does, or its default
// text when the key is not in VTVR.INI; a text (not a display file) that
// does not end in a line break gets one blank after it, which VTVR.INI,
// trimming its lines, cannot hold.
void ShowPrompt(SessionContext& ctx, const PromptText& prompt, std::string_view parameter = {});

// Writes a [LogFile] text to the trace log; a missing key gives a local notice.
void LogText(SessionContext& ctx, std::string_view key);
// LogText with the text parameter %1 set to `parameter` (cut to 80).
void LogTextWith(SessionContext& ctx, std::string_view key, std::string_view parameter);
// Shows, logs and marks an outcome as its code's sets say; LastOutcome := code.
// %1 in its texts is `parameter`.
void ReportReason(SessionContext& ctx, ReasonCode code, std::string_view parameter = {});
void AlarmBeep(SessionContext& ctx);
// A random line of [Codes] (cut to 40); empty when the section is empty.
void PickAccessCode(SessionContext& ctx, std::string& destination);
// Equal after upper-casing (a-z and CP437 128-165).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
char UpperCaseCp437(char c);

// The outcome sets and default display files ("" = none).
bool IsShownReason(ReasonCode code);
bool IsLoggedReason(ReasonCode code);
bool IsFailingReason(ReasonCode code);
std::string_view DefaultDisplayFile(ReasonCode code);

// Expands a raw INI text: %1 `parameter` (cut to 80), %N caller's name, %F first
// name, %P phone number, %B BBS name, %S sysop name, %C BBS city, %M minutes
// left, %L security level, %T time "hh:mm:ss", %D date "mm-dd-yy", %% a
// percent sign; any other % sequence stays as it is. Expanded values never
// start a display-file name: the "@" test is made on the raw text.
std::string ExpandText(SessionContext& ctx, std::string_view raw, std::string_view parameter);

}  // namespace vtvr
