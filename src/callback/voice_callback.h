#pragma once
// The call-back as a voice call through the sysop's SIP account, for a node
// whose CallBack key says "voice": the caller stays on the own line, is
// shown a one-time code there, and keys it on the phone the door calls.
// The attempts run as the modem's do (CallBackAttempts, MaxAttempts,
// RedialWait), each traced with the modem's word for its result and the SIP
// side's.
#include "callback/voice_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtvr {

struct CallBackRun;
class ChildProcesses;
class FileSystem;
class IniFile;
struct SessionContext;

// What a voice call needs, checked before the caller is told anything.
struct VoicePlan {
  VoiceSettings settings;
  std::string accountLine;           // the secret's line: never logged
  std::vector<std::int16_t> prompt;  // 8 kHz
};

// The prompt installed with the door: share/vtvr/voice/prompt.wav under
// the build's install prefix, /usr (the package) or /usr/local; the first
// that is there ("" when none is).
std::string DefaultPromptPath(FileSystem& fs);

// Checks the set-up: the dial plan, the agent program, the account file
// (the door user's own, nobody else may read it), the prompt. False with
// `problem` saying what to fix.
bool PrepareVoicePlan(IniFile& ini, FileSystem& fs, ChildProcesses* children, VoicePlan& plan, std::string& problem);

// How a voice call-back ended, for what the caller is told.
enum class VoiceCallBackEnd {
  kCodeKeyed,    // the right code: validated
  kNoCode,       // a call was answered, but the right code never came
  kNotAnswered,  // calls were made, none was answered (busy, refused, rang out)
  kNotCalled,    // no call could be made: a limit, the agent, the registration
  kRefused,      // the dial string is no number to call
};

// Calls until the code was keyed right or a limit is reached. Tries and
// Answer as InitiateCallBack leaves them; CallBackEntry.Attempts grows by
// Tries.
VoiceCallBackEnd InitiateVoiceCallBack(SessionContext& ctx, CallBackRun& run, const VoicePlan& plan);

}  // namespace vtvr
