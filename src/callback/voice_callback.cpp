/*
 * Prepares and runs a call-back made as a voice call. PrepareVoicePlan turns the settings, the
 * account file and the prompt into a VoicePlan, and must have returned true before
 * InitiateVoiceCallBack gets that plan, which is not checked again. VoiceDialer::Run then loops:
 * it enters the call in the day's file, places it, traces the result, and either stops or pauses
 * and redials. Tries and Answer in the CallBackRun carry the state from one round to the next and
 * out to whoever started the run.
 */
#include "callback/voice_callback.h"

#include "callback/dialer.h"
#include "callback/voice_call.h"
#include "callback/voice_limits.h"
#include "callback/voice_prompt.h"
#include "config/ini_file.h"
#include "config/messages.h"
#include "console/door_console.h"
#include "logs/log_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "shared/session_context.h"

#include <memory>

#ifndef VTVR_DATA_DIR
#define VTVR_DATA_DIR "/usr/share/vtvr"
#endif

namespace vtvr {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr double kLockSeconds = 10;        // for VTVR.VOX's lock
constexpr double kPromptPause = 2;         // silence after each prompt
constexpr double kAudioMargin = 5;         // the audio outlasts the code time
// ReadWhole applies this to the account file as well as the prompt. 8 << 20 is 8388608 bytes,
// about 524 seconds of 16-bit mono sound at 8 kHz.
constexpr std::int64_t kPromptMax = 8 << 20;
constexpr double kSlice = 0.2;

// Returns 0 or an error number, EFBIG for a file over the limit. The size is tested before the
// buffer is made, so a huge file costs no memory, and the text is cut to the bytes that really
// came.
int ReadWhole(FileSystem& fs, std::string_view path, std::string& out) {
  std::unique_ptr<File> file;
  if (int err = fs.Open(path, OpenMode::kRead, file); err != 0) return err;
  std::int64_t size = 0;
  if (int err = file->Size(size); err != 0) return err;
  if (size > kPromptMax) return EFBIG;
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (int err = file->Read(out.data(), out.size(), got); err != 0) return err;
  out.resize(got);
  return 0;
}

// Punctuation is dropped so that one number written two ways shares one count in VTVR.VOX:
// "1-201-555-1234" and "12015551234" give the same key.
std::string Digits(std::string_view uriOrDial) {
  std::string d;
  for (char c : uriOrDial) {
    if (c >= '0' && c <= '9') d += c;
  }
  return d;
}

std::string_view CodeWord(VoiceCallResult::Code code) {
  switch (code) {
    case VoiceCallResult::Code::kRight: return "the code was right";
    case VoiceCallResult::Code::kWrong: return "wrong codes";
    case VoiceCallResult::Code::kTooSlow: return "no code in time";
    case VoiceCallResult::Code::kHungUp: return "hung up before the code";
    case VoiceCallResult::Code::kTwoSources: return "keys from a second RTP address";
    case VoiceCallResult::Code::kNone: break;
  }
  return "";
}

class VoiceDialer {
 public:
  VoiceDialer(SessionContext& ctx, CallBackRun& run, const VoicePlan& plan)
      : ctx_(ctx), run_(run), plan_(plan), console_(*ctx.console) {}
  VoiceCallBackEnd Run();

 private:
  // The caller's own line gone (SIGHUP, no carrier), the time used up, or
  // ESC at the local keyboard.
  bool Aborted() {
    console_.Idle();
    if (console_.ExitRequest != 0 || !console_.CarrierPresent()) return true;
    const KeyEvent ev = ctx_.env.keyboard.Poll();
    return ev.kind == KeyEvent::Kind::kKey && ev.ch == kEsc;
  }
  // The pause between two calls, broken off by an abort.
  bool PauseAborted(double seconds) {
    // Sleeps in slices of 0.2 seconds so that an abort is noticed soon, not after the whole wait.
    // With 0 seconds the loop is skipped and the last line still asks once.
    Clock& clock = ctx_.env.clock;
    for (double waited = 0; waited < seconds; waited += kSlice) {
      if (Aborted()) return true;
      clock.Sleep(kSlice);
    }
    return Aborted();
  }
  // Built as text, so leading zeros stay part of the code: draws of 0, 0, 7, 1 give "0071".
  std::string MakeCode() {
    std::string code;
    for (int i = 0; i < plan_.settings.codeDigits; ++i) code += static_cast<char>('0' + ctx_.env.random.Uniform(10));
    return code;
  }

