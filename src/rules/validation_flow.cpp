#include "rules/validation_flow.h"

#include "callback/connection_script.h"
#include "callback/dialer.h"
#include "callback/voice_callback.h"
#include "callback/voice_settings.h"
#include "config/ini_file.h"
#include "config/messages.h"
#include "console/bbs_package.h"
#include "console/door_console.h"
#include "console/line_opener.h"
#include "console/main_menu.h"
#include "console/modem_link.h"
#include "console/status_line.h"
#include "host/door_file.h"
#include "host/door_info.h"
#include "host/host_data.h"
#include "host/host_operations.h"
#include "host/level_update.h"
#include "host/sysop_note.h"
#include "host/user_file.h"
#include "host/validated_command.h"
#include "logs/log_files.h"
#include "logs/run_time_error.h"
#include "platform/text.h"
#include "rules/caller_list.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"
#include "rules/phone_number.h"
#include "rules/time_windows.h"
#include "shared/session_context.h"

#include <charconv>
#include <functional>
#include <optional>
#include <string>

namespace vtvr {

namespace {

// What the caller on the own line is told went wrong in a call-back over
// the dial-out modem (%1 of CallNotVal).
constexpr std::string_view kDialOutUnavailable = "the dial-out modem cannot be used now";
constexpr std::string_view kDialOutNoConnection = "no call-back connection was made";
constexpr std::string_view kDialOutCallEnded = "the call to your modem ended";
constexpr std::string_view kDialOutLogOnFailed = "the log-in on your modem failed";
constexpr std::string_view kDialOutRefused = "the number cannot be validated";
// ... and of a voice call-back.
constexpr std::string_view kVoiceUnavailable = "the call to your phone cannot be made now";
constexpr std::string_view kVoiceNoCode = "the code was not keyed in on your phone";
constexpr std::string_view kVoiceNotAnswered = "the call to your phone did not go through";

constexpr std::size_t kDialNumberLength = 14;
constexpr std::size_t kAnswerLength = 40;
constexpr std::size_t kNameLength = 30;
constexpr std::size_t kPasswordLength = 14;
constexpr int kBirthDateEntry = 3;
constexpr int kQuestionTries = 3;
constexpr std::size_t kGeneratedCodeLetters = 7;
constexpr std::int32_t kMinimumMinutes = 3;
constexpr std::uint8_t kFirstHostWithNodes = 0x30;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

// The number begins with the own area code: a whole one of three
// characters (as PhoneKey takes it), and its dash. A shorter setting ("20")
// is none, or "201-555-1234" would be dialled as 555-1234 of the own area.
bool InOwnArea(const ConfigRecord& config, std::string_view number) {
  const std::string_view area = config.LocalAreaCode.view();
  return area.size() == 3 && number.size() > 3 && number[3] == '-' && StartsWith(number, area);
}

// A prefix from the settings keeps the characters of a number, the dial
// pause ",", which a sysop may need for an outside line, and the tone keys
// "*" and "#" of a code such as "*70," (cancel call waiting), whose digits
// alone would begin another number.
std::string DialablePrefix(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if ((c >= '0' && c <= '9') || c == '-' || c == ',' || c == '*' || c == '#') out += c;
  }
  return out;
}

// The number of a [ConferenceQueue] line, 0 when the line is no number.
int ConferenceNumber(std::string_view line) {
  line = TrimBlanks(line);
  long value = 0;
  const char* end = line.data() + line.size();
  auto [ptr, ec] = std::from_chars(line.data(), end, value);
  if (ec != std::errc() || ptr != end || line.empty()) return 0;
  return value >= 1 && value <= UserRecord::kConferenceCount ? static_cast<int>(value) : 0;
}

// The BBS takes the level from a DOOR.SYS written back: the door's own host
// does, and so does a package unless its profile says it reads nothing back.
bool BbsReadsDoorSysBack(SessionContext& ctx) {
  const BbsProfile* profile = NodeBbsProfile(ctx);
  return profile == nullptr || profile->readsDoorSysBack;
}

class ValidationFlow {
 public:
  explicit ValidationFlow(SessionContext& ctx)
      : ctx_(ctx), cfg_(ctx.config), door_(ctx.door), console_(*ctx.console),
        online_(ctx.state.SysopCallBack) {}

  void Run();

