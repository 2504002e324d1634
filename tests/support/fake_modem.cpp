#include "support/fake_modem.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace vtvr::test {

namespace {

using namespace std::chrono_literals;

// Quiet the escape needs before and after "+++" (the door keeps 1 s).
constexpr auto kGuard = 500ms;
// How long a Send step waits for a call to be up.
constexpr auto kSendWait = 30s;

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

std::size_t FindAt(std::string_view line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if ((line[i] == 'A' || line[i] == 'a') && (line[i + 1] == 'T' || line[i + 1] == 't')) return i;
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipDigits(const std::string& s, std::size_t& i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
}

}  // namespace

FakeModem::FakeModem(bool startOnline) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) throw std::runtime_error("posix_openpt failed");
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw std::runtime_error("pseudo-terminal set-up failed");
  }
  slavePath_ = name;
  holdSlave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (holdSlave_ >= 0) {
    termios t{};
    if (tcgetattr(holdSlave_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(holdSlave_, TCSANOW, &t);
    }
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  online_ = callUp_ = startOnline;
  lastRx_ = Clock::now() - 10s;
  thread_ = std::thread([this] { Run(); });
}

FakeModem::~FakeModem() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!closed_) {
    ::close(master_);
    if (holdSlave_ >= 0) ::close(holdSlave_);
  }
}

void FakeModem::Run() {
  char buf[256];
  while (!stop_) {
    bool readable = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) break;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN) != 0) readable = true;
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) break;
    auto now = Clock::now();
    if (readable) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) OnByte(buf[i], now);
    }
    now = Clock::now();
    while (!pending_.empty() && pending_.front().at <= now && !closed_) {
      Pending p2 = pending_.front();
      pending_.pop_front();
      WriteRaw(p2.bytes);
      if (p2.connect) {
        FlushRecordLine();
        online_ = callUp_ = true;
        plusCount_ = 0;
        lastRx_ = now;
        if (p2.dial) ++dialConnects_;
      }
    }
    CheckEscape(now);
    RunSteps(now);
  }
}

void FakeModem::OnByte(char ch, Clock::time_point now) {
  RecordByte(ch);
  if (online_) {
    onlineText_.push_back(ch);
    if (onlineEcho_) WriteRaw(std::string_view(&ch, 1));
    if (ch == '+') {
      if (plusCount_ == 0) {
        plusCount_ = now - lastRx_ >= kGuard ? 1 : 0;
      } else if (plusCount_ < 3) {
        ++plusCount_;
      } else {
        plusCount_ = 0;
      }
      if (plusCount_ == 3) escapeAt_ = now;
    } else {
      plusCount_ = 0;
    }
    lastRx_ = now;
    return;
  }
  if (echo_) WriteRaw(std::string_view(&ch, 1));
  if (ch == '\r') {
    const std::string line = commandLine_;
    commandLine_.clear();
    CommandLine(line);
  } else if (ch != '\n' && commandLine_.size() < 256) {
    commandLine_.push_back(ch);
  }
}

void FakeModem::CheckEscape(Clock::time_point now) {
  if (!online_ || plusCount_ != 3 || now - escapeAt_ < kGuard) return;
  plusCount_ = 0;
  online_ = false;
  ++escapes_;
  FlushRecordLine();
  Result("OK");
}

void FakeModem::CommandLine(const std::string& line) {
  const std::size_t at = FindAt(line);
  if (at == std::string::npos) return;
  commands_.push_back(line.substr(at));
  const std::string cmd = Upper(line.substr(at + 2));
  bool ok = true;
  std::size_t i = 0;
  while (ok && i < cmd.size()) {
    const char c = cmd[i++];
    switch (c) {
      case 'D': {
        dialLines_.push_back(line.substr(at));
        auto t = Clock::now();
        if (dials_.empty()) {
          pending_.push_back({t + 30ms, "\r\nNO CARRIER\r\n", false, false});
          return;
        }
        auto [lines, delayMs] = dials_.front();
        dials_.pop_front();
        for (const std::string& l : lines) {
          t += std::chrono::milliseconds(delayMs);
          if (l.empty()) continue;
          pending_.push_back({t, "\r\n" + l + "\r\n", l.rfind("CONNECT", 0) == 0, true});
        }
        return;
      }
      case 'A':
        pending_.push_back({Clock::now() + 30ms, "\r\n" + answerResult_ + "\r\n",
                            answerResult_.rfind("CONNECT", 0) == 0, false});
        return;
      case 'O':
        SkipDigits(cmd, i);
        if (!callUp_) {
          ok = false;
          break;
        }
        pending_.push_back({Clock::now(), "\r\nCONNECT\r\n", true, false});
        return;
      case 'H':
        SkipDigits(cmd, i);
        callUp_ = false;
        ++hangUps_;
        break;
      case 'Z':
        SkipDigits(cmd, i);
        echo_ = true;
        callUp_ = false;
        break;
      case 'E':
        echo_ = i < cmd.size() && IsDigit(cmd[i]) && cmd[i] != '0';
        SkipDigits(cmd, i);
        break;
      case 'V':
      case 'Q':
      case 'X':
      case 'M':
      case 'L':
      case 'B':
        SkipDigits(cmd, i);
        break;
      case 'S':
        SkipDigits(cmd, i);
        if (i < cmd.size() && cmd[i] == '?') {
          ++i;
        } else if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          SkipDigits(cmd, i);
        }
        break;
      case '&':
        if (i < cmd.size() && cmd[i] >= 'A' && cmd[i] <= 'Z') {
          if (cmd[i] == 'F') echo_ = true;
          ++i;
          SkipDigits(cmd, i);
        } else {
          ok = false;
        }
        break;
      default:
        ok = false;
        break;
    }
  }
  Result(ok ? "OK" : "ERROR");
}

