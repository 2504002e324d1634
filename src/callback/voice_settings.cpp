#include "callback/voice_settings.h"

#include "config/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vtvr {

namespace {

constexpr std::string_view kVoiceSection = "Voice";
constexpr std::size_t kMaxDigits = 15;  // the longest international number
constexpr std::size_t kMinDigits = 3;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int Number(IniFile& ini, std::string_view key, int fallback, int low, int high) {
  const std::string text(Trim(ini.ReadString(kVoiceSection, key)));
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return fallback;
  return std::clamp(value, low, high);
}

std::string Text(IniFile& ini, std::string_view key, std::string fallback) {
  const std::string text(Trim(ini.ReadString(kVoiceSection, key)));
  return text.empty() ? fallback : text;
}

// Characters a template may hold besides "%P": those of a URI's user, host,
// port and parameters. No blanks, quotes, angle brackets or controls: the
// URI goes into the agent's command line as one word.
bool TemplateCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("+-._~:@;=").find(c) != std::string_view::npos;
}

// The account parameters (";name=value" after the "<...>") without those
// named in `drop`.
std::string WithoutParameters(std::string_view params, std::initializer_list<std::string_view> drop) {
  std::string out;
  std::size_t at = 0;
  while (at < params.size()) {
    std::size_t next = params.find(';', at + 1);
    if (next == std::string_view::npos) next = params.size();
    std::string_view one = params.substr(at, next - at);
    std::string_view name = one.substr(one.empty() || one[0] != ';' ? 0 : 1);
    name = Trim(name.substr(0, name.find('=')));
    const std::string lower = Lower(name);
    const bool dropped = std::any_of(drop.begin(), drop.end(), [&](std::string_view d) { return lower == d; });
    if (!dropped) out += one;
    at = next;
  }
  return out;
}

}  // namespace

VoiceSettings ReadVoiceSettings(IniFile& ini, std::string_view defaultPrompt) {
  VoiceSettings s;
  s.uri = Text(ini, "Uri", "");
  s.account = Text(ini, "Account", "");
  s.program = Text(ini, "Program", s.program);
  s.modules = Text(ini, "Modules", s.modules);
  s.prompt = Text(ini, "Prompt", std::string(defaultPrompt));
  s.workDir = Text(ini, "WorkDir", "");
  s.sipListen = Text(ini, "SipListen", s.sipListen);
  s.netInterface = Text(ini, "Interface", "");
  s.codeDigits = Number(ini, "CodeDigits", s.codeDigits, 6, 12);
  s.codeSeconds = Number(ini, "CodeTime", s.codeSeconds, 5, 300);
  s.codeTries = Number(ini, "CodeTries", s.codeTries, 1, 5);
  s.numberLimit = Number(ini, "NumberLimit", s.numberLimit, 1, 20);
  s.dailyLimit = Number(ini, "DailyLimit", s.dailyLimit, 1, 1000);
  s.registerSeconds = Number(ini, "RegisterTime", s.registerSeconds, 1, 60);
  return s;
}

std::string VoiceUri(std::string_view templ, std::string_view dial, std::string& why) {
  why.clear();
  const std::string lower = Lower(templ);
  const bool scheme = lower.rfind("sip:", 0) == 0 || lower.rfind("sips:", 0) == 0 || lower.rfind("tel:", 0) == 0;
  const std::size_t slot = templ.find("%P");
  if (!scheme || slot == std::string_view::npos || templ.find("%P", slot + 2) != std::string_view::npos) {
    why = "the [Voice] Uri must be a sip:, sips: or tel: URI with one %P";
    return {};
  }
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (i == slot) {
      ++i;
      continue;
    }
    if (!TemplateCharacter(templ[i])) {
      why = "the [Voice] Uri holds a character no URI of the door may hold";
      return {};
    }
  }
  std::string digits;
  for (char c : dial) {
    if (c >= '0' && c <= '9') digits += c;
    else if (c != '-') {
      why = std::string("the dial string holds '") + c + "', which a voice call cannot dial";
      return {};
    }
  }
  if (digits.size() < kMinDigits || digits.size() > kMaxDigits) {
    why = "the dial string has " + std::to_string(digits.size()) + " digits";
    return {};
  }
  return std::string(templ.substr(0, slot)) + digits + std::string(templ.substr(slot + 2));
}

std::string AgentAccountLine(std::string_view file, std::string& why) {
  why.clear();
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = Trim(file.substr(0, end));
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t close = line.find('>');
    if (line[0] != '<' || close == std::string_view::npos) {
      why = "the account line must begin with <sip:user@provider>";
      return {};
    }
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20) {
        why = "the account line holds a control character";
        return {};
      }
    }
    std::string out(line.substr(0, close + 1));
    out += WithoutParameters(line.substr(close + 1), {"call_transfer", "answermode"});
    out += ";call_transfer=no;answermode=manual";
    return out;
  }
  why = "the account file holds no account line";
  return {};
}

bool AccountRegisters(std::string_view line) {
  const std::size_t close = line.find('>');
  const std::string params = Lower(close == std::string_view::npos ? line : line.substr(close + 1));
  const std::size_t at = params.find(";regint=");
  if (at == std::string::npos) return true;
  std::size_t i = at + 8;
  bool zero = true;
  bool any = false;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    any = true;
    if (params[i] != '0') zero = false;
  }
  return !(any && zero);
}

}  // namespace vtvr
