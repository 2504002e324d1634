/*
 * Keeps a test's time, input, serial traffic and file errors under its control, so the code under
 * test runs without real waits or devices. Time is a millisecond count that sleeps and waits move
 * forward; keys pushed with a delay fall due by that same count. Serial ports from the factory are
 * thin views of two shared lines, where the test feeds and inspects bytes. File operations pass
 * through fault rules before they reach the real file system, which TestEnv roots in a temporary
 * directory and removes at the end.
 */
#include "support/fakes.h"

#include "platform/timed_lock.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vtvr {

// ---- FakeClock ----

namespace {
constexpr std::int64_t kMsPerDay = 86400000;

// The 64-bit widening comes before the multiplications, as a day number times 86400000 does not
// fit in 32 bits. Noon adds 12 * 60 * 60 * 1000 = 43200000 to the day's start.
std::int64_t ToMs(const DateTime& t) {
  return std::int64_t{DayNumber(t)} * kMsPerDay +
         ((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + std::int64_t{t.hundredths} * 10;
}

std::int64_t SecondsToMs(double seconds) {
  // Written as a negated test so that NaN gives 0 too; a negative time also gives 0, so Sleep and
  // Advance cannot turn the clock back.
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}
}  // namespace

FakeClock::FakeClock() : FakeClock(DateTime{2000, 1, 1, 12, 0, 0, 0}) {}
FakeClock::FakeClock(const DateTime& t) : ms_(ToMs(t)) {}

DateTime FakeClock::Now() {
  std::int64_t day = ms_ / kMsPerDay;
  std::int64_t rest = ms_ % kMsPerDay;
  // Division truncates toward zero, so a time before the epoch needs a borrowed day: -1 ms gives
  // day 0 and rest -1, which becomes day -1 and rest 86399999.
  if (rest < 0) {
    rest += kMsPerDay;
    --day;
  }
  DateTime t;
  DateOfDayNumber(static_cast<std::int32_t>(day), t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  // The last millisecond digit is dropped, not rounded: 1239 ms reads as 1 second and 23
  // hundredths.
  t.hundredths = static_cast<int>(rest / 10 % 100);
  return t;
}

void FakeClock::Sleep(double seconds) {
  ++sleepCalls_;
  if (seconds > 0) totalSlept_ += seconds;
  ms_ += SecondsToMs(seconds);
}

bool FakeClock::WaitForInput(WaitSources sources, double seconds) {
  ++sleepCalls_;
  auto ready = [&] {
    for (WaitSource* s : sources) {
      if (s != nullptr && s->HasInput()) return true;
    }
    return false;
  };
  // Input that is already there ends the wait before any time passes, though the call has been
  // counted as a sleep.
  if (ready()) return true;
  // At least a millisecond for any time at all, so that a wait for what is
  // left of a deadline always gets there.
  const std::int64_t total = seconds > 0 ? std::max<std::int64_t>(1, SecondsToMs(seconds)) : 0;
  bool any = false;
  for (WaitSource* s : sources) any = any || s != nullptr;
  // Without a source nothing can end the wait early, so the time passes in one step. With one, a
  // wait of 25 ms goes 10, 10, 5.
  const std::int64_t step = any ? SecondsToMs(kWaitStepSeconds) : total;
  std::int64_t done = 0;
  bool woke = false;
  while (done < total && !woke) {
    const std::int64_t d = std::min(step, total - done);
    ms_ += d;
    done += d;
    // Asked after the last step as well, so input that falls due exactly at the deadline still
    // counts.
    woke = any && ready();
  }
  totalSlept_ += static_cast<double>(done) / 1000.0;
  return woke;
}

void FakeClock::Set(const DateTime& t) { ms_ = ToMs(t); }
void FakeClock::Advance(double seconds) { ms_ += SecondsToMs(seconds); }

// ---- FakeKeyboard ----

bool FakeKeyboard::FrontDue() const {
  // Only the front event is looked at: a key that is not due yet holds back those queued behind
  // it, even ones due at once.
  return !queue_.empty() && (due_.front() == 0 || (clock_ != nullptr && clock_->Milliseconds() >= due_.front()));
}

KeyEvent FakeKeyboard::Poll() {
  if (queue_.empty()) {
    KeyEvent e;
    e.kind = endless_ ? KeyEvent::Kind::kNone : KeyEvent::Kind::kEndOfInput;
    // Remembered so that HasInput() reports the end of input only until a poll has handed it out.
    if (!endless_) endSeen_ = true;
    return e;
  }
  if (!FrontDue()) return KeyEvent{};
  KeyEvent e = queue_.front();
  queue_.pop_front();
  due_.pop_front();
  return e;
}

void FakeKeyboard::PushKey(std::uint8_t ch) {
  KeyEvent e;
  e.kind = KeyEvent::Kind::kKey;
  e.ch = ch;
  Push(e);
}

// The delay runs from the clock's present time, not from the key queued before. One clock serves
// the whole queue, the last one passed, and it must outlive the delayed keys.
void FakeKeyboard::PushKeyAfter(const FakeClock& clock, double seconds, std::uint8_t ch) {
  clock_ = &clock;
  PushKey(ch);
  // Replaces the 0 that Push just queued; at least 1 ms is added, so even a zero delay needs the
  // clock to move.
  due_.back() = clock.Milliseconds() + std::max<std::int64_t>(1, SecondsToMs(seconds));
}

void FakeKeyboard::PushText(std::string_view text) {
  for (char c : text) PushKey(static_cast<std::uint8_t>(c));
}

void FakeKeyboard::PushExtended(std::uint8_t scan) {
  KeyEvent e;
  e.kind = KeyEvent::Kind::kExtended;
  e.scan = scan;
  Push(e);
}

void FakeKeyboard::PushIdle(int polls) {
  for (int i = 0; i < polls; ++i) Push(KeyEvent{});
}

// ---- FakeSerialPort ----

int FakeSerialPort::Open(std::string_view dev, std::int32_t bps) {
  ++openCount;
  if (openError != 0) return openError;
  device = std::string(dev);
  open_ = true;
  speedHistory.push_back(bps);
  return 0;
}

void FakeSerialPort::Close() {
  // Only a close of an open line counts, so repeated closes do not raise the count.
  if (open_) ++closeCount;
  open_ = false;
}

int FakeSerialPort::SetSpeed(std::int32_t bps) {
  if (!open_) return EBADF;
  speedHistory.push_back(bps);
  return 0;
}

int FakeSerialPort::Read(std::uint8_t* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (!open_) return EBADF;
  // Takes what is queued, up to n bytes; an empty queue is a success with got 0, not an error.
  while (got < n && !input.empty()) {
    buf[got++] = static_cast<std::uint8_t>(input.front());
    input.pop_front();
  }
  return 0;
}

int FakeSerialPort::Write(const std::uint8_t* buf, std::size_t n) {
  if (!open_) return EBADF;
  if (writeError != 0) return writeError;
  const std::string_view bytes(reinterpret_cast<const char*>(buf), n);
  output.append(bytes);
  // Called after the bytes are in `output`, so the callback can look at or take them, and feed a
  // reply for the next Read.
  if (onWrite) onWrite(*this, bytes);
  return 0;
}

int FakeSerialPort::SetDtr(bool on) {
  dtrHistory.push_back(on);
  if (onDtr) onDtr(*this, on);
  return 0;
}

// ---- FakeSerialFactory ----

namespace {
// A port handed out by the factory: every call goes to the shared line.
class SharedFakePort : public SerialPort {
 public:
  // Holds a reference and no state of its own: opening or closing one view does so for every view
  // of the line, and destroying a view does not close it. The line must outlive its views.
  explicit SharedFakePort(FakeSerialPort& line) : line_(line) {}
  int Open(std::string_view device, std::int32_t bps) override { return line_.Open(device, bps); }
  void Close() override { line_.Close(); }
  bool IsOpen() const override { return line_.IsOpen(); }
  int SetSpeed(std::int32_t bps) override { return line_.SetSpeed(bps); }
  int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override { return line_.Read(buf, n, got); }
  int Write(const std::uint8_t* buf, std::size_t n) override { return line_.Write(buf, n); }
  int Drain() override { return line_.Drain(); }
  int WaitDescriptor() const override { return line_.WaitDescriptor(); }
  bool HasInput() override { return line_.HasInput(); }
  bool HasModemLines() const override { return line_.HasModemLines(); }
  bool CarrierDetect() override { return line_.CarrierDetect(); }
  int SetDtr(bool on) override { return line_.SetDtr(on); }
  bool PeerClosed() override { return line_.PeerClosed(); }
  int OpenForDialOut(std::string_view device, std::int32_t bps) override { return line_.OpenForDialOut(device, bps); }

 private:
  FakeSerialPort& line_;
};
}  // namespace

std::unique_ptr<SerialPort> FakeSerialFactory::Create() {
  ++created_;
  // The line is chosen when the port is made; a view handed out earlier keeps its line when the
  // caller's line is taken later.
  return std::make_unique<SharedFakePort>(callerLineTaken_ ? dialPort_ : port_);
}

namespace {
std::unique_ptr<SerialPort> OpenedLine(FakeSerialPort& line, const std::string& name) {
  line.hasModemLines = false;
  // Speed 0 goes into the line's speedHistory like any other, so a test that counts speeds sees
  // this entry first.
  if (line.Open(name, 0) != 0) return nullptr;
  return std::make_unique<SharedFakePort>(line);
}
}  // namespace

std::unique_ptr<SerialPort> FakeSerialFactory::OpenStdio() {
  callerLineTaken_ = true;
  return OpenedLine(port_, "stdio");
}

std::unique_ptr<SerialPort> FakeSerialFactory::OpenSocket(std::int64_t handle, bool telnet) {
  if (handleKind != Handle::kSocket) return nullptr;
  callerLineTaken_ = true;
  socketTelnet = telnet;
  return OpenedLine(port_, "socket " + std::to_string(handle));
}

std::unique_ptr<SerialPort> FakeSerialFactory::ConnectLoopback(int port, bool telnet, int& error) {
  error = connectError;
  if (error != 0) return nullptr;
  callerLineTaken_ = true;
  loopbackTelnet = telnet;
  return OpenedLine(port_, "127.0.0.1:" + std::to_string(port));
}

// ---- FakeRandom ----

std::uint32_t FakeRandom::Uniform(std::uint32_t bound) {
  bounds.push_back(bound);
  // A bound of 0 would divide by zero below; it gives 0 and uses up no script value. With bound 5,
  // a scripted 7 gives 2.
  if (next_ >= script_.size() || bound == 0) return 0;
  return script_[next_++] % bound;
}

// ---- FakeEnvironment ----

std::optional<std::string> FakeEnvironment::Get(std::string_view name) {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

// ---- FaultFileSystem ----

namespace {
bool ContainsIgnoringCase(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  // Also keeps the loop below from running at all when no position could hold the needle.
  if (needle.size() > hay.size()) return false;
  // Folds only A to Z, independent of the locale.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

class FaultFile : public File {
 public:
  // The path given at opening is kept for matching rules, so a later rename does not change which
  // rules apply to this file.
  FaultFile(FaultFileSystem& fs, std::string path, std::unique_ptr<File> inner)
      : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
  int Read(void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    // Checked before the inner call: an injected failure reads nothing and leaves the file
    // position where it was.
    if (int e = fs_.Check(FaultFileSystem::Op::kRead, path_)) return e;
    return inner_->Read(buf, n, got);
  }
  int Write(const void* buf, std::size_t n) override {
    if (int e = fs_.Check(FaultFileSystem::Op::kWrite, path_)) return e;
    return inner_->Write(buf, n);
  }
  int Seek(std::int64_t offset) override { return inner_->Seek(offset); }
  std::int64_t Tell() const override { return inner_->Tell(); }
  int Size(std::int64_t& size) override { return inner_->Size(size); }
  int Truncate(std::int64_t size) override {
    if (int e = fs_.Check(FaultFileSystem::Op::kTruncate, path_)) return e;
    return inner_->Truncate(size);
  }
  int Sync() override {
    if (int e = fs_.Check(FaultFileSystem::Op::kSync, path_)) return e;
    return inner_->Sync();
  }
  int Lock(std::int64_t offset, std::int64_t length) override {
    if (int e = fs_.Check(FaultFileSystem::Op::kLock, path_)) return e;
    return inner_->Lock(offset, length);
  }
  int Unlock(std::int64_t offset, std::int64_t length) override { return inner_->Unlock(offset, length); }
  int LockExclusive() override { return inner_->LockExclusive(); }
  int TryLockExclusive() override { return inner_->TryLockExclusive(); }
  // On the fake clock, with `stop`, the wait passes in the real one's steps,
  // looking at the lock and at `stop` after each (without, the whole time
  // passes at once).
  int LockExclusiveWithin(double seconds, const WaitStop& stop) override {
    Clock* clock = fs_.LockWaitClock();
    if (clock == nullptr) return inner_->LockExclusiveWithin(seconds, stop);
    const int rc = inner_->TryLockExclusive();
    // Only EAGAIN, a lock held by another, leads to a wait; success and other errors return at
    // once.
    if (rc != EAGAIN || seconds <= 0) return rc;
    fs_.LockWaitBegins();
    if (!stop) {
      // No second look follows, so the result stays EAGAIN even if the onLockWait callback let the
      // lock go.
      clock->Sleep(seconds);
      return rc;
    }
    for (double waited = 0; waited < seconds; waited += kStopLookSeconds) {
      clock->Sleep(kStopLookSeconds);
      // The lock is tried before `stop` is asked, so a lock freed in the same step wins over a
      // cancel.
      if (inner_->TryLockExclusive() == 0) return 0;
      if (stop()) return ECANCELED;
    }
    return rc;
  }
  int UnlockExclusive() override { return inner_->UnlockExclusive(); }
  int Handle() const override { return inner_->Handle(); }

 private:
  FaultFileSystem& fs_;
  std::string path_;
  std::unique_ptr<File> inner_;
};
}  // namespace

void FaultFileSystem::Inject(Op op, std::string pathPart, int nth, int error, int count) {
  // The count of seen operations starts at 0 here, so nth counts from the injection, not from the
  // file system's creation.
  rules_.push_back(Rule{op, std::move(pathPart), nth, error, count, 0});
}

int FaultFileSystem::Check(Op op, std::string_view path) {
  int result = 0;
  for (Rule& r : rules_) {
    if (r.op != op || !ContainsIgnoringCase(path, r.pathPart)) continue;
    // Counted even when an earlier rule has already given the error; the first hit decides the
    // result. With nth 2 and count 2, matches 2 and 3 fail and match 4 passes.
    ++r.seen;
    const bool hit = r.seen >= r.nth && (r.count <= 0 || r.seen < r.nth + r.count);
    if (hit && result == 0) result = r.error;
  }
  if (result != 0) ++injected_;
  return result;
}

int FaultFileSystem::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>& out) {
  out.reset();
  // Comes before the inner open, so an injected failure neither creates nor truncates the file,
  // and `out` stays empty.
  if (int e = Check(Op::kOpen, path)) return e;
  std::unique_ptr<File> inner;
  const int rc = inner_.Open(path, mode, inner);
  if (rc != 0) return rc;
  out = std::make_unique<FaultFile>(*this, std::string(path), std::move(inner));
  return 0;
}

int FaultFileSystem::CreateReplacement(std::string_view path, std::string_view replaced,
                                       std::unique_ptr<File>& out) {
  out.reset();
  if (int e = Check(Op::kOpen, path)) return e;
  std::unique_ptr<File> inner;
  const int rc = inner_.CreateReplacement(path, replaced, inner);
  if (rc != 0) return rc;
  out = std::make_unique<FaultFile>(*this, std::string(path), std::move(inner));
  return 0;
}

int FaultFileSystem::Remove(std::string_view path) {
  if (int e = Check(Op::kRemove, path)) return e;
  return inner_.Remove(path);
}

int FaultFileSystem::Rename(std::string_view from, std::string_view to) {
  // Rules are matched against the old name only.
  if (int e = Check(Op::kRename, from)) return e;
  return inner_.Rename(from, to);
}

// ---- TestEnv ----

std::string TestEnv::MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  // No "-" in the name: the door finds its options anywhere in the command
  // line, so a path "vtvr-test-i..." given to it would hold the option -I.
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vtvrtest.XXXXXX";
  // mkdtemp fills in the X's within the string itself, so tmpl then holds the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory: " + std::string(std::strerror(errno)));
  }
  return tmpl;
}

// Members are built in their declared order, not this list's: dir_ before the file system rooted
// in it, env_ after all it refers to. Passing the clock makes waits for whole-file locks pass in
// fake time.
TestEnv::TestEnv()
    : dir_(MakeTempDir()),
      realFs(dir_),
      fs(realFs, &clock),
      env_{clock, fs, screen, keyboard, speaker, serial, random, environment, &processes, &terminal, &hangup} {}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

// FTW_DEPTH visits a directory after its contents, as remove() needs it empty; FTW_PHYS does not
// follow symbolic links, so a link is removed and its target kept.
TestEnv::~TestEnv() { ::nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TestEnv::Path(std::string_view name) const {
  if (name.empty()) return dir_;
  return dir_ + "/" + std::string(name);
}

void TestEnv::MakeDir(std::string_view name) {
  std::string path = Path(name);
  // Each missing directory on the way.
  for (std::size_t i = dir_.size() + 1; i <= path.size(); ++i) {
    // For "a/b" this makes "a" at the slash and "a/b" at the end; an empty name never enters the
    // loop.
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
      }
    }
  }
}

void TestEnv::WriteFile(std::string_view name, std::string_view bytes) {
  const std::string path = Path(name);
  const std::size_t slash = std::string_view(name).rfind('/');
  if (slash != std::string_view::npos) MakeDir(name.substr(0, slash));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is repeated; a short one continues from the bytes already written.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
}

std::string TestEnv::ReadFile(std::string_view name) const {
  const std::string path = Path(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      throw std::runtime_error("cannot read " + path);
    }
    if (r == 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return out;
}

bool TestEnv::FileExists(std::string_view name) const {
  struct stat st {};
  // True for a directory too, and false for a symbolic link whose target is gone.
  return ::stat(Path(name).c_str(), &st) == 0;
}

}  // namespace vtvr
