// Whole-program runs of the voice call-back: the caller on the door's
// standard input and output (a cooked pseudo-terminal, as a BBS leaves it),
// the node set to CallBack=voice, and the door's own baresip calling, on
// loopback, a second real baresip that plays the caller's phone
// (support/sip_peers.h) or SIPp answering busy, unknown or not at all. The
// phone keys what the caller read on the own line.
//
// What baresip 1.0.0 does, seen in runs of it on this machine: an account
// with answermode=auto answers at once; a digit typed on its console
// during a call goes out as an RFC 2833 telephone event, which the door's
// baresip reports as "received event: '4' (end=0)"; a call ended by the
// far end is reported "session closed: <reason>", a refused INVITE with its
// status ("486 Busy Here", "404 Not Found").
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/node_fixture.h"
#include "support/sip_peers.h"

#include "support/fakes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vtvr::test {
namespace {

using Line = CallerLineRun::Line;

constexpr std::string_view kCodeLead = "then the hash key (#): ";
constexpr std::string_view kAccountLine = "<sip:door@127.0.0.1>;regint=0;auth_pass=Sw0rdf1sh";
constexpr std::string_view kSecret = "Sw0rdf1sh";

// The door's per-call folders, under the WorkDir of the test.
int PrivateFolders(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) n += std::string_view(e->d_name).starts_with("vtvr-voice-");
    ::closedir(d);
  }
  return n;
}

std::string FirstPrivateFolder(const std::string& dir) {
  std::string name;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::string_view(e->d_name).starts_with("vtvr-voice-")) name = e->d_name;
    }
    ::closedir(d);
  }
  return name;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

// What can be read of `path`; a file of /proc whose process ends while it
// is read (ESRCH) gives what was read before.
std::string ReadAll(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return text;
}

// The process whose command line names `folder` (0 when none does), and
// that command line, its words joined by blanks.
int AgentProcess(const std::string& folder, std::string* commandLine = nullptr) {
  DIR* d = ::opendir("/proc");
  int found = 0;
  while (d != nullptr && found == 0) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string line = ReadAll(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (Contains(line, folder)) {
      found = std::atoi(e->d_name);
      if (commandLine != nullptr) *commandLine = line;
    }
  }
  if (d != nullptr) ::closedir(d);
  return found;
}

std::string AgentCommandLine(const std::string& folder) {
  std::string line;
  AgentProcess(folder, &line);
  return line;
}

// A UDP socket on `address` (host order) and `port` (0: any), -1 when it
// cannot be bound.
int BoundUdp(std::uint32_t address, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(address);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Whether anything came to `fd` within a fifth of a second.
bool AnythingCame(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 200) > 0;
}

struct VoiceBench {
  TestEnv t;
  NodeFixture node{t.Dir()};
  std::string work = t.Dir() + "/voicework";
  std::string sipListen = "127.0.0.1:0";  // the door's agent's own SIP address
  int codeTime = 6;

  VoiceBench() {
    node.UseQuickCallBacks();
    node.config.CaptureIncoming = false;
    ::mkdir(work.c_str(), 0700);
  }

  // The node for a stdio caller whose calls go to 127.0.0.1:`port`;
  // `voice` adds to [Voice].
  DoorRunOptions SetUp(int port, std::string_view voice = "", mode_t accountMode = 0600,
                       std::string_view account = kAccountLine) {
    node.WriteFile("sip.account", std::string(account) + "\n");
    ::chmod(node.Path("sip.account").c_str(), accountMode);
    // The prompt the build made with espeak-ng, when there is one.
    std::ifstream built(VTVR_BINARY_DIR "/voice/prompt.wav", std::ios::binary);
    const std::string prompt(std::istreambuf_iterator<char>(built), {});
    node.WriteFile("prompt.wav", prompt.empty() ? SilenceWav(0.5) : prompt);
    node.extraIni = "[LocalExchanges]\r\n234\r\n[Node1]\r\nCallerLine=stdio\r\nCallBack=voice\r\n[Voice]\r\nUri=sip:%P@127.0.0.1:" +
                    std::to_string(port) + "\r\nAccount=" + node.Path("sip.account") + "\r\nPrompt=" +
                    node.Path("prompt.wav") + "\r\nSipListen=" + sipListen + "\r\nInterface=127.0.0.1\r\nWorkDir=" + work +
                    "\r\nCodeTime=" + std::to_string(codeTime) + "\r\n" + std::string(voice);
    node.WriteAll();
    DoorRunOptions options;
    options.cwd = t.Dir();
    return options;
  }

