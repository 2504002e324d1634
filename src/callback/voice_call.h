#pragma once
// One voice call of the call-back: the user agent (baresip) started for it
// in a private folder, the number dialled, the prompt played, the code
// keyed on the phone read and judged, and everything ended and removed.
#include "callback/voice_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vtvr {

class ChildProcesses;
class Clock;

struct VoiceCallRequest {
  std::string uri;          // from VoiceUri only
  std::string accountLine;  // from AgentAccountLine: holds the secret
  std::vector<std::int16_t> audio;  // 8 kHz, long enough for the code time
  std::string code;         // the digits the caller must key
  int ringSeconds = 60;     // how long the phone may ring
};

struct VoiceCallResult {
  enum class Outcome {
    kAgentFailed,       // the agent could not be started or gave up
    kRegisterRefused,   // the provider refused the registration
    kBusy,
    kNoAnswer,          // rang out
    kRejected,          // refused by the provider or the phone (4xx to 6xx)
    kUnreachable,       // no answer from the network
    kAnswered,
  };
  // kTwoSources: RTP came from two addresses after the answer. baresip
  // takes RTP, and the keys in it, from any address: keys sent to its port
  // from elsewhere than the phone are not the phone's.
  enum class Code { kNone, kRight, kWrong, kTooSlow, kHungUp, kTwoSources };
  Outcome outcome = Outcome::kAgentFailed;
  Code code = Code::kNone;
  int codesKeyed = 0;       // codes ended with the hash key
  std::string sip;          // the SIP side's word on it: "486 Busy Here", ...; the two RTP addresses
  bool transferRefused = false;  // the phone asked the agent to call elsewhere
  bool aborted = false;     // `abort` said so
  int leftFoldersRemoved = 0;  // private folders of killed doors removed before the call
  // Seconds from the start of PlaceVoiceCall: the far end ringing (-1 when
  // it did not), the last key of the right code.
  double ringingAt = -1;
  double lastKeyAt = -1;
};

// Places the call. `workDir` is where the private folder goes; `abort` is
// asked a few times a second (the caller's own line gone, ESC).
VoiceCallResult PlaceVoiceCall(ChildProcesses& children, Clock& clock, const VoiceSettings& settings,
                               const VoiceCallRequest& request, const std::function<bool()>& abort);

// The dial result a modem would have given for it: "CONNECT" only for the
// right code; "BUSY"; "NO ANSWER" for a phone that rang out; "NO CARRIER"
// for the rest.
std::string_view ModemWordOf(const VoiceCallResult& result);

}  // namespace vtvr