 private:
  bool CallBackPossible();   // false when no line can carry the call-back
  // The call-back over the dial-out modem: opened and in use (false when it
  // cannot be), and ended with the caller told on the own line.
  bool BeginDialOut();
  void EndDialOut(std::string_view failure) { TellDialOutEnd(console_.EndDialOut(), failure); }
  void TellDialOutEnd(const DoorConsole::DialOutEnd& end, std::string_view failure);
  // The voice call-back (CallBack=voice): its set-up checked before the
  // caller is told anything; the calls; nothing is hung up.
  bool BeginVoice();
  bool VoiceCallBack();
  bool Qualify();            // A to G: false when the run ends before the call-back
  // The steps of Qualify, in order; each false when the run ends there.
  bool AskCallAnyway();
  bool ChooseDistance(std::string_view line);
  bool ApplyLongDistanceRules();
  bool ApplyQualificationRules();
  bool Prepare();
  bool ConfirmCallBack();
  // A number that must not be dialled: traced, BadNum and NoQual; false.
  bool RefuseNumber(std::string_view why, std::string_view number);
  bool CallBack();           // H: false when the dialer failed
  bool LogOnAgain();         // I
  void Outcome(bool passed);  // J
  void Succeed();             // J5
  // The validated level and the counters' additions, into `door`.
  void RaiseLevel(HostDoorInfo& door) const;
  void GrantQueuedConferences();
  void HangUp() { console_.HangUp(cfg_.HangUpOption, cfg_.DtrDelay); }
  bool PasswordKnown() const { return !door_.UserPassword.empty(); }
  // The access code is asked after the call-back: when set up, and in place
  // of a password the door does not know; never in the sysop's on-line
  // call-back.
  bool UsesAccessCode() const { return !online_ && (cfg_.UseAccessCode || !PasswordKnown()); }
  // The door file written back now; 0 or the error number.
  int UpdateDoorFileNow() {
    std::uint16_t work = 0;
    UpdateDoorFile(ctx_, work);
    return work;
  }
  // Which ways the granted level took to the BBS.
  struct RaiseOutcome {
    int doorFile = 0;         // 0 = written back (read back only in the DOOR.SYS layout)
    bool userRecord = false;  // the user file's record rewritten
    bool command = false;     // ValidatedCommand ran and succeeded
    bool doorSys = false;     // the DOOR.SYS layout, and a BBS that reads it back
    bool Reached() const { return (doorSys && doorFile == 0) || userRecord || command; }
  };
  void TellNotRaised(const RaiseOutcome& raise);
  // One log-on question: up to three tries of `ask`, which reads an answer
  // and says whether it is right; `wrong` runs for each wrong answer.
  bool Question(const std::function<bool(std::string&)>& ask,
                const std::function<void(const std::string&)>& wrong);