  // The dialer owns none of these: the session, the run, the plan and the console must outlive it.
  SessionContext& ctx_;
  CallBackRun& run_;
  const VoicePlan& plan_;
  DoorConsole& console_;
};

VoiceCallBackEnd VoiceDialer::Run() {
  const ConfigRecord& cfg = ctx_.config;
  const VoiceSettings& s = plan_.settings;
  std::string why;
  const std::string uri = VoiceUri(s.uri, run_.DialNumber.view(), why);
  // Cleared before the refusal below, so that a refused number reports no tries.
  run_.Tries = 0;
  if (uri.empty()) {
    TraceLine(ctx_, "  Voice call refused: " + why);
    Local(ctx_, "\xFE Voice call refused: " + why);
    run_.Answer = "Refused";
    return VoiceCallBackEnd::kRefused;
  }
  Local(ctx_, "\xFE Initiating voice call-back");
  Local(ctx_, "\xFE Press ESC to abort call back");
  Local(ctx_, "\xFE Calling: " + uri);

  VoiceCallRequest request;
  request.uri = uri;
  request.accountLine = plan_.accountLine;
  // The length must cover the whole code time. With codeSeconds at 60, at least 65 seconds are
  // made, which is 520000 samples at 8 kHz.
  request.audio = RepeatedPrompt(plan_.prompt, kPromptPause, s.codeSeconds + kAudioMargin);
  // One code serves every call of this run, because the caller is shown it just once.
  request.code = MakeCode();
  request.ringSeconds = cfg.DialTimeOut;

  const std::string digits = Digits(run_.DialNumber.view());
  bool connected = false;
  bool answered = false;  // by the phone, on some call
  bool placed = false;    // a call the phone could have answered
  bool shown = false;
  // The count from before this run. The entry itself is changed only after the loop, so adding
  // Tries to this value counts no call twice.
  const std::uint8_t stored = ctx_.state.callBackEntry ? ctx_.state.callBackEntry->Attempts : 0;
  for (;;) {
    // The call is entered before it is dialled and is not taken back here: a call whose agent
    // fails still counts toward the day's limits, though not toward Tries.
    const VoiceLimit limit = TakeVoiceCall(ctx_.env.fs, ctx_.env.clock, kVoiceCallsFileName, digits, s.numberLimit,
                                           s.dailyLimit, kLockSeconds, [this] { return Aborted(); });
    if (limit == VoiceLimit::kAborted) {
      TraceLine(ctx_, "  Voice call not made: aborted during the wait for VTVR.VOX");
      run_.Answer = "Aborted";
      break;
    }
    if (limit != VoiceLimit::kAllowed) {
      const char* what = limit == VoiceLimit::kNumberLimit  ? "this number was called NumberLimit times today"
                         : limit == VoiceLimit::kDailyLimit ? "DailyLimit calls were made today"
                         : limit == VoiceLimit::kBusy       ? "VTVR.VOX stayed locked by another node"
                                                            : "VTVR.VOX cannot be read or written";
      TraceLine(ctx_, std::string("  Voice call not made: ") + what);
      Local(ctx_, std::string("\xFE Voice call not made: ") + what);
      // This can also end a later round. The answered and placed flags of the earlier calls then
      // still choose the return value, while Answer says "Limit".
      run_.Answer = "Limit";
      break;
    }
    // The code goes to the caller's line only, never to a log or the
    // trace; once, before the first call that is made.
    if (!shown) ShowPrompt(ctx_, kCallPhoneText, request.code);
    shown = true;
    ++run_.Tries;
    TraceLine(ctx_, "  Dialing: " + std::string(run_.DialNumber.view()) + " at " + CurrentTimeText(ctx_.env.clock));
    const VoiceCallResult r = PlaceVoiceCall(*ctx_.env.children, ctx_.env.clock, s, request, [this] { return Aborted(); });
    if (r.leftFoldersRemoved > 0) {
      TraceLine(ctx_, "  Removed " + std::to_string(r.leftFoldersRemoved) +
                          " private folder(s) left by voice calls of doors that were killed");
    }
    run_.Answer = ModemWordOf(r);
    // Replaces the modem's word, so an aborted call cannot pass the CONNECT test below, whatever
    // became of its code.
    if (r.aborted) run_.Answer = "Aborted";
    std::string sip = r.sip;
    // For an answered call the fate of the code says more than the SIP text. The two RTP addresses
    // would be lost by this, so they get a trace line of their own below.
    if (r.outcome == VoiceCallResult::Outcome::kAnswered) sip = std::string(CodeWord(r.code));
    TraceLine(ctx_, "  Attempt " + std::to_string(run_.Tries) + " - " + std::string(run_.Answer.view()) + " (SIP: " +
                        sip + ")");
    Local(ctx_, std::string(run_.Answer.view()) + " (" + sip + ")");
    if (r.transferRefused) TraceLine(ctx_, "  The phone asked for a transfer: refused, call ended");
    if (r.code == VoiceCallResult::Code::kTwoSources) TraceLine(ctx_, "  " + r.sip + ": call ended, code not taken");
    connected = run_.Answer.view() == "CONNECT";
    answered = answered || r.outcome == VoiceCallResult::Outcome::kAnswered;
    if (connected) break;
    // The door's side failed, not the caller's phone: the sysop is told
    // what to fix, and the attempt is not counted against the caller.
    if (r.outcome == VoiceCallResult::Outcome::kAgentFailed) {
      TraceLine(ctx_, "  Voice user agent: " + r.sip);
      --run_.Tries;
      break;
    }
    // Handled like a failed agent: the try is taken back and the loop ends, since a redial would
    // use the same account line.
    if (r.outcome == VoiceCallResult::Outcome::kRegisterRefused) {
      TraceLine(ctx_, "  SIP registration refused: " + r.sip + " (check [Voice] Account)");
      --run_.Tries;
      break;
    }
    // Set only past the two breaks above. If the agent or the registration fails on the first
    // call, the run therefore ends as kNotCalled, not kNotAnswered.
    placed = true;
    const int total = stored + run_.Tries;
    // Tested after the call, so CallBackAttempts = 3 gives at most three calls with two pauses
    // between them, and no pause follows the last.
    if (r.aborted || run_.Tries >= cfg.CallBackAttempts || total > cfg.MaxAttempts) break;
    if (r.outcome == VoiceCallResult::Outcome::kAnswered) console_.WriteLine("The code was not keyed in. I will call again.");
    if (PauseAborted(cfg.RedialWait)) {
      run_.Answer = "Aborted";
      break;
    }
  }
  // Reached from every way out of the loop. Tries has already lost the calls that failed on the
  // door's side, so those do not use up the caller's attempts.
  if (ctx_.state.callBackEntry) {
    CallBackEntry& entry = *ctx_.state.callBackEntry;
    entry.Attempts = static_cast<std::uint8_t>(entry.Attempts + run_.Tries);
  }
  if (cfg.LdLog && run_.LongDistance && connected) ctx_.state.PendingLdEntry = LongDistanceEntryOpening(ctx_);
  // The best result of the whole run counts, not the last one: a first call answered without the
  // right code and a second one busy give kNoCode.
  if (connected) return VoiceCallBackEnd::kCodeKeyed;
  if (answered) return VoiceCallBackEnd::kNoCode;
  return placed ? VoiceCallBackEnd::kNotAnswered : VoiceCallBackEnd::kNotCalled;
}

}  // namespace