  // The caller asks for the call-back and confirms it; the code shown.
  static std::string AskForTheCallBack(CallerLineRun& run) {
    EXPECT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
    run.Send("c");
    EXPECT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
    run.Send("\r");
    if (!run.Expect(kCodeLead, 10)) return {};
    const std::string& received = run.Received();
    const std::size_t start = received.rfind(kCodeLead) + kCodeLead.size();
    return received.substr(start, received.find('\r', start) - start);
  }

  std::string Level() {
    const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
    return lines.size() > 14 ? lines[14] : std::string();
  }
  std::string Log() { return node.ReadFile("VTVR.LOG"); }
};

#define SKIP_WITHOUT(program)                                                            \
  if (program().empty()) GTEST_SKIP() << #program " not found: install baresip-core and sip-tester " \
                                                   "(scripts/deps.sh does)"

TEST(VoiceCallBackE2eTest, AStdioCallerIsValidatedByTheCodeKeyedOnThePhone) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  CallerLineRun run(Line::kStdio, b.SetUp(phone.Port()));
  const std::string code = VoiceBench::AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received() << run.LocalScreen();
  ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
  // During the call: one private folder, only the door's user may enter
  // it or read the account; the agent has no control port of any kind.
  ASSERT_EQ(PrivateFolders(b.work), 1);
  const std::string folder = b.work + "/" + FirstPrivateFolder(b.work);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/accounts"), 0600u);
  const std::string config = ReadAll(folder + "/config");
  for (std::string_view port : {"ctrl_tcp", "cons", "httpd", "mqtt"}) EXPECT_FALSE(Contains(config, port)) << config;
  EXPECT_TRUE(Contains(ReadAll(folder + "/accounts"), ";call_transfer=no;answermode=manual"));
  const std::string command = AgentCommandLine(folder);
  EXPECT_TRUE(Contains(command, "baresip")) << "no agent runs on " << folder;
  EXPECT_FALSE(Contains(command, kSecret)) << command;
  phone.Keys("9#" + code + "#");  // a wrong code first: the second try counts
  EXPECT_TRUE(run.Expect("is verified.", 20)) << run.Unmatched() << run.LocalScreen();
  EXPECT_EQ(run.Wait(), 0) << run.Received();

  EXPECT_EQ(b.Level(), "20");
  EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.VAL"), "200-234-5678 at "));
  const std::string log = b.Log();
  EXPECT_TRUE(Contains(log, "Call-back by voice call")) << log;
  EXPECT_TRUE(Contains(log, "Attempt 1 - CONNECT (SIP: the code was right)")) << log;
  // Neither the code nor the account's secret is in a log, and the private
  // folder with the account went with the call.
  for (const std::string& file : {std::string("VTVR.LOG"), std::string("VTVR.VOX")}) {
    const std::string text = b.node.ReadFile(file);
    EXPECT_FALSE(Contains(text, code)) << file;
    EXPECT_FALSE(Contains(text, kSecret)) << file;
  }
  EXPECT_FALSE(Contains(run.LocalScreen() + run.Errors(), kSecret));
  EXPECT_EQ(PrivateFolders(b.work), 0);
  EXPECT_TRUE(Contains(b.node.ReadFile("VTVR.VOX"), " 2345678\r\n")) << b.node.ReadFile("VTVR.VOX");
}

// A voice call rings a phone, not a terminal program: with the terminal
// selection on (the default) a voice node neither offers it nor asks for
// it at Begin Call-Back, and shows no terminal's auto-answer help.
TEST(VoiceCallBackE2eTest, AVoiceNodeAsksForNoTerminalProgram) {
  VoiceBench b;
  b.node.config.SkipTerminal = false;
  const DoorRunOptions options = b.SetUp(FreeSipPort());
  b.node.WriteFile("GENERIC.DAT", "Any terminal program: type ATS0=1 and Enter\r\n");
  CallerLineRun run(Line::kStdio, options);
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
  EXPECT_FALSE(Contains(run.Received(), "Terminal Program")) << run.Received();
  run.Send("c");
  ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
  run.Send("a");  // abort: back to the BBS
  EXPECT_EQ(run.Wait(), 0) << run.Received();
  const std::string received = run.Received();
  EXPECT_FALSE(Contains(received, "Please choose your terminal program first")) << received;
  EXPECT_FALSE(Contains(received, "ATS0=1")) << received;  // GENERIC.DAT's modem help
}

