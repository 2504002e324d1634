#pragma once
// The voice call-back's settings: the [Voice] section of VTVR.INI, the
// dial plan that turns the dial string into a SIP URI, and the account
// line the user agent is given. (The node key that turns it on is read
// beside DialDevice, console/line_opener.h.)
#include <string>
#include <string_view>

namespace vtvr {

class IniFile;

struct VoiceSettings {
  std::string uri;          // Uri: the dial plan, "%P" standing for the digits
  std::string account;      // Account: the file with the SIP account line (secret)
  std::string program = "baresip";
  std::string modules = "/usr/lib/baresip/modules";  // Modules: the agent's module folder
  std::string prompt;       // Prompt: 8 kHz mono 16-bit WAV
  std::string workDir;      // WorkDir: where the private per-call folder goes ("" = TMPDIR or /tmp)
  std::string sipListen = "0.0.0.0:0";  // SipListen: the agent's own SIP address
  std::string netInterface; // Interface: the agent's network interface or address ("" = its choice)
  std::string proxy;        // Proxy: the SIP proxy every request goes through ("" = see AgentAccountLine)
  int codeDigits = 8;       // CodeDigits, 6..12
  int codeSeconds = 60;     // CodeTime: from the answer to the last key
  int codeTries = 3;        // CodeTries: codes keyed per call
  int numberLimit = 3;      // NumberLimit: calls to one number a day, all nodes
  int dailyLimit = 30;      // DailyLimit: calls a day, all nodes
  int registerSeconds = 10; // RegisterTime: wait for the registration
};

VoiceSettings ReadVoiceSettings(IniFile& ini, std::string_view defaultPrompt);

// The URI for the dial string `dial` (as the modem would dial it, the long-
// distance and local prefixes already in it): its digits stand for "%P" in
// the template. Only digits and the dashes between them are taken; any
// other character (a pause, a tone key, a letter) refuses the number, and
// so does a template that is not a plain "sip:"/"sips:"/"tel:" URI with
// one "%P". Empty with `why` set when refused.
std::string VoiceUri(std::string_view templ, std::string_view dial, std::string& why);

// The account line for the agent: the first account of the sysop's file,
// with the door's own parameters in place of any of the same name: no call
// transfer (a REFER from the called phone would make the agent dial the
// number it names), no answering of incoming calls, and an outbound proxy,
// so that every request the agent sends goes to the provider: the agent
// follows a 3xx redirect of its INVITE by itself, and without a proxy it
// would send the redirected INVITE, and its digest, straight to whatever
// address the Contact of the redirect names. The proxy is `proxy` ([Voice]
// Proxy) when set, else the account's own `outbound`, else the host of the
// Uri template, else (a tel: template) the host of the account's address.
// Empty with `why` set when the file holds no account line or the proxy is
// not a plain sip:/sips: URI.
std::string AgentAccountLine(std::string_view accountFile, std::string_view proxy, std::string_view uriTemplate,
                             std::string& why);

// Whether the account registers (a regint other than 0, or none given).
bool AccountRegisters(std::string_view accountLine);

}  // namespace vtvr