  SessionContext& ctx_;
  ConfigRecord& cfg_;
  HostDoorInfo& door_;
  DoorConsole& console_;
  const bool online_;
  CallBackRun run_;
  bool preValidated_ = false;
  bool dialOut_ = false;  // the call-back goes through the node's dial-out modem
  bool voice_ = false;    // the call-back is a voice call to the caller's phone
  VoicePlan voicePlan_;
  bool localSpecial_ = false;
  bool callAnyway_ = false;
  std::string accessCode_;
  std::int64_t validatedLogFrom_ = 0;
};

void ValidationFlow::Run() {
  console_.WriteLine("Checking your qualifications:");
  ctx_.state.Disqualified = false;
  ctx_.state.Result = SessionResult::kNotQualified;
  // Where VTVR.VAL ends now: entries other nodes add from here on are
  // counted again when the level is granted.
  validatedLogFrom_ = ValidatedLogSize(ctx_);
  preValidated_ = IsPreValidated(ctx_);
  run_.LocalSession = console_.IsLocal();
  // Refusals win: a number on a do-not-validate list inside a pre-validated
  // range is refused.
  if (preValidated_ && IsDoNotValidate(ctx_)) {
    TraceLine(ctx_, "  Pre-validated, but on a do-not-validate list");
    ReportReason(ctx_, ReasonCode::kBadNumber);
    ReportReason(ctx_, ReasonCode::kNoQualify);
    return;
  }

  bool passed = false;
  if (preValidated_) {
    passed = true;
    ReportReason(ctx_, ReasonCode::kPreValidated);
  } else {
    if (!CallBackPossible()) return;
    if (!Qualify()) return;
    if (voice_) {
      // The caller never left the line: the code keyed on the phone is the
      // proof, in place of the second log-on.
      if (!VoiceCallBack()) return;
      passed = true;
    } else {
      if (!CallBack()) return;
      passed = LogOnAgain();
    }
  }
  Outcome(passed);

  // The VTVR.LD entry the dialer opened, completed with the closing time
  // and written as one line.
  if (cfg_.LdLog && run_.LongDistance) {
    AppendText(ctx_, kLongDistanceLogName, ctx_.state.PendingLdEntry + LongDistanceEntryClosing(ctx_));
    ctx_.state.PendingLdEntry.clear();
  }

  if (dialOut_) {
    const SessionResult result = ctx_.state.Result;
    const bool verified = passed && console_.ExitRequest == 0 &&
                          (IsGrant(result) || online_ || callAnyway_);
    EndDialOut(verified ? std::string_view() : passed ? kDialOutRefused : kDialOutLogOnFailed);
  }
  if (voice_ && console_.ExitRequest == 0) {
    const SessionResult result = ctx_.state.Result;
    const bool verified = passed && (result == SessionResult::kValidated || online_ || callAnyway_);
    if (verified) ShowPrompt(ctx_, kPhoneValidText);
    else ShowPrompt(ctx_, kCallNotValidText, kDialOutRefused);
  }
}

// The call-back hangs up the caller's line and dials out on it: that needs
// a modem there (at the local keyboard it is simulated). A caller on
// standard I/O or a socket has none, and nothing is hung up or dialled on
// such a line: the call-back goes through the node's DialDevice modem, the
// caller staying on the own line meanwhile. Without one the caller is told,
// and the session counts as not qualified, with no level changed.
bool ValidationFlow::CallBackPossible() {
  if (!console_.IsLocal() && VoiceCallBackNode(ctx_)) {
    voice_ = true;
    return true;
  }
  if (console_.IsLocal() || console_.LineIsModem()) return true;
  if (!console_.DialOutDevice().empty()) {
    dialOut_ = true;
    return true;
  }
  TraceLine(ctx_, "  No call-back over " + console_.LineDescription() + ": " + NodeLabel(ctx_) + " has no DialDevice");
  ShowPrompt(ctx_, kNoDialOutText);
  ReportReason(ctx_, ReasonCode::kNoQualify);
  return false;
}

// In place of the hang-up: the modem is opened, the caller is told on the
// own line to answer the call there, and the console's line becomes the
// modem. A modem that cannot be opened (missing, no access, another node's
// call-back on it) ends the run with the caller told why, nothing dialled.
bool ValidationFlow::BeginDialOut() {
  ctx_.state.Result = SessionResult::kNotValidated;
  std::string failure;
  if (!console_.OpenDialOut(failure)) {
    ctx_.env.screen.WriteLine("\xFE " + failure);
    // The trace keeps 80 characters a line: the reason (with a device path)
    // goes on over continuation lines, broken between words.
    TraceLine(ctx_, "  No call-back dialled:");
    TraceLines(ctx_, "  ", failure);
    ShowPrompt(ctx_, kCallNotValidText, kDialOutUnavailable);
    return false;
  }
  ShowPrompt(ctx_, kCallModemText);
  console_.SwitchToDialOut();
  TraceLine(ctx_, "  Call-back over DialDevice at " + std::to_string(console_.DialOutSpeed()) + " bps: " +
                      console_.DialOutDevice());
  return true;
}

// The modem is hung up and closed (also when the caller's own line has
// gone); a caller still on the own line is told how it went.
void ValidationFlow::TellDialOutEnd(const DoorConsole::DialOutEnd& end, std::string_view failure) {
  // The modem's call ended before the number was verified: the log says
  // so, or it would show only what the log-on read before the call ended
  // (a result text taken for a typed name).
  if (end.callDropped && !failure.empty()) {
    failure = kDialOutCallEnded;
    TraceLine(ctx_, "  The call-back's carrier was lost before the number was verified");
  }
  if (!end.hangUpConfirmed) TraceLine(ctx_, "  The dial-out modem may still be off-hook");
  if (!end.callerLineUp) {
    // After the grant the session stays a validation (the session's end
    // traces that the caller left).
    const SessionResult result = ctx_.state.Result;
    if (!IsGrant(result)) TraceLine(ctx_, "  The caller's line ended during the call-back");
    return;
  }
  if (failure.empty()) {
    ShowPrompt(ctx_, kCallValidText);
    return;
  }
  ShowPrompt(ctx_, kCallNotValidText, failure);
}

// Callers who are validated already: asked whether to be called anyway.
bool ValidationFlow::AskCallAnyway() {
  if (door_.SecurityLevel > static_cast<std::int32_t>(cfg_.MaxSecurity)) {
    ReportReason(ctx_, ReasonCode::kHighSec);
    ShowMessage(ctx_, "CallAny");
    if (!console_.AskYesNo(false, " ")) {
      ctx_.state.Result = SessionResult::kQuit;
      return false;
    }
    callAnyway_ = true;
  }
  return true;
}

// Local or long distance, of the number's line; an own-area number with an
// unlisted exchange is asked about (AskLd) or refused.
bool ValidationFlow::ChooseDistance(std::string_view line) {
  run_.DialNumber = line;
  const std::string number(run_.DialNumber.view());
  run_.LongDistance = !IsLocalNumber(ctx_, number, localSpecial_);
  if (run_.LongDistance && InOwnArea(cfg_, number)) {
    if (!cfg_.AskLd) {
      ReportReason(ctx_, ReasonCode::kBadExchange);
      return false;
    }
    console_.WriteLine("");
    ShowMessage(ctx_, "AskLD", cfg_.BbsCity.view());
    run_.LongDistance = console_.AskYesNo(false, " ");
    if (console_.ExitRequest != 0) return false;
    if (!run_.LongDistance) {
      LogTextWith(ctx_, "ExchangeL", number.size() > 4 ? number.substr(4, 3) : std::string());
    }
  }
  return true;
}

// The long-distance rules; false when they disqualify the caller.
bool ValidationFlow::ApplyLongDistanceRules() {
  if (!LongDistanceCallBackEnabled(cfg_)) {
    ReportReason(ctx_, ReasonCode::kLdOff);
    // The raise is a grant: only on the host's own number, unchanged,
    // and only when no refusal (a do-not-validate list, a duplicate) holds.
    if (door_.SecurityLevel < static_cast<std::int32_t>(cfg_.MinLdSecurity) && NumberIsTheHosts(ctx_) &&
        !IsDoNotValidate(ctx_) && !IsDuplicateNumber(ctx_)) {
      ShowMessage(ctx_, "MinLDAcce");
      door_.SecurityLevel = cfg_.MinLdSecurity;  // reaches the host at door close
    }
  } else if (IsCallBackBlocked(ctx_, cfg_.LdCallBackTimes)) {
    ReportReason(ctx_, ReasonCode::kLdTimeLock);
  } else if (callAnyway_) {
    ReportReason(ctx_, ReasonCode::kNoLd);  // the validated are never called long distance
  }
  if (ctx_.state.Disqualified) {
    if (cfg_.HangUpOnAbort) {
      ShowMessage(ctx_, "AbortDisc");
      HangUp();
    }
    return false;
  }
  return true;
}

// The qualification: level, minutes, call-back times, blocked and used
// numbers, all reported together; false when one fails.
bool ValidationFlow::ApplyQualificationRules() {
  if (door_.SecurityLevel < static_cast<std::int32_t>(cfg_.MinSecurity)) ReportReason(ctx_, ReasonCode::kBadSec);
  if (door_.MinutesLeft < kMinimumMinutes) ReportReason(ctx_, ReasonCode::kNotEnough);
  if (IsCallBackBlocked(ctx_, cfg_.LocalCallBackTimes)) {
    ReportReason(ctx_, ReasonCode::kTimeLock);
  } else if (IsDoNotValidate(ctx_)) {
    ReportReason(ctx_, ReasonCode::kBadNumber);
  } else if (IsDuplicateNumber(ctx_)) {
    ReportReason(ctx_, ReasonCode::kDuplicate);
  }
  if (ctx_.state.Disqualified) {
    ReportReason(ctx_, ReasonCode::kNoQualify);
    return false;
  }
  return true;
}

// The preparation: terminal help, the access code, the dial string told to
// the caller; false when the dial string is refused.
bool ValidationFlow::Prepare() {
  console_.WriteLine("Ready to proceed.");
  CallBackEntry* entry = ctx_.state.callBackEntry.get();
  if (!TerminalSelectionSkipped(ctx_) && entry != nullptr) {
    LogTextWith(ctx_, "TerminalS", entry->TerminalName.view());
    console_.ShowFile(cfg_.ProgramDir.view(), entry->HelpFile.view(), ctx_.state.LastOutcome, "");
  }
  if (UsesAccessCode()) {
    accessCode_ = MakeAccessCode(ctx_);
    // The caller learns the code before the line drops. Where it stands in
    // for a password the door does not know, a VTVR.INI without AccessC
    // (a board that never used access codes) has the built-in text, or
    // no caller could be validated.
    if (!PasswordKnown() && ctx_.ini && ctx_.ini->ReadString("Messages", kAccessCodeText.key).empty()) {
      ShowPrompt(ctx_, kAccessCodeText, accessCode_);
      ctx_.state.LastOutcome = static_cast<std::uint8_t>(ReasonCode::kAccessCode);
    } else {
      ReportReason(ctx_, ReasonCode::kAccessCode, accessCode_);
    }
  }
  run_.DialNumber = BuildDialNumber(cfg_, run_.DialNumber.view(), run_.LongDistance, localSpecial_);
  if (run_.DialNumber.empty() && (run_.LongDistance || localSpecial_)) {
    // Only the prefix can have left no room: the sysop's setting to shorten.
    const bool ld = run_.LongDistance;
    const std::string setting = std::string(ld ? "LdDialPrefix \"" : "LocalSpecialPrefix \"") +
                                std::string(ld ? cfg_.LdDialPrefix.view() : cfg_.LocalSpecialPrefix.view());
    return RefuseNumber("  Dial string refused: ", setting + "\" leaves no room for 10 digits");
  }
  if (DialsAServiceCode(cfg_, run_.DialNumber.view(), run_.LongDistance, localSpecial_)) {
    return RefuseNumber("  Dial string refused: ", run_.DialNumber.view());
  }
  if (run_.LongDistance) ShowMessage(ctx_, "LDInfo");
  ShowMessage(ctx_, "Dialing", run_.DialNumber.view());
  return true;
}

// The last chance to abort (ConfirmCallBack); false when the caller aborts
// or says goodbye.
bool ValidationFlow::ConfirmCallBack() {
  console_.Write("< ENTER > to continue, < A > Abort call-back");
  if (cfg_.AllowGoodbye) console_.Write(" < G > Goodbye");
  console_.ReadKeyFromSet("\rAG");
  console_.WriteLine("");
  const char key = console_.LastKey;
  const bool goodbye = key == 'G' && cfg_.AllowGoodbye;
  if (key == 'A' || console_.ExitRequest != 0 || goodbye) {
    ShowMessage(ctx_, "Aborted");
    if (cfg_.HangUpOnAbort || key == 'G') HangUp();
    ctx_.state.Result = SessionResult::kQuit;
    return false;
  }
  return true;
}

bool ValidationFlow::Qualify() {
  // Only a number that reaches a subscriber's line is judged or dialled,
  // and it is judged and dialled in the host's form of that line.
  const std::string line = LineNumber(door_.PhoneNumber.view(), cfg_.LocalAreaCode.view());
  if (!IsDialableLineNumber(line)) return RefuseNumber("  Not a dialable number: ", door_.PhoneNumber.view());
  if (!AskCallAnyway() || !ChooseDistance(line)) return false;
  if (run_.LongDistance && !ApplyLongDistanceRules()) return false;
  // The sysop's on-line call-back skips the qualification.
  if (!online_ && !ApplyQualificationRules()) return false;
  if (!Prepare()) return false;
  if (cfg_.ConfirmCallBack && !ConfirmCallBack()) return false;
  if (voice_) return BeginVoice();
  if (dialOut_) return BeginDialOut();
  ShowMessage(ctx_, "HangUpMes");
  HangUp();
  return true;
}

bool ValidationFlow::RefuseNumber(std::string_view why, std::string_view number) {
  TraceLine(ctx_, std::string(why) + std::string(number));
  ReportReason(ctx_, ReasonCode::kBadNumber);
  ReportReason(ctx_, ReasonCode::kNoQualify);
  return false;
}

bool ValidationFlow::CallBack() {
  ctx_.state.Result = SessionResult::kNotValidated;
  run_.Answer = "CONNECT";
  if (!InitiateCallBack(ctx_, run_)) {
    // Over the dial-out modem the caller hears of it on the own line.
    DoorConsole::DialOutEnd end;
    if (dialOut_) end = console_.EndDialOut();
    // A caller who left ended the call-back: that is carrier loss, not
    // attempts that failed.
    if (console_.ExitRequest != DoorConsole::kExitCarrierLost) ReportReason(ctx_, ReasonCode::kAttemptsFailed);
    if (ctx_.state.callBackEntry) SaveCallerListEntry(ctx_, *ctx_.state.callBackEntry);
    if (dialOut_) TellDialOutEnd(end, kDialOutNoConnection);
    return false;
  }
  console_.ResumeAfterCallBack();
  RunConnectionScript(ctx_, run_.LocalSession);
  LogTextWith(ctx_, "Reconnect", CurrentTimeText(ctx_.env.clock));
  ReportReason(ctx_, ReasonCode::kReconnected);
  console_.ResetAfterConnect();
  return true;
}

bool ValidationFlow::BeginVoice() {
  ctx_.state.Result = SessionResult::kNotValidated;
  std::string problem;
  if (!PrepareVoicePlan(*ctx_.ini, ctx_.env.fs, ctx_.env.children, voicePlan_, problem)) {
    ctx_.env.screen.WriteLine("\xFE Voice call-back: " + problem);
    TraceLine(ctx_, "  No voice call-back:");
    TraceLines(ctx_, "  ", problem);
    ShowPrompt(ctx_, kCallNotValidText, kVoiceUnavailable);
    return false;
  }
  TraceLine(ctx_, "  Call-back by voice call");
  return true;
}

bool ValidationFlow::VoiceCallBack() {
  ctx_.state.Result = SessionResult::kNotValidated;
  run_.Answer = "CONNECT";
  const VoiceCallBackEnd end = InitiateVoiceCallBack(ctx_, run_, voicePlan_);
  if (end != VoiceCallBackEnd::kCodeKeyed) {
    ReportReason(ctx_, ReasonCode::kAttemptsFailed);
    if (ctx_.state.callBackEntry) SaveCallerListEntry(ctx_, *ctx_.state.callBackEntry);
    // What the caller is told matches what happened to the calls.
    const std::string_view why = end == VoiceCallBackEnd::kNoCode        ? kVoiceNoCode
                                 : end == VoiceCallBackEnd::kNotAnswered ? kVoiceNotAnswered
                                 : end == VoiceCallBackEnd::kRefused     ? kDialOutRefused
                                                                         : kVoiceUnavailable;
    if (console_.ExitRequest == 0 && !console_.CallerLineLost()) ShowPrompt(ctx_, kCallNotValidText, why);
    return false;
  }
  TraceLine(ctx_, "  Code keyed on the phone at " + CurrentTimeText(ctx_.env.clock));
  return true;
}

bool ValidationFlow::Question(const std::function<bool(std::string&)>& ask,
                              const std::function<void(const std::string&)>& wrong) {
  for (run_.Tries = 1; run_.Tries <= kQuestionTries; ++run_.Tries) {
    if (run_.Tries > 1) console_.WriteLine("Incorrect, please try again.");
    std::string answer;
    const bool right = ask(answer);
    run_.Answer = answer;
    if (console_.ExitRequest != 0) return false;  // counts as wrong, nothing compared
    if (right) return true;
    wrong(answer);
  }
  return false;
}

bool ValidationFlow::LogOnAgain() {
  // User name: under a package's drop file either name it gives the
  // account; the door's own VTDOORS.DAT asks the full name of line 10.
  const bool package = IsPackageDropFile(door_);
  const bool name = Question(
      [&](std::string& answer) {
        ShowPrompt(ctx_, package ? kAskLogOnNamePrompt : kAskNamePrompt);
        console_.ReadName(answer, kNameLength);
        return SameTextIgnoreCase(answer, door_.UserName.view()) ||
               (package && !door_.OtherName.empty() && SameTextIgnoreCase(answer, door_.OtherName.view()));
      },
      [&](const std::string& typed) { LogTextWith(ctx_, "UserName", typed); });
  // A question ended by ExitRequest (carrier loss, a time-out) failed no
  // answer: its own line in the log says what ended it.
  if (!name) {
    if (console_.ExitRequest == 0) LogText(ctx_, "BadName");
    return false;
  }

  // Password: the typed text is never logged, and the sysop sees only its
  // length. [Host] AskPassword=no leaves it out, for hosts whose drop file
  // carries none, but only when the access code is asked in its place. A
  // password the drop file does not give (DOOR32.SYS, DORINFO, a package's
  // placeholder) is never asked: the access code stands in.
  const bool accessCode = UsesAccessCode();
  if (PasswordKnown() && (ctx_.host.AskPassword || !accessCode)) {
    if (cfg_.ShowPasswordLocally) {
      ShowStatus(ctx_, "[" + std::string(door_.UserPassword.size(), '*') + "]");
    }
    const bool password = Question(
        [&](std::string& answer) {
          console_.Write("Password: ");
          console_.InputFlags = static_cast<std::uint16_t>(console_.InputFlags | 1u);
          console_.ReadLine(answer, kPasswordLength);
          return SameTextIgnoreCase(answer, door_.UserPassword.view());
        },
        [&](const std::string&) { LogTextWith(ctx_, "BadPass", ""); });
    ClearStatus(ctx_);
    if (!password) {
      if (console_.ExitRequest == 0) LogText(ctx_, "WrongPass");
      return false;
    }
  }

  // Birth date.
  if (cfg_.DoorInfoOption != 0 && !door_.BirthDate.empty()) {
    ShowStatus(ctx_, "[" + door_.BirthDate.str() + "]");
    const bool birthDate = Question(
        [&](std::string& answer) {
          ShowPrompt(ctx_, kAskBirthPrompt);
          console_.ReadFormatted(answer, kBirthDateEntry);
          return answer == door_.BirthDate.view();
        },
        [&](const std::string& typed) { LogTextWith(ctx_, "BadBDate", typed); });
    if (!birthDate && console_.ExitRequest == 0) LogText(ctx_, "WrongBDat");
    ClearStatus(ctx_);
    if (!birthDate) return false;
  }

  // Access code.
  if (accessCode) {
    ShowStatus(ctx_, "[" + accessCode_ + "]");
    const bool code = Question(
        [&](std::string& answer) {
          ShowMessage(ctx_, "AskAccess");
          console_.ReadLine(answer, accessCode_.size());
          return SameTextIgnoreCase(accessCode_, answer);
        },
        [&](const std::string& typed) { LogTextWith(ctx_, "BadAccess", typed); });
    ClearStatus(ctx_);
    if (!code) return false;
  }
  return true;
}

void ValidationFlow::Outcome(bool passed) {
  if (console_.ExitRequest != 0) return;
  if (!passed) {
    ReportReason(ctx_, ReasonCode::kNoSuccess);
    HangUp();
    if (run_.LocalSession) UpdateDoorFileNow();
    LogPhoneNumber(ctx_, false);
    return;
  }
  if (online_) {
    LogText(ctx_, "OnLineC");
    console_.CreditTime(cfg_.ValidatedBonus);
    return;
  }
  if (callAnyway_) return;  // validated already: nothing changes
  Succeed();
}

void ValidationFlow::RaiseLevel(HostDoorInfo& door) const {
  // A validation never lowers a level (a listed caller may hold more).
  const auto validated = static_cast<std::int32_t>(cfg_.ValidatedSecurity);
  if (validated > door.SecurityLevel) door.SecurityLevel = validated;
  // 32-bit additions that wrap as the host's counters do.
  door.UserLongA = static_cast<std::int32_t>(static_cast<std::uint32_t>(door.UserLongA) +
                                             static_cast<std::uint32_t>(cfg_.ValidatedAddByte));
  door.UserLongB = static_cast<std::int32_t>(static_cast<std::uint32_t>(door.UserLongB) +
                                             static_cast<std::uint32_t>(cfg_.ValidatedAddLong));
}

void ValidationFlow::Succeed() {
  // The grant. The number is judged once more under the index lock, which
  // every node's grant takes, and the validated log and the index entry are
  // written before the lock goes: of two nodes granting one number at once,
  // the second sees the first's entries and refuses. The lock covers the
  // file work only: what waits on the caller (the closing display, the
  // hang-up) comes after it is released. The full judgement runs before
  // the lock; under it only what other nodes appended since is read, so
  // the lock's time does not grow with the board's history.
  GrantCheck check = PrepareGrantCheck(ctx_, validatedLogFrom_, !preValidated_);
  // The raised door information, and the door file that carries it written
  // and synced ahead under its temporary name: under the lock only the
  // rename is left of it. A grant that does not happen removes it.
  HostDoorInfo raised = door_;
  RaiseLevel(raised);
  PreparedDoorFile doorFile;
  PrepareDoorInfo(ctx_.env.fs, raised, doorFile);
  std::optional<IndexLock> lock;
  // A caller who hangs up while the node waits for the lock ends the run as
  // a carrier loss anywhere else does, with nothing granted.
  lock.emplace(ctx_, [this] { return !console_.CarrierPresent(); });
  if (!lock->held()) {
    lock.reset();
    if (!console_.CheckWatchers()) console_.ExitRequest = DoorConsole::kExitCarrierLost;
    return;
  }
  if (!preValidated_ && IsDuplicateAtGrant(ctx_, check)) {
    lock.reset();
    ReportReason(ctx_, ReasonCode::kDuplicate);
    return;
  }

  ctx_.state.Result = preValidated_ ? SessionResult::kPreValidated : SessionResult::kValidated;
  console_.CreditTime(cfg_.ValidatedBonus);
  RaiseLevel(door_);

  // The new level is made to last before the number is recorded as
  // validated: the door file now (door close writes it again), then the
  // user record where the host takes it from there. A run cut short after
  // this point leaves the level with the host; one cut short before it
  // leaves the number unrecorded, or recorded under the caller's own name,
  // which the duplicate check knows as the caller's.
  RaiseOutcome raise;
  raise.doorSys = door_.Kind == DoorFileKind::kDoorSys && BbsReadsDoorSysBack(ctx_);
  raise.doorFile = CommitDoorFile(ctx_, doorFile);
  GrantQueuedConferences();
  if (door_.HostVersion < kFirstHostWithNodes || cfg_.SetExpiration || cfg_.ConferenceAccess) {
    raise.userRecord = UpdateUserRecord(ctx_);
  }
  // A validation done again after one cut short is recorded once.
  if (!ValidatedLogRecordsTheCaller(ctx_, check)) LogPhoneNumber(ctx_, true);
  if (cfg_.UseIndex) AddNumberToIndex(ctx_, *lock);
  lock.reset();

  if (cfg_.SendMessage) {
    PostSysopMessage(ctx_, cfg_.SysopName.view(), door_.UserName.view(), cfg_.MessageSubject.view(),
                     cfg_.MessageArea, cfg_.MessageDir.view());
  }
  if (ctx_.state.callBackEntry) PurgeCallerList(ctx_, *ctx_.state.callBackEntry);
  raise.command = RunValidatedCommand(ctx_);

  // The sysop's note and the closing display, once it is known whether the
  // level arrived; then the callers who are dropped after a validation are
  // hung up.
  if (raise.Reached()) {
    if (cfg_.SysopNote) WriteSysopNote(ctx_);
    ReportReason(ctx_, ReasonCode::kValidated);
    console_.ShowFile(cfg_.ProgramDir.view(), "CBCLOSE", ctx_.state.LastOutcome, "");
  } else {
    ctx_.state.Result = SessionResult::kVerifiedNotRaised;
    TellNotRaised(raise);
    ShowPrompt(ctx_, kNotRaisedText);
  }
  if (!preValidated_) {
    // The speed of the call-back's connection: the caller's line, or the
    // dial-out modem's CONNECT.
    const ModemLink* modem = console_.Modem();
    const std::int32_t speed = dialOut_ && modem != nullptr ? modem->ReportedSpeed() : door_.BaudRate;
    const bool slowLd = run_.LongDistance && (speed < cfg_.LdHangUpBelowBaud || cfg_.LdHangUpBelowBaud < 0);
    if (slowLd || cfg_.HangUpLocal) {
      if (run_.LongDistance) ReportReason(ctx_, ReasonCode::kHangUpLd);
      else ShowMessage(ctx_, "HangUpLoc");
      HangUp();
      HostHangUpHook();
      if (run_.LocalSession && !cfg_.SetExpiration && !cfg_.ConferenceAccess) UpdateUserRecord(ctx_);
    }
  }
}

// The new level reached the BBS by no way it reads: the sysop is told what
// failed and where, in HEYSYSOP.LOG and in the trace.
void ValidationFlow::TellNotRaised(const RaiseOutcome& raise) {
  std::string why;
  const std::string doorFile = ctx_.env.fs.FullPath(door_.DoorFilePath.view());
  if (!raise.doorSys) {
    why = "the BBS reads nothing back from " + doorFile;
  } else if (raise.doorFile != 0) {
    why = doorFile + " not written: " + SystemErrorText(raise.doorFile);
  }
  auto add = [&](std::string_view part) { why += (why.empty() ? "" : "; ") + std::string(part); };
  if (!UserFileInUse(ctx_)) add("UserFile=none");
  else if (door_.UserRecordNo < 0) add("no user record named");
  if (ctx_.host.ValidatedCommand.empty()) add("no ValidatedCommand");
  else add("ValidatedCommand failed");
  ctx_.env.screen.WriteLine("\xFE The new level did not reach the BBS: " + why);
  TraceLine(ctx_, "  Level " + std::to_string(door_.SecurityLevel) + " not raised on the BBS:");
  TraceLines(ctx_, "    ", why);
  std::string path;
  if (const int rc = WriteNotRaisedNote(ctx_, why, path); rc != 0) {
    ctx_.env.screen.WriteLine("\xFE " + path + " not written: " + SystemErrorText(rc));
    TraceLine(ctx_, "  HEYSYSOP.LOG not written: " + SystemErrorText(rc));
  }
}

void ValidationFlow::GrantQueuedConferences() {
  ConferenceFlags flags;
  if (cfg_.ConferenceAccess && ctx_.ini) {
    std::string line;
    // The walk runs to its end, so the next one starts at the first entry.
    while (ctx_.ini->NextValue("ConferenceQueue", line)) {
      const int n = ConferenceNumber(line);
      if (n > 0) flags.set(static_cast<std::size_t>(n - 1));
    }
  }
  GrantConferences(ctx_, cfg_.MessageDir.view(), cfg_.HostWorkDir.view(), flags,
                   UserRecord::kConferenceCount, door_, cfg_.MessageQueueArg);
}

}  // namespace