// Answered, but no right code: a failed attempt, as a modem's NO CARRIER;
// with CallBackAttempts=1 the run ends not validated.
TEST(VoiceCallBackE2eTest, AWrongCodeTooSlowOrHangingUpValidatesNothing) {
  SKIP_WITHOUT(BaresipProgram);
  struct Case {
    const char* name;
    const char* keys;  // "" keys nothing; "hangup" hangs up
    const char* logged;
  } cases[] = {
      {"wrong codes", "12345678#87654321#", "Attempt 1 - NO CARRIER (SIP: wrong codes)"},
      {"too slow", "", "Attempt 1 - NO CARRIER (SIP: no code in time)"},
      {"hangs up", "hangup", "Attempt 1 - NO CARRIER (SIP: hung up before the code)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceBench b;
    b.node.config.CallBackAttempts = 1;
    SipPhone phone(b.t.Dir() + "/phone", "2345678");
    CallerLineRun run(Line::kStdio, b.SetUp(phone.Port(), "CodeTries=2\r\nCodeTime=4\r\n"));
    const std::string code = VoiceBench::AskForTheCallBack(run);
    ASSERT_EQ(code.size(), 8u) << run.Received();
    ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
    if (std::string_view(c.keys) == "hangup") phone.HangUp();
    else phone.Keys(c.keys);
    EXPECT_TRUE(run.Expect("was not verified: the code was not keyed in on your phone", 20)) << run.Unmatched();
    EXPECT_EQ(run.Wait(), 0) << run.Received();
    EXPECT_EQ(b.Level(), "10");
    const std::string log = b.Log();
    EXPECT_TRUE(Contains(log, c.logged)) << log;
    EXPECT_TRUE(Contains(log, "Attempts used up")) << log;  // the fixture's AttemptsF
    EXPECT_EQ(PrivateFolders(b.work), 0);
  }
}

// The caller's own line ends while the phone is being called: the call is
// ended, nothing is validated, and the door goes within seconds, its
// agent and private folder with it.
TEST(VoiceCallBackE2eTest, TheCallersLineEndingDuringTheCallEndsItAndValidatesNothing) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  CallerLineRun run(Line::kStdio, b.SetUp(phone.Port()));
  ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
  ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
  const auto start = std::chrono::steady_clock::now();
  run.HangUp();
  EXPECT_EQ(run.Wait(10), 4);  // carrier loss
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(phone.WaitFor("session closed", 3)) << "the phone's call was left up: " << phone.Output();
  EXPECT_EQ(b.Level(), "10");
  EXPECT_EQ(PrivateFolders(b.work), 0);
  EXPECT_FALSE(Contains(b.node.ReadFile("VTVR.VAL"), "200-234-5678 at "));
}