std::string DefaultPromptPath(FileSystem& fs) {
  // The build's own directory is asked first, so its prompt wins over one in the usual places.
  // Without a build setting the first two are the same path, and the repeat changes nothing.
  for (const char* dir : {VTVR_DATA_DIR, "/usr/share/vtvr", "/usr/local/share/vtvr"}) {
    const std::string path = std::string(dir) + "/voice/prompt.wav";
    if (fs.Exists(path)) return path;
  }
  return {};
}

// The first check that fails ends the work with its own message. The plan is then only partly
// filled and must not be used for a call.
bool PrepareVoicePlan(IniFile& ini, FileSystem& fs, ChildProcesses* children, VoicePlan& plan, std::string& problem) {
  plan.settings = ReadVoiceSettings(ini, DefaultPromptPath(fs));
  const VoiceSettings& s = plan.settings;
  if (children == nullptr) {
    problem = "this build cannot start programs";
    return false;
  }
  std::string why;
  // No caller's number is known yet, so a sample number tries out the dial plan. Run builds the
  // URI again from the real number and can still refuse that one.
  if (VoiceUri(s.uri, "5551234", why).empty()) {
    problem = s.uri.empty() ? "[Voice] Uri is not set (for instance Uri=sip:%P@provider)" : why;
    return false;
  }
  const std::string program = children->FindProgram(s.program);
  if (program.empty()) {
    problem = "the SIP user agent \"" + s.program + "\" is not installed (apt-get install baresip-core, or set [Voice] Program)";
    return false;
  }
  // What was found replaces the configured name, so the call starts the program that was checked
  // here. The reference s sees the change too.
  plan.settings.program = program;
  if (s.account.empty()) {
    problem = "[Voice] Account is not set: name the file with the SIP account line";
    return false;
  }
  // Asked before the file is read, so the secret is not loaded from a file that others may read.
  bool ownerOnly = false;
  if (int err = children->OwnerOnly(s.account, ownerOnly); err != 0) {
    problem = "the account file " + s.account + " cannot be read (error " + std::to_string(err) + ")";
    return false;
  }
  if (!ownerOnly) {
    problem = "the account file " + s.account +
              " holds a secret: it must be a file of the door's user that nobody else may read (chmod 600)";
    return false;
  }
  std::string text;
  if (int err = ReadWhole(fs, s.account, text); err != 0) {
    problem = "the account file " + s.account + " cannot be read (error " + std::to_string(err) + ")";
    return false;
  }
  plan.accountLine = AgentAccountLine(text, s.proxy, s.uri, why);
  if (plan.accountLine.empty()) {
    problem = "the account file " + s.account + ": " + why;
    return false;
  }
  if (s.prompt.empty()) {
    problem = "no prompt: set [Voice] Prompt (the door's own, share/vtvr/voice/prompt.wav, is made when espeak-ng "
              "is installed at the build)";
    return false;
  }
  std::string wav;
  if (int err = ReadWhole(fs, s.prompt, wav); err != 0) {
    problem = "the prompt " + s.prompt + " cannot be read (error " + std::to_string(err) + ")";
    return false;
  }
  WavAudio audio;
  if (!ReadWav(wav, audio, why)) {
    problem = "the prompt " + s.prompt + ": " + why;
    return false;
  }
  // Converted once here, because RepeatedPrompt counts its lengths in samples at kPromptRate.
  plan.prompt = ResampleTo8k(audio);
  return true;
}

VoiceCallBackEnd InitiateVoiceCallBack(SessionContext& ctx, CallBackRun& run, const VoicePlan& plan) {
  // Both pointers are dereferenced without a further test, the console by the dialer's constructor
  // and the children when a call is placed. The run is left untouched in this case.
  if (!ctx.console || !ctx.env.children) return VoiceCallBackEnd::kNotCalled;
  VoiceDialer dialer(ctx, run, plan);
  return dialer.Run();
}

}  // namespace vtvr