std::string DialableCharacters(std::string_view number) {
  std::string out;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out;
}

std::string BuildDialNumber(const ConfigRecord& config, std::string_view phoneNumber,
                            bool longDistance, bool localSpecial) {
  std::string number(Cut(phoneNumber, kDialNumberLength));
  if (InOwnArea(config, number) && !(longDistance && config.DialOwnAreaCodeLd)) {
    number.erase(0, number.size() < 4 ? number.size() : 4);  // the area code and its dash
  }
  number = DialableCharacters(number);
  const std::string prefix = longDistance   ? DialablePrefix(config.LdDialPrefix.view())
                             : localSpecial ? DialablePrefix(config.LocalSpecialPrefix.view())
                                            : std::string();
  // No digit of a whole number is pushed past the 14th (a cut number is
  // another number, or none): its dashes go first, and one that still does
  // not fit has no dial string (DialsAServiceCode refuses it).
  if (prefix.size() + number.size() > kDialNumberLength && IsHostFormNumber(Cut(phoneNumber, kDialNumberLength))) {
    std::erase(number, '-');
    if (prefix.size() + number.size() > kDialNumberLength) return {};
  }
  return std::string(Cut(prefix + number, kDialNumberLength));
}

bool DialsAServiceCode(const ConfigRecord& config, std::string_view dialNumber, bool longDistance,
                       bool localSpecial) {
  const std::string prefix = longDistance   ? DialablePrefix(config.LdDialPrefix.view())
                             : localSpecial ? DialablePrefix(config.LocalSpecialPrefix.view())
                                            : std::string();
  if (StartsWith(dialNumber, prefix)) dialNumber.remove_prefix(prefix.size());
  std::string digits;
  for (char c : dialNumber) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (!digits.empty() && digits.front() == '1') digits.erase(0, 1);  // the long-distance 1
  if (digits.size() < 3 || digits[0] == '0' || digits[0] == '1') return true;
  return digits[1] == '1' && digits[2] == '1';
}

std::string MakeAccessCode(SessionContext& ctx) {
  std::string code;
  if (ctx.config.AccessCodeFromList) PickAccessCode(ctx, code);
  if (!code.empty()) return std::string(Cut(code, kAnswerLength));
  // The generated form, also when [Codes] has nothing to pick: a secret the
  // caller repeats, so its letters come from the system's random source.
  code = "S";
  for (std::size_t i = 0; i < kGeneratedCodeLetters; ++i) {
    code += static_cast<char>('A' + ctx.env.random.Uniform(26));
  }
  return code;
}

void ValidateCaller(SessionContext& ctx) {
  if (!ctx.console) return;
  ValidationFlow flow(ctx);
  flow.Run();
}

}  // namespace vtvr