// A door killed (SIGKILL) during its call cannot remove its private folder
// with the account in it; the next voice call does, and goes on as usual.
TEST(VoiceCallBackE2eTest, AFolderLeftByAKilledDoorIsRemovedByTheNextCall) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  const DoorRunOptions options = b.SetUp(phone.Port());
  std::string left;
  {
    CallerLineRun killed(Line::kStdio, options);
    ASSERT_EQ(VoiceBench::AskForTheCallBack(killed).size(), 8u) << killed.Received();
    ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
    left = b.work + "/" + FirstPrivateFolder(b.work);
    const int agent = AgentProcess(left);
    killed.Signal(SIGKILL);
    killed.Wait(10);
    // The agent would quit by itself at the end of its -t time.
    if (agent > 0) ::kill(agent, SIGKILL);
    phone.HangUp();
  }
  ASSERT_EQ(PrivateFolders(b.work), 1);
  CallerLineRun run(Line::kStdio, options);
  const std::string code = VoiceBench::AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
  EXPECT_EQ(ModeOf(left), 0u) << left << " is still there";
  phone.Keys(code + "#");
  EXPECT_TRUE(run.Expect("is verified.", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(PrivateFolders(b.work), 0);
  EXPECT_TRUE(Contains(b.Log(), "Removed 1 private folder(s) left by voice calls of doors that were killed")) << b.Log();
}

// The provider's answers map onto the modem's words; each refused or
// unanswered call is an attempt, redialled up to CallBackAttempts.
TEST(VoiceCallBackE2eTest, BusyUnknownAndUnansweredCallsAreFailedAttempts) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  struct Case {
    const char* scenario;
    const char* logged;
  } cases[] = {
      {"busy", "Attempt 1 - BUSY (SIP: 486 Busy Here)"},
      {"unknown", "Attempt 1 - NO CARRIER (SIP: 404 Not Found)"},
      {"ringing", "Attempt 1 - NO ANSWER (SIP: no answer within 3 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    VoiceBench b;
    b.node.config.CallBackAttempts = 1;
    b.node.config.DialTimeOut = 3;
    SippPeer peer(b.t.Dir() + "/sipp", c.scenario);
    CallerLineRun run(Line::kStdio, b.SetUp(peer.Port()));
    ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
    // Never answered: not a code the caller failed to key.
    EXPECT_TRUE(run.Expect("was not verified: the call to your phone did not go through", 20)) << run.Unmatched();
    EXPECT_EQ(run.Wait(), 0) << run.Received();
    EXPECT_EQ(b.Level(), "10");
    const std::string log = b.Log();
    EXPECT_TRUE(Contains(log, c.logged)) << log << peer.Output();
  }
}

// The called phone cannot make the door's agent call another number: its
// REFER is refused, nothing reaches the number it names, and the call ends
// as one without the code.
TEST(VoiceCallBackE2eTest, APhonesTransferRequestCallsNoOtherNumber) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  const int target = FreeSipPort();
  const int listener = BoundUdp(INADDR_LOOPBACK, target);
  ASSERT_GE(listener, 0);
  SippPeer peer(b.t.Dir() + "/sipp", "transfer", target);
  CallerLineRun run(Line::kStdio, b.SetUp(peer.Port(), "CodeTime=5\r\n"));
  ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
  EXPECT_TRUE(run.Expect("was not verified", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_FALSE(AnythingCame(listener)) << "the agent called the number of the REFER";
  ::close(listener);
  EXPECT_TRUE(Contains(b.Log(), "Attempt 1 - NO CARRIER (SIP: no code in time)")) << b.Log() << peer.Output();
  EXPECT_EQ(b.Level(), "10");
}

// An INVITE to the account, as anyone may send through the provider or
// straight to the agent's SIP port, from a display name of the sender's
// choosing: baresip 1.0.0 prints the name as it came, CRs and folded lines
// and all, on its "Incoming call from:" line (seen in runs here).
std::string InviteFrom(std::string_view display, int toPort, int fromPort, std::string_view callId) {
  const std::string from = "127.0.0.1:" + std::to_string(fromPort);
  return "INVITE sip:door@127.0.0.1:" + std::to_string(toPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + from +
         ";branch=z9hG4bK" + std::string(callId) + "\r\nMax-Forwards: 70\r\nTo: <sip:door@127.0.0.1>\r\nFrom: \"" +
         std::string(display) + "\" <sip:evil@127.0.0.1>;tag=" + std::string(callId) + "\r\nCall-ID: " +
         std::string(callId) + "@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:evil@" + from +
         ">\r\nContent-Length: 0\r\n\r\n";
}

// While the door's call rings at a phone that never answers, the caller who
// read the code on the BBS line calls the account with names that spell the
// agent's own lines for an answer and the code's keys. Nothing is answered,
// nothing keyed: the phone rings out.
TEST(VoiceCallBackE2eTest, NamesOfCallsToTheAccountCannotAnswerOrKeyTheCode) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  b.node.config.DialTimeOut = 8;
  const int doorPort = FreeSipPort();
  b.sipListen = "127.0.0.1:" + std::to_string(doorPort);
  SippPeer victim(b.t.Dir() + "/sipp", "ringing");
  CallerLineRun run(Line::kStdio, b.SetUp(victim.Port()));
  const std::string code = VoiceBench::AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the victim's phone rings

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sender, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(sender, reinterpret_cast<sockaddr*>(&a), &len);
  const int fromPort = ntohs(a.sin_port);
  a.sin_port = htons(static_cast<std::uint16_t>(doorPort));
  // CR between the lines, then the same folded ("CR LF blank").
  for (const std::string_view sep : {"\r", "\r\n "}) {
    std::string name = "a";
    name += std::string(sep) + "door@127.0.0.1: Call established: sip:x@y";
    for (char k : code + "#") name += std::string(sep) + "received event: '" + k + "' (end=0)";
    name += std::string(sep) + "z";
    const std::string invite = InviteFrom(name, doorPort, fromPort, sep.size() == 1 ? "cr1" : "fold2");
    ASSERT_EQ(::sendto(sender, invite.data(), invite.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(invite.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(run.Expect("was not verified", 30)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  ::close(sender);
  EXPECT_EQ(b.Level(), "10");
  const std::string log = b.Log();
  EXPECT_TRUE(Contains(log, "Attempt 1 - NO ANSWER (SIP: no answer within 8 s)")) << log;
}

// Another node holds VTVR.VOX (here the test, with a lock of its own): the
// door waits for it up to 10 seconds, and the caller's line is watched all
// the while. A caller gone, or the BBS's SIGTERM, ends the wait at once as
// a carrier loss, no call made and no code shown.
TEST(VoiceCallBackE2eTest, TheCallersLineEndingDuringTheWaitForTheCallCounterEndsTheRun) {
  SKIP_WITHOUT(BaresipProgram);
  for (const bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "hang-up");
    VoiceBench b;
    const DoorRunOptions options = b.SetUp(FreeSipPort());
    const int held = ::open(b.node.Path("VTVR.VOX").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    CallerLineRun run(Line::kStdio, options);
    ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
    run.Send("c");
    ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
    run.Send("\r");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // waiting for the lock
    const auto start = std::chrono::steady_clock::now();
    if (signal) run.Signal(SIGTERM);
    else run.HangUp();
    EXPECT_EQ(run.Wait(10), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::close(held);
    EXPECT_FALSE(Contains(run.Received(), kCodeLead));
    EXPECT_EQ(b.node.ReadFile("VTVR.VOX"), "");
    EXPECT_EQ(b.Level(), "10");
  }
}

// The UDP ports process `pid` has open.
std::vector<int> UdpPortsOf(int pid) {
  std::vector<std::string> sockets;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(fds.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char target[64] = {};
      if (::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
          std::string_view(target).starts_with("socket:[")) {
        sockets.emplace_back(target + 8, std::strlen(target) - 9);
      }
    }
    ::closedir(d);
  }
  std::vector<int> ports;
  std::istringstream table(ReadAll("/proc/net/udp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (std::find(sockets.begin(), sockets.end(), inode) != sockets.end()) {
      ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

// RFC 2833 telephone events for `keys` (payload type 101, as baresip offers
// it), each begun and ended, sent from 127.0.0.3 to every port given.
void ForgeKeys(const std::vector<int>& ports, std::string_view keys) {
  const int s = BoundUdp(INADDR_LOOPBACK + 2, 0);  // 127.0.0.3
  ASSERT_GE(s, 0);
  std::uint16_t seq = 100;
  std::uint32_t ts = 8000;
  for (char k : keys) {
    const std::uint8_t event = k == '#' ? 11 : k == '*' ? 10 : static_cast<std::uint8_t>(k - '0');
    ts += 1600;
    for (int i = 0; i < 6; ++i) {
      const bool end = i >= 3;
      const std::uint16_t duration = static_cast<std::uint16_t>(160 * (i + 1));
      const std::uint8_t packet[16] = {0x80, static_cast<std::uint8_t>((i == 0 ? 0x80 : 0) | 101),
                                       static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq & 0xff),
                                       static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16),
                                       static_cast<std::uint8_t>(ts >> 8), static_cast<std::uint8_t>(ts),
                                       0x11, 0x22, 0x33, 0x44, event, static_cast<std::uint8_t>((end ? 0x80 : 0) | 10),
                                       static_cast<std::uint8_t>(duration >> 8), static_cast<std::uint8_t>(duration)};
      ++seq;
      for (int port : ports) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
    }
  }
  ::close(s);
}

// The caller read the code on the BBS line and sends it as telephone
// events to the ports of the door's agent from an address of their own,
// while the phone on record is in the call. baresip 1.0.0 takes RTP from
// any address: a burst of keys between two of the phone's packets is
// reported as the phone's (seen in runs: the caller was validated before
// the door watched the RTP addresses). The door sees RTP from a second
// address and takes no code.
TEST(VoiceCallBackE2eTest, KeysSentToTheAgentFromAnotherAddressValidateNothing) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  CallerLineRun run(Line::kStdio, b.SetUp(phone.Port()));
  const std::string code = VoiceBench::AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
  const int agent = AgentProcess(b.work + "/" + FirstPrivateFolder(b.work));
  ASSERT_GT(agent, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the phone's RTP flows
  ForgeKeys(UdpPortsOf(agent), code + "#");
  EXPECT_TRUE(run.Expect("was not verified", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(b.Level(), "10");
  const std::string log = b.Log();
  EXPECT_TRUE(Contains(log, "Attempt 1 - NO CARRIER (SIP: keys from a second RTP address)")) << log;
  EXPECT_TRUE(Contains(log, " and 127.0.0.3:")) << log;
}

// With SRTP (the account's mediaenc=srtp-mand, where the provider offers
// it) the phone's keys go through as before.
TEST(VoiceCallBackE2eTest, AnSrtpAccountTakesThePhonesCode) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  SipPhone phone(b.t.Dir() + "/phone", "2345678", ";mediaenc=srtp-mand");
  CallerLineRun run(Line::kStdio, b.SetUp(phone.Port(), "", 0600, std::string(kAccountLine) + ";mediaenc=srtp-mand"));
  const std::string code = VoiceBench::AskForTheCallBack(run);
  ASSERT_EQ(code.size(), 8u) << run.Received();
  ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
  phone.Keys(code + "#");
  EXPECT_TRUE(run.Expect("is verified.", 20)) << run.Unmatched() << phone.Output();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(b.Level(), "20");
}

// The per-number limit holds across runs (and nodes: one VTVR.VOX): a
// caller who hung up on the first call is not called a second time the
// same day when NumberLimit=1.
TEST(VoiceCallBackE2eTest, TheNumberLimitHoldsForTheNextRun) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  const DoorRunOptions options = b.SetUp(phone.Port(), "NumberLimit=1\r\n");
  {
    CallerLineRun run(Line::kStdio, options);
    ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
    ASSERT_TRUE(phone.WaitFor("Call established", 10)) << phone.Output();
    phone.HangUp();
    EXPECT_TRUE(run.Expect("was not verified", 20)) << run.Unmatched();
    EXPECT_EQ(run.Wait(), 0);
  }
  CallerLineRun again(Line::kStdio, options);
  ASSERT_TRUE(again.Expect("Main Menu -")) << again.Received();
  again.Send("c");
  ASSERT_TRUE(again.Expect("Abort call-back")) << again.Unmatched();
  again.Send("\r");
  EXPECT_TRUE(again.Expect("was not verified: the call to your phone cannot be made now", 20)) << again.Unmatched();
  EXPECT_EQ(again.Wait(), 0);
  EXPECT_FALSE(Contains(again.Received(), kCodeLead)) << "a code shown for a call never made";
  EXPECT_FALSE(phone.WaitFor("Call established", 1)) << "called twice: " << phone.Output();
  EXPECT_TRUE(Contains(b.Log(), "Voice call not made: this number was called NumberLimit times today")) << b.Log();
  EXPECT_EQ(b.Level(), "10");
}

// A registrar's refusal ends the call-back at once, with its answer in the
// log for the sysop.
TEST(VoiceCallBackE2eTest, ARefusedRegistrationIsLoggedWithTheProvidersAnswer) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  VoiceBench b;
  SippPeer registrar(b.t.Dir() + "/sipp", "register-refused");
  const std::string account = "<sip:door@127.0.0.1:" + std::to_string(registrar.Port()) + ">;regint=60;auth_pass=x";
  CallerLineRun run(Line::kStdio, b.SetUp(registrar.Port(), "", 0600, account));
  ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
  EXPECT_TRUE(run.Expect("was not verified: the call to your phone cannot be made now", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  const std::string log = b.Log();
  EXPECT_TRUE(Contains(log, "SIP registration refused: 403 Forbidden (check [Voice] Account)")) << log;
  EXPECT_TRUE(Contains(log, "Attempt 1 - NO CARRIER (SIP: 403 Forbidden)")) << log;
  EXPECT_FALSE(Contains(log, "Attempt 2")) << log;
}

// An account that registers is dialled once the registrar took it; the
// registration goes through the same proxy as the calls.
TEST(VoiceCallBackE2eTest, AnAccountThatRegistersDialsAfterTheRegistration) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  SippPeer provider(b.t.Dir() + "/sipp", "register-busy");
  const std::string account = "<sip:door@127.0.0.1:" + std::to_string(provider.Port()) + ">;regint=60;auth_pass=x";
  CallerLineRun run(Line::kStdio, b.SetUp(provider.Port(), "", 0600, account));
  ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
  EXPECT_TRUE(run.Expect("was not verified", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(Contains(b.Log(), "Attempt 1 - BUSY (SIP: 486 Busy Here)")) << b.Log() << provider.Output();
  const std::string messages = provider.Messages();
  EXPECT_LT(messages.find("REGISTER sip:"), messages.find("INVITE sip:")) << messages;
}

// The called party answers the INVITE with a redirect to another number at
// an address of its choosing. baresip 1.0.0 follows it by itself and says
// nothing of it on its console; with the proxy the door writes into the
// account, the new INVITE goes to the provider, whose dial plan refuses it,
// and nothing at all reaches the address the redirect named: neither an
// INVITE nor the digest of the account's password an answer 401 from there
// would have drawn (both seen in runs without the proxy).
TEST(VoiceCallBackE2eTest, ARedirectSendsNothingToTheAddressItNames) {
  SKIP_WITHOUT(BaresipProgram);
  SKIP_WITHOUT(SippProgram);
  VoiceBench b;
  b.node.config.CallBackAttempts = 1;
  const int target = FreeSipPort();
  const int listener = BoundUdp(INADDR_LOOPBACK + 1, target);  // 127.0.0.2
  ASSERT_GE(listener, 0);
  SippPeer provider(b.t.Dir() + "/sipp", "redirect", target);
  CallerLineRun run(Line::kStdio, b.SetUp(provider.Port()));
  ASSERT_EQ(VoiceBench::AskForTheCallBack(run).size(), 8u) << run.Received();
  EXPECT_TRUE(run.Expect("was not verified", 20)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_FALSE(AnythingCame(listener)) << "the agent sent to the address of the redirect";
  ::close(listener);
  const std::string messages = provider.Messages();
  const std::string route = "Route: <sip:127.0.0.1:" + std::to_string(provider.Port()) + ";lr>";
  EXPECT_TRUE(Contains(messages, "INVITE sip:2345678@127.0.0.1:" + std::to_string(provider.Port()))) << messages;
  EXPECT_TRUE(Contains(messages, "INVITE sip:9999@127.0.0.2:" + std::to_string(target) + " SIP/2.0\r\n")) << messages;
  EXPECT_TRUE(Contains(messages, route)) << messages;
  EXPECT_TRUE(Contains(b.Log(), "Attempt 1 - NO CARRIER (SIP: 403 Forbidden)")) << b.Log() << provider.Output();
  EXPECT_EQ(b.Level(), "10");
}

// An account file others could read is refused before anything is dialled
// or the caller is shown a code.
TEST(VoiceCallBackE2eTest, AnAccountFileOthersCanReadIsRefusedAndNothingIsDialled) {
  SKIP_WITHOUT(BaresipProgram);
  VoiceBench b;
  SipPhone phone(b.t.Dir() + "/phone", "2345678");
  CallerLineRun run(Line::kStdio, b.SetUp(phone.Port(), "", 0644));
  ASSERT_TRUE(run.Expect("Main Menu -")) << run.Received();
  run.Send("c");
  ASSERT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
  run.Send("\r");
  EXPECT_TRUE(run.Expect("the call to your phone cannot be made now", 10)) << run.Unmatched();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_FALSE(Contains(run.Received(), kCodeLead));
  EXPECT_FALSE(phone.WaitFor("Incoming call", 1)) << phone.Output();
  EXPECT_TRUE(Contains(b.Log(), "nobody else may read (chmod 600)")) << b.Log();
  EXPECT_EQ(b.Level(), "10");
}

}  // namespace
}  // namespace vtvr::test
