#include "callback/voice_call.h"

#include "callback/baresip_output.h"
#include "callback/voice_prompt.h"
#include "platform/child_process.h"
#include "platform/clock.h"

#include <cstdlib>
#include <memory>

namespace vtvr {

namespace {

constexpr double kStartSeconds = 10;   // from the start to "ready"
constexpr double kSlice = 0.2;         // the longest wait before `abort` is asked again
constexpr double kHangUpSeconds = 1;   // for the agent to end the call it was told to end
constexpr double kEndSeconds = 0.1;    // for it to exit after SIGTERM once the call is over
constexpr std::size_t kKeysMax = 16;   // keys kept of one code
constexpr int kLifetimeMarginSeconds = 30;
// After the right code, how long RTP from a second address still voids it:
// a phone sends a packet every 20 ms, so its RTP shows within this time
// when a burst of keys came from elsewhere first.
constexpr double kSourceGraceSeconds = 1;

double SecondsOf(const DateTime& t) {
  return static_cast<double>(DayNumber(t)) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second +
         t.hundredths / 100.0;
}

using Outcome = VoiceCallResult::Outcome;

// A call that ended before it was answered, by the SIP status of its end.
Outcome UnansweredOutcome(std::string_view reason) {
  const int status = SipStatusOf(reason);
  if (status == 486 || status == 600) return Outcome::kBusy;
  if (status == 408 || status == 480 || status == 487) return Outcome::kNoAnswer;
  if (status >= 400 && status != 503 && status != 504) return Outcome::kRejected;
  return Outcome::kUnreachable;
}

std::string ConfigText(const VoiceSettings& s, const std::string& dir) {
  std::string c;
  c += "poll_method\t\tepoll\n";
  c += "sip_listen\t\t" + s.sipListen + "\n";
  if (!s.netInterface.empty()) c += "net_interface\t\t" + s.netInterface + "\n";
  c += "audio_source\t\taufile," + dir + "/prompt.wav\n";
  c += "module_path\t\t" + s.modules + "\n";
  // One call at a time: a call coming in to the account while the door's
  // is up is refused by the agent (486) before anything of it is shown.
  c += "call_max_calls\t\t1\n";
  // The console on the pipe, the accounts file, G.711 and the file source;
  // no control port of any kind.
  c += "module\t\t\tstdio.so\n";
  c += "module\t\t\taccount.so\n";
  c += "module\t\t\tg711.so\n";
  c += "module\t\t\taufile.so\n";
  // SRTP for an account that asks for it (mediaenc=srtp-mand): RTP the
  // phone did not send fails its check and is dropped.
  c += "module\t\t\tsrtp.so\n";
  c += "module_app\t\tmenu.so\n";
  return c;
}

class Call {
 public:
  Call(ChildProcesses& children, Clock& clock, const VoiceSettings& settings, const VoiceCallRequest& request,
       const std::function<bool()>& abort)
      : children_(children), clock_(clock), s_(settings), r_(request), abort_(abort) {}
  // A run left by an exception (the door's end) still stops the agent and
  // removes the folder with the secret.
  ~Call() {
    if (agent_) agent_->Stop(kEndSeconds);
    if (!dir_.empty()) children_.RemovePrivateDirectory(dir_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  VoiceCallResult Run();

 private:
  bool Prepare();
  void Handle(const AgentEvent& ev);
  void Key(char key);
  void Send(std::string_view command) {
    if (agent_) agent_->Write(command);
  }
  double Now() { return SecondsOf(clock_.Now()) - start_; }
  void Finish();

  enum class Phase { kStarting, kRegistering, kCalling, kTalking, kDone };

  ChildProcesses& children_;
  Clock& clock_;
  const VoiceSettings& s_;
  const VoiceCallRequest& r_;
  const std::function<bool()>& abort_;
  VoiceCallResult result_;
  std::string dir_;
  std::unique_ptr<ChildProcess> agent_;
  AgentLines lines_;
  Phase phase_ = Phase::kStarting;
  double start_ = 0;
  double phaseSince_ = 0;
  std::string keys_;
  bool agentCallUp_ = false;  // a call was dialled and has not been reported closed
  std::string rtpFrom_;       // where RTP came from since the answer
  std::string earlyFrom_;     // where it came from last before the answer
  double rightAt_ = -1;       // when the right code was keyed; taken after the grace
};

bool Call::Prepare() {
  std::string parent = s_.workDir;
  if (parent.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp ? tmp : "/tmp";
  }
  // A door killed during its call could not remove its folder (the
  // account's secret in it): the next call does.
  children_.RemoveLeftPrivateDirectories(parent, result_.leftFoldersRemoved);
  if (int err = children_.MakePrivateDirectory(parent, dir_); err != 0) {
    result_.sip = "no private folder in " + parent + ": error " + std::to_string(err);
    return false;
  }
  // The secret goes into the private folder only, which the agent reads
  // from; it is never on a command line.
  const std::string files[][2] = {{"accounts", r_.accountLine + "\n"},
                                  {"prompt.wav", EncodeWav(r_.audio, kPromptRate)},
                                  {"config", ConfigText(s_, dir_)}};
  for (const auto& [name, bytes] : files) {
    if (int err = children_.WritePrivateFile(dir_ + "/" + name, bytes); err != 0) {
      result_.sip = "cannot write " + dir_ + "/" + name + ": error " + std::to_string(err);
      return false;
    }
  }
  int err = 0;
  // -t: the agent quits by itself once the longest call could be over: an
  // agent whose door was killed outlives it by that at most.
  const int lifetime = static_cast<int>(kStartSeconds) + s_.registerSeconds + r_.ringSeconds + s_.codeSeconds +
                       kLifetimeMarginSeconds;
  agent_ = children_.Start({s_.program, "-f", dir_, "-t", std::to_string(lifetime)}, err);
  if (!agent_) {
    result_.sip = "cannot start " + s_.program + ": error " + std::to_string(err);
    return false;
  }
  return true;
}

VoiceCallResult Call::Run() {
  start_ = SecondsOf(clock_.Now());
  if (!Prepare()) {
    Finish();
    return result_;
  }
  std::string out;
  while (phase_ != Phase::kDone) {
    if (abort_ && abort_()) {
      result_.aborted = true;
      if (result_.outcome == Outcome::kAnswered && result_.code == VoiceCallResult::Code::kNone) {
        result_.code = VoiceCallResult::Code::kHungUp;
      }
      break;
    }
    WaitSource* sources[] = {agent_.get()};
    clock_.WaitForInput(sources, kSlice);
    out.clear();
    const bool open = agent_->Read(out);
    for (const std::string& line : lines_.Add(out)) {
      Handle(ParseAgentLine(line));
      if (phase_ == Phase::kDone) break;
    }
    if (phase_ == Phase::kDone) break;
    if (!open) {
      if (result_.sip.empty()) result_.sip = "the user agent ended";
      if (result_.outcome == Outcome::kAnswered && result_.code == VoiceCallResult::Code::kNone) {
        result_.code = VoiceCallResult::Code::kHungUp;
      }
      break;
    }
    const double in = Now() - phaseSince_;
    switch (phase_) {
      case Phase::kStarting:
        if (in > kStartSeconds) {
          result_.sip = "the user agent did not start within " + std::to_string(static_cast<int>(kStartSeconds)) + " s";
          phase_ = Phase::kDone;
        }
        break;
      case Phase::kRegistering:
        if (in > s_.registerSeconds) {
          result_.outcome = Outcome::kRegisterRefused;
          result_.sip = "no answer to the registration within " + std::to_string(s_.registerSeconds) + " s";
          phase_ = Phase::kDone;
        }
        break;
      case Phase::kCalling:
        if (in > r_.ringSeconds) {
          result_.outcome = Outcome::kNoAnswer;
          result_.sip = "no answer within " + std::to_string(r_.ringSeconds) + " s";
          phase_ = Phase::kDone;
        }
        break;
      case Phase::kTalking:
        if (rightAt_ >= 0) {
          if (Now() - rightAt_ >= kSourceGraceSeconds) {
            result_.code = VoiceCallResult::Code::kRight;
            result_.lastKeyAt = rightAt_;
            phase_ = Phase::kDone;
          }
        } else if (in > s_.codeSeconds) {
          result_.code = VoiceCallResult::Code::kTooSlow;
          phase_ = Phase::kDone;
        }
        break;
      case Phase::kDone: break;
    }
  }
  Finish();
  return result_;
}

void Call::Handle(const AgentEvent& ev) {
  using Kind = AgentEvent::Kind;
  switch (ev.kind) {
    case Kind::kReady:
      if (phase_ != Phase::kStarting) break;
      phaseSince_ = Now();
      if (AccountRegisters(r_.accountLine)) {
        phase_ = Phase::kRegistering;
        break;
      }
      [[fallthrough]];
    case Kind::kRegistered:
      if (phase_ != Phase::kStarting && phase_ != Phase::kRegistering) break;
      // The URI is digits in the sysop's template: no blank or line end
      // can end the command early or add another.
      Send("/dial " + r_.uri + "\n");
      agentCallUp_ = true;
      phase_ = Phase::kCalling;
      phaseSince_ = Now();
      break;
    case Kind::kRegisterFailed:
      if (phase_ == Phase::kStarting || phase_ == Phase::kRegistering) {
        result_.outcome = Outcome::kRegisterRefused;
        result_.sip = ev.text;
        phase_ = Phase::kDone;
      }
      break;
    case Kind::kProgress:
      if (phase_ == Phase::kCalling && result_.ringingAt < 0) result_.ringingAt = Now();
      break;
    case Kind::kEstablished:
      if (phase_ != Phase::kCalling) break;
      result_.outcome = Outcome::kAnswered;
      result_.sip = "answered";
      phase_ = Phase::kTalking;
      phaseSince_ = Now();
      break;
    case Kind::kKeyDown:
      if (phase_ == Phase::kTalking && rightAt_ < 0) Key(ev.key);
      break;
    case Kind::kRtpFrom:
      // Early media may come from elsewhere (the provider's ringing tone);
      // from the answer on, one address.
      if (phase_ == Phase::kCalling) earlyFrom_ = ev.text;
      if (phase_ != Phase::kTalking) break;
      if (rtpFrom_.empty() && rightAt_ >= 0) {
        // The code came on a stream begun before the answer (no line since),
        // and another one shows now: the phone's, or the keys were not.
        result_.code = VoiceCallResult::Code::kTwoSources;
        result_.sip = "RTP from " + (earlyFrom_.empty() ? std::string("before the answer") : earlyFrom_) + " and " +
                      ev.text;
        phase_ = Phase::kDone;
      } else if (rtpFrom_.empty()) {
        rtpFrom_ = ev.text;
      } else if (ev.text != rtpFrom_) {
        result_.code = VoiceCallResult::Code::kTwoSources;
        result_.sip = "RTP from " + rtpFrom_ + " and " + ev.text;
        phase_ = Phase::kDone;
      }
      break;
    case Kind::kClosed:
      if (phase_ == Phase::kTalking && rightAt_ >= 0) {
        // Hung up at once after the right code: no second address came.
        result_.code = VoiceCallResult::Code::kRight;
        result_.lastKeyAt = rightAt_;
      } else if (phase_ == Phase::kTalking) {
        result_.code = VoiceCallResult::Code::kHungUp;
        result_.sip = ev.text.empty() ? "hung up" : ev.text;
      } else if (phase_ == Phase::kCalling) {
        result_.outcome = UnansweredOutcome(ev.text);
        result_.sip = ev.text.empty() ? "the call ended" : ev.text;
      }
      agentCallUp_ = false;
      phase_ = Phase::kDone;
      break;
    case Kind::kTransfer:
      // The phone's REFER is refused by the account's call_transfer=no; if
      // an agent took it all the same, the call ends here and now.
      result_.transferRefused = true;
      if (result_.code == VoiceCallResult::Code::kNone) result_.code = VoiceCallResult::Code::kHungUp;
      agent_->Stop(0);
      phase_ = Phase::kDone;
      break;
    case Kind::kStartFailed:
      result_.sip = "the user agent did not start: " + ev.text;
      phase_ = Phase::kDone;
      break;
    case Kind::kKeyUp:
    case Kind::kNone: break;
  }
}

// A key of the code: '#' ends a code, '*' starts it again.
void Call::Key(char key) {
  if (key == '*') {
    keys_.clear();
    return;
  }
  if (key != '#') {
    if (keys_.size() < kKeysMax) keys_ += key;
    return;
  }
  ++result_.codesKeyed;
  const double at = Now();
  const bool right = keys_ == r_.code;
  keys_.clear();
  if (right) {
    rightAt_ = at;
  } else if (result_.codesKeyed >= s_.codeTries) {
    result_.code = VoiceCallResult::Code::kWrong;
    phase_ = Phase::kDone;
  }
}

void Call::Finish() {
  if (agent_) {
    // Once the agent has said the call is over (its BYE or CANCEL sent) it
    // has nothing left to do for the door: it is not waited for to unwind.
    bool over = !agentCallUp_;
    if (agentCallUp_) {
      Send("/hangup\n");
      // Until it said the call is over, or a second has gone.
      const double until = Now() + kHangUpSeconds;
      std::string out;
      while (Now() < until) {
        WaitSource* sources[] = {agent_.get()};
        clock_.WaitForInput(sources, kSlice);
        out.clear();
        const bool open = agent_->Read(out);
        bool closed = false;
        for (const std::string& line : lines_.Add(out)) {
          if (ParseAgentLine(line).kind == AgentEvent::Kind::kClosed) closed = true;
        }
        if (closed || !open) {
          over = true;
          break;
        }
      }
    }
    agent_->Stop(over ? kEndSeconds : kHangUpSeconds);
    agent_.reset();
  }
  if (!dir_.empty()) children_.RemovePrivateDirectory(dir_);
  dir_.clear();
}

}  // namespace

VoiceCallResult PlaceVoiceCall(ChildProcesses& children, Clock& clock, const VoiceSettings& settings,
                               const VoiceCallRequest& request, const std::function<bool()>& abort) {
  Call call(children, clock, settings, request, abort);
  return call.Run();
}

std::string_view ModemWordOf(const VoiceCallResult& result) {
  if (result.outcome == Outcome::kAnswered && result.code == VoiceCallResult::Code::kRight) return "CONNECT";
  if (result.outcome == Outcome::kBusy) return "BUSY";
  if (result.outcome == Outcome::kNoAnswer) return "NO ANSWER";
  return "NO CARRIER";
}

}  // namespace vtvr
