#include "callback/baresip_output.h"

#include <cctype>

namespace vtvr {

namespace {

constexpr std::size_t kLineMax = 1024;  // longer lines are cut: nothing of ours is that long

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The line without the terminal colour codes baresip puts around warnings.
std::string Plain(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i])) && line[i] != 'm') ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

// The text after `marker`, or none.
bool After(std::string_view line, std::string_view marker, std::string_view& rest) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return false;
  rest = line.substr(at + marker.size());
  return true;
}

// The status line ("[0:00:02] audio=0/0 (bit/s)") that can stand in front
// of a line the agent writes during a call, or nothing.
bool StatusOrNothing(std::string_view before) {
  before = Trim(before);
  return before.empty() || (before.front() == '[' && before.ends_with("(bit/s)"));
}

// An address as baresip prints one ("127.0.0.1:5004", "[::1]:5004").
bool Address(std::string_view a) {
  if (a.size() < 3 || a.find(':') == std::string_view::npos) return false;
  for (char c : a) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

bool HexWord(std::string_view w) {
  if (w.size() < 3 || w.substr(0, 2) != "0x") return false;
  for (char c : w.substr(2)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The source address of an audio RTP line, or "".
std::string RtpSource(std::string_view line) {
  constexpr std::string_view kFirst = "stream: incoming rtp for 'audio' established, receiving from ";
  constexpr std::string_view kChanged = "stream: audio: SSRC changed ";
  if (const std::size_t at = line.find(kFirst); at != std::string_view::npos) {
    const std::string_view from = Trim(line.substr(at + kFirst.size()));
    return StatusOrNothing(line.substr(0, at)) && Address(from) ? std::string(from) : std::string();
  }
  const std::size_t at = line.find(kChanged);
  if (at == std::string_view::npos || !StatusOrNothing(line.substr(0, at))) return {};
  // "0x<a> -> 0x<b> (<n> bytes from <address>)"
  std::string_view rest = Trim(line.substr(at + kChanged.size()));
  const std::size_t arrow = rest.find(" -> ");
  const std::size_t open = rest.find(" (");
  const std::size_t from = rest.find(" bytes from ");
  if (arrow == std::string_view::npos || open == std::string_view::npos || from == std::string_view::npos ||
      !rest.ends_with(")") || !HexWord(rest.substr(0, arrow)) || !HexWord(rest.substr(arrow + 4, open - arrow - 4)) ||
      from < open + 2) {
    return {};
  }
  for (char c : rest.substr(open + 2, from - open - 2)) {
    if (c < '0' || c > '9') return {};
  }
  const std::string_view address = rest.substr(from + 12, rest.size() - from - 13);
  return Address(address) ? std::string(address) : std::string();
}

}  // namespace

AgentEvent ParseAgentLine(std::string_view raw) {
  const std::string plain = Plain(raw);
  const std::string_view line = plain;
  AgentEvent ev;
  std::string_view rest;
  using Kind = AgentEvent::Kind;
  // Whoever calls the account names themselves on this line, in words of
  // their choosing: nothing on it is the door's call.
  if (line.find(": Incoming call from: ") != std::string_view::npos) return ev;
  constexpr std::string_view kKeyMarker = "received event: '";
  if (const std::size_t at = line.find(kKeyMarker); at != std::string_view::npos) {
    // The key line alone, or after the status line that rewrote itself in
    // front of it.
    const bool status = StatusOrNothing(line.substr(0, at));
    rest = Trim(line.substr(at + kKeyMarker.size()));
    if (status && rest.size() == 10 && rest.substr(1, 7) == "' (end=" && (rest[8] == '0' || rest[8] == '1') &&
        rest[9] == ')') {
      const char key = rest[0];
      if ((key >= '0' && key <= '9') || key == '*' || key == '#' || (key >= 'A' && key <= 'D')) {
        ev.key = key;
        ev.kind = rest[8] == '1' ? Kind::kKeyUp : Kind::kKeyDown;
      }
    }
    return ev;
  }
  if (line.find("stream: ") != std::string_view::npos) {
    ev.text = RtpSource(line);
    if (!ev.text.empty()) ev.kind = Kind::kRtpFrom;
    return ev;
  }
  if (After(line, "session closed: ", rest)) {
    ev.kind = Kind::kClosed;
    ev.text = std::string(Trim(rest));
  } else if (line.find(": Call with ") != std::string_view::npos && line.find(" terminated") != std::string_view::npos) {
    ev.kind = Kind::kClosed;
  } else if (After(line, ": Call established: ", rest)) {
    // "<aor>: Call established: <peer>": two URIs, no blank in either.
    const std::string_view aor = line.substr(0, line.find(": Call established: "));
    if (aor.find(' ') == std::string_view::npos && Trim(rest).find(' ') == std::string_view::npos) {
      ev.kind = Kind::kEstablished;
    }
  } else if (After(line, "SIP Progress: ", rest)) {
    ev.kind = Kind::kProgress;
    const std::size_t paren = rest.rfind(" (");
    ev.text = std::string(Trim(paren == std::string_view::npos ? rest : rest.substr(0, paren)));
  } else if (line.find("transferring call") != std::string_view::npos) {
    ev.kind = Kind::kTransfer;
  } else if (Trim(line) == "baresip is ready.") {
    ev.kind = Kind::kReady;
  } else if (line.find("registered successfully") != std::string_view::npos) {
    ev.kind = Kind::kRegistered;
  } else if (line.substr(0, 5) == "reg: ") {
    // "reg: <aor>: <code> <reason> (<server>)": the aor holds no ':' after
    // its scheme's, so the answer follows the second ": ".
    const std::size_t first = line.find(": ", 5);
    if (first != std::string_view::npos) {
      ev.kind = Kind::kRegisterFailed;
      std::string_view answer = Trim(line.substr(first + 2));
      const std::size_t paren = answer.rfind(" (");
      if (paren != std::string_view::npos) answer = Trim(answer.substr(0, paren));
      ev.text = std::string(answer);
    }
  } else if (After(line, "baresip init failed", rest) || After(line, "ua: init failed", rest)) {
    ev.kind = Kind::kStartFailed;
    ev.text = std::string(Trim(rest));
  }
  return ev;
}

std::vector<std::string> AgentLines::Add(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (!started_ && (c == ' ' || c == '\t')) foreign_ = true;
    started_ = true;
    if (c == '\n') {
      // "CR LF" ends the line with the piece before the CR.
      std::string& line = partial_.empty() ? overwritten_ : partial_;
      if (!foreign_ && !line.empty()) lines.push_back(std::move(line));
      partial_.clear();
      overwritten_.clear();
      started_ = false;
      foreign_ = false;
    } else if (c == '\r') {
      if (partial_.empty()) continue;
      const std::string piece = Plain(partial_);
      if (!piece.empty() && piece.front() != '[') foreign_ = true;
      overwritten_ = std::move(partial_);
      partial_.clear();
    } else if (partial_.size() < kLineMax) {
      partial_ += c;
    }
  }
  return lines;
}

int SipStatusOf(std::string_view reason) {
  if (reason.size() < 3) return 0;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (reason[i] < '0' || reason[i] > '9') return 0;
    code = code * 10 + (reason[i] - '0');
  }
  if (reason.size() > 3 && reason[3] != ' ') return 0;
  return code >= 100 && code <= 699 ? code : 0;
}

}  // namespace vtvr