void FakeModem::Result(std::string_view text, Clock::duration delay) {
  pending_.push_back({Clock::now() + delay, "\r\n" + std::string(text) + "\r\n", false, false});
}

void FakeModem::WriteRaw(std::string_view bytes) {
  if (closed_) return;
  std::size_t done = 0;
  for (int tries = 0; done < bytes.size() && tries < 200; ++tries) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
}

void FakeModem::RecordByte(char ch) {
  if (ch == '\r' || ch == '\n') {
    FlushRecordLine();
  } else if (recordLine_.size() < 1024) {
    recordLine_.push_back(ch);
  }
}

void FakeModem::FlushRecordLine() {
  if (recordLine_.empty()) return;
  transcript_.push_back(recordLine_);
  recordLine_.clear();
}

void FakeModem::DoDrop(Drop how) {
  pending_.clear();
  plusCount_ = 0;
  if (how == Drop::kCloseLine) {
    if (!closed_) {
      ::close(master_);
      if (holdSlave_ >= 0) ::close(holdSlave_);
      closed_ = true;
    }
  } else if (callUp_) {
    WriteRaw("\r\nNO CARRIER\r\n");
  }
  online_ = callUp_ = false;
}

void FakeModem::RunSteps(Clock::time_point now) {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    if (!stepStarted_) {
      stepStarted_ = true;
      stepStart_ = now;
    }
    const auto waited = now - stepStart_;
    bool done = false;
    switch (s.kind) {
      case Step::Kind::kSend:
        if (online_) {
          WriteRaw(s.text);
          done = true;
        } else if (waited >= kSendWait || closed_) {
          missed_.push_back("send " + s.text);
          done = true;
        }
        break;
      case Step::Kind::kExpect: {
        const std::size_t pos = onlineText_.find(s.text, expectCursor_);
        if (pos != std::string::npos) {
          expectCursor_ = pos + s.text.size();
          if (online_ && !s.reply.empty()) WriteRaw(s.reply);
          done = true;
        } else if (waited >= std::chrono::milliseconds(s.ms) || closed_) {
          missed_.push_back(s.text);
          done = true;
        }
        break;
      }
      case Step::Kind::kPause:
        done = waited >= std::chrono::milliseconds(s.ms);
        break;
      case Step::Kind::kDrop:
        DoDrop(s.drop);
        done = true;
        break;
      case Step::Kind::kAwaitCallBack:
        if (dialConnects_ > callBacksAwaited_) {
          ++callBacksAwaited_;
          done = true;
        } else if (waited >= std::chrono::milliseconds(s.ms) || closed_) {
          ++callBacksAwaited_;
          missed_.push_back("call-back");
          done = true;
        }
        break;
    }
    if (!done) return;
    steps_.pop_front();
    stepStarted_ = false;
  }
}

void FakeModem::OnDial(std::vector<std::string> lines, int delayMs) {
  std::lock_guard<std::mutex> lock(mu_);
  dials_.emplace_back(std::move(lines), delayMs);
}

void FakeModem::SetAnswerResult(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  answerResult_ = std::move(line);
}

void FakeModem::SetOnlineEcho(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  onlineEcho_ = on;
}

void FakeModem::Send(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kSend, std::move(text), {}, 0, Drop::kNoCarrier});
}

void FakeModem::ExpectThenSend(std::string expect, std::string reply, int timeoutMs) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kExpect, std::move(expect), std::move(reply), timeoutMs,
                    Drop::kNoCarrier});
}

void FakeModem::Pause(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kPause, {}, {}, ms, Drop::kNoCarrier});
}

void FakeModem::DropCarrier(Drop how) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kDrop, {}, {}, 0, how});
}

void FakeModem::DropCarrierAfter(int ms, Drop how) {
  Pause(ms);
  DropCarrier(how);
}

void FakeModem::AwaitCallBack(int timeoutMs) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({Step::Kind::kAwaitCallBack, {}, {}, timeoutMs, Drop::kNoCarrier});
}

void FakeModem::SendNow(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  WriteRaw(text);
}

void FakeModem::DropCarrierNow(Drop how) {
  std::lock_guard<std::mutex> lock(mu_);
  DoDrop(how);
}

void FakeModem::RingNow() {
  std::lock_guard<std::mutex> lock(mu_);
  WriteRaw("\r\nRING\r\n");
}

std::vector<std::string> FakeModem::Transcript() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out = transcript_;
  if (!recordLine_.empty()) out.push_back(recordLine_);
  return out;
}

std::vector<std::string> FakeModem::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::string> FakeModem::Dials() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialLines_;
}

std::vector<std::string> FakeModem::Missed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return missed_;
}

int FakeModem::Escapes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return escapes_;
}

int FakeModem::HangUps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hangUps_;
}

bool FakeModem::Online() const {
  std::lock_guard<std::mutex> lock(mu_);
  return online_;
}

bool FakeModem::CallUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callUp_;
}

bool FakeModem::ScriptDone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return steps_.empty();
}

bool FakeModem::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool FakeModem::WaitForLine(std::string_view text, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const std::string& l : Transcript()) {
          if (l.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace vtvr::test
