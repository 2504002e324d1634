/*
 * Reads the [Voice] section into a VoiceSettings, builds the URI to call from the template and the
 * dial string, and turns the sysop's account text into the line the agent gets. The settings
 * reader only trims, fills in defaults and clamps numbers, so the two builders check the template,
 * digits, proxy and account themselves. Each builder clears `why` first and, when it refuses,
 * returns an empty string with the reason in it. For the account line, ProxyOf finds the host that
 * requests have to go through.
 */
#include "callback/voice_settings.h"

#include "config/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace vtvr {

namespace {

constexpr std::string_view kVoiceSection = "Voice";
constexpr std::size_t kMaxDigits = 15;  // the longest international number
constexpr std::size_t kMinDigits = 3;

// Returns a view into `s`, not a copy, so the result must be copied or used while the source still
// lives.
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

// The whole trimmed text must be one decimal integer: "8x", "+8" or a value too big for int gives
// the fallback, while a number that parses but lies outside low..high is clamped. CodeDigits=20
// therefore becomes 12, not the default 8.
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
  // '%' is not in the set, so VoiceUri must step over its own "%P", and any other '%' is refused.
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("+-._~:@;=").find(c) != std::string_view::npos;
}

// The account parameters (";name=value" after the "<...>") one by one,
// each with its ';'. A value in double quotes may hold ';' (an outbound
// proxy with its transport). False when a quote is not closed.
bool SplitParameters(std::string_view params, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The test for i > start keeps the ';' that begins a piece from ending it: ;a=1;b=2 splits
    // into ;a=1 and ;b=2.
    if (params[i] == '"') quoted = !quoted;
    else if (params[i] == ';' && !quoted && i > start) {
      out.push_back(params.substr(start, i - start));
      start = i;
    }
  }
  // The last piece is stored even when a quote is still open, so the list counts only when the
  // function returns true.
  if (start < params.size()) out.push_back(params.substr(start));
  return !quoted;
}

std::string ParameterName(std::string_view one) {
  if (!one.empty() && one[0] == ';') one.remove_prefix(1);
  return Lower(Trim(one.substr(0, one.find('='))));
}

// "sip:host[:port][;transport=x]" (or sips:) for the host of a sip:/sips:
// URI: where a request for it goes. Empty when it names no host of its own
// (a tel: URI, a host with the %P of the dial plan in it).
std::string ProxyOf(std::string_view uri) {
  const std::string lower = Lower(uri);
  std::string scheme;
  if (lower.rfind("sip:", 0) == 0) scheme = "sip";
  else if (lower.rfind("sips:", 0) == 0) scheme = "sips";
  else return {};
  std::string_view rest = uri.substr(scheme.size() + 1);
  rest = rest.substr(0, rest.find('?'));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  const std::size_t semi = rest.find(';');
  const std::string_view host = rest.substr(0, semi);
  // A host with "%P" in it would depend on the number dialled, so it yields no proxy.
  if (host.empty() || host.front() == ':' || host.find('%') != std::string_view::npos) return {};
  for (char c : host) {
    if (!TemplateCharacter(c) || c == '@' || c == ';' || c == '=') return {};
  }
  std::string proxy = scheme + ":" + std::string(host);
  if (semi != std::string_view::npos) {
    const std::string params = Lower(rest.substr(semi));
    const std::size_t t = params.find(";transport=");
    if (t != std::string::npos) {
      const std::size_t from = t + 11;
      // With no further ';' the count becomes a huge number, and substr stops at the end of the
      // text.
      const std::string value = params.substr(from, params.find(';', from) - from);
      if (!value.empty()) proxy += ";transport=" + value;
    }
  }
  return proxy;
}

}  // namespace

VoiceSettings ReadVoiceSettings(IniFile& ini, std::string_view defaultPrompt) {
  VoiceSettings s;
  s.uri = Text(ini, "Uri", "");
  s.account = Text(ini, "Account", "");
  // The struct's own initial values go in as the fallbacks here and for the numbers below, so
  // those defaults are kept in one place.
  s.program = Text(ini, "Program", s.program);
  s.modules = Text(ini, "Modules", s.modules);
  s.prompt = Text(ini, "Prompt", std::string(defaultPrompt));
  s.workDir = Text(ini, "WorkDir", "");
  s.sipListen = Text(ini, "SipListen", s.sipListen);
  s.netInterface = Text(ini, "Interface", "");
  s.proxy = Text(ini, "Proxy", "");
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
      // This and the loop's own ++i together skip both characters of "%P".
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
  // Counts the dial string's digits without the dashes: 201-555-1234 has 10. Digits in the
  // template, such as the 1 of sip:+1%P, are not counted.
  if (digits.size() < kMinDigits || digits.size() > kMaxDigits) {
    why = "the dial string has " + std::to_string(digits.size()) + " digits";
    return {};
  }
  return std::string(templ.substr(0, slot)) + digits + std::string(templ.substr(slot + 2));
}

std::string AgentAccountLine(std::string_view file, std::string_view proxy, std::string_view templ,
                             std::string& why) {
  why.clear();
  while (!file.empty()) {
    // The first line that is neither blank nor a '#' comment decides: it gives either the result
    // or a refusal, and later accounts are not read.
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
    std::vector<std::string_view> params;
    if (!SplitParameters(line.substr(close + 1), params)) {
      why = "the account line has a quote that is not closed";
      return {};
    }
    const bool ownOutbound =
        std::any_of(params.begin(), params.end(), [](std::string_view p) { return ParameterName(p) == "outbound"; });
    std::string route;
    if (!proxy.empty()) {
      // The proxy is later written between double quotes, so a quote in it would end the value
      // early; TemplateCharacter refuses it. ProxyOf is only a test here: the route keeps the text
      // as set.
      if (ProxyOf(proxy).empty() ||
          std::any_of(proxy.begin(), proxy.end(), [](char c) { return !TemplateCharacter(c) || c == '%'; })) {
        why = "the [Voice] Proxy must be a sip: or sips: URI of the provider, such as sip:sip.provider.example";
        return {};
      }
      route = std::string(proxy);
    } else if (!ownOutbound) {
      route = ProxyOf(templ);
      if (route.empty()) route = ProxyOf(line.substr(1, close - 1));
      if (route.empty()) {
        why = "no proxy for the calls: set [Voice] Proxy to the provider's sip: URI";
        return {};
      }
    }
    std::string out(line.substr(0, close + 1));
    for (std::string_view p : params) {
      const std::string name = ParameterName(p);
      // An empty route at this point means that the account has its own outbound and no proxy is
      // set, so both outbound parameters stay.
      const bool ours = name == "call_transfer" || name == "answermode" ||
                        (!route.empty() && (name == "outbound" || name == "outbound2"));
      if (!ours) out += p;
    }
    out += ";call_transfer=no;answermode=manual";
    // The quotes are needed because the route may hold a ';' before its transport, which would
    // otherwise read as a new account parameter.
    if (!route.empty()) out += ";outbound=\"" + route + "\"";
    return out;
  }
  why = "the account file holds no account line";
  return {};
}

// Looks at the digits right after ";regint=": 0 and 00 give false, 600 gives true, and an empty or
// non-numeric value counts as registering. Without a '>' the whole text is searched.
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
