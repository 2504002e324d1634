#include "support/sip_peers.h"

#include "callback/voice_prompt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace vtvr::test {

namespace {

// The socket is closed again before the return, so true means the port was free at that moment;
// nothing holds it for the caller.
bool Bindable(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A port the system hands out for UDP on loopback (bound at 0).
int EphemeralPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Asks which port the bind chose. If the bind failed, sin_port is still the 0 it was initialized
  // with, which FreeSipPort passes over.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

std::string BaresipProgram() { return PosixChildProcesses().FindProgram("baresip"); }
std::string SippProgram() { return PosixChildProcesses().FindProgram("sipp"); }

int FreeSipPort() {
  for (int i = 0; i < 50; ++i) {
    const int port = EphemeralPort();
    // EphemeralPort has already released its UDP port, so that is tried again together with TCP on
    // the port and its neighbour. 65535 is left out because port + 1 would not be a port number.
    // After 50 candidates the result is 0.
    if (port > 0 && port < 65535 && Bindable(SOCK_STREAM, port) && Bindable(SOCK_STREAM, port + 1) &&
        Bindable(SOCK_DGRAM, port)) {
      return port;
    }
  }
  return 0;
}

std::string SilenceWav(double seconds) {
  return EncodeWav(std::vector<std::int16_t>(static_cast<std::size_t>(seconds * kPromptRate), 0), kPromptRate);
}

SipPhone::SipPhone(const std::string& dir, std::string_view user, std::string_view params) {
  ::mkdir(dir.c_str(), 0700);
  port_ = FreeSipPort();
  WriteText(dir + "/silence.wav", SilenceWav(120));
  WriteText(dir + "/config", "poll_method epoll\nsip_listen 127.0.0.1:" + std::to_string(port_) +
                                 "\nnet_interface 127.0.0.1\naudio_source aufile," + dir +
                                 "/silence.wav\nmodule_path /usr/lib/baresip/modules\nmodule stdio.so\n"
                                 "module account.so\nmodule g711.so\nmodule aufile.so\nmodule srtp.so\nmodule_app menu.so\n");
  // `params` follows answermode=auto directly, so it has to bring its own leading semicolon.
  WriteText(dir + "/accounts",
            "<sip:" + std::string(user) + "@127.0.0.1>;regint=0;answermode=auto" + std::string(params) + "\n");
  int err = 0;
  agent_ = children_.Start({BaresipProgram(), "-f", dir}, err);
  // Moves matched_ past the start-up text, so a test's first wait looks only at what comes later.
  // Without that text the constructor still returns after about 10 seconds.
  WaitFor("baresip is ready.", 10);
}

SipPhone::~SipPhone() {
  if (agent_) agent_->Stop(1.0);
}

void SipPhone::Pump(int waitMs) {
  if (!agent_) return;
  pollfd p{agent_->WaitDescriptor(), POLLIN, 0};
  ::poll(&p, 1, waitMs);
  agent_->Read(out_);
}

bool SipPhone::WaitFor(std::string_view text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  for (;;) {
    // Searching before the deadline check finds text that is already there even with 0 seconds,
    // and still looks at what the last Pump brought. In "a b a", two waits for "a" match at 0 and
    // then at 4. A failed wait leaves matched_ where it was.
    const std::size_t at = out_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (!agent_ || std::chrono::steady_clock::now() > until) return false;
    Pump(50);
  }
}

// The pause follows each key, the last included: four keys at 150 ms take about 600 ms. The agent
// must have started.
void SipPhone::Keys(std::string_view keys, int gapMs) {
  for (char c : keys) {
    agent_->Write(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    agent_->Read(out_);
  }
}

void SipPhone::HangUp() { agent_->Write("/hangup\n"); }

SippPeer::SippPeer(const std::string& dir, std::string_view scenario, int referPort) : dir_(dir) {
  ::mkdir(dir.c_str(), 0700);
  port_ = FreeSipPort();
  // SIPp fills in the bracketed words as it sends; the last_ ones copy that header from the
  // message received last. The tag added to To marks this side of the dialog, so the REFER of
  // "transfer" repeats it in its From.
  const std::string tag = "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n[last_Call-ID:]\n";
  // `cseq` may carry further header lines, as the 200 to a REGISTER does with Contact and Expires.
  auto reply = [&](std::string_view status, std::string_view cseq = "[last_CSeq:]") {
    return "<send><![CDATA[\nSIP/2.0 " + std::string(status) + "\n" + tag + std::string(cseq) +
           "\nContent-Length: 0\n\n]]></send>\n";
  };
  std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + std::string(scenario) +
                    "\">\n";
  if (scenario == "transfer") {
    // The REFER goes in the dialog the INVITE opened: to its Contact, From
    // and To swapped. baresip answers it 202 and dials the Refer-To unless
    // the account says call_transfer=no (then 501), as runs here showed.
    xml += "<recv request=\"INVITE\" rrs=\"true\"><action><ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" "
           "assign_to=\"remote_from\"/></action></recv>\n"
           "<send><![CDATA[\nSIP/2.0 200 OK\n" + tag + "[last_CSeq:]\n"
           "Contact: <sip:phone@[local_ip]:[local_port];transport=[transport]>\nContent-Type: application/sdp\n"
           "Content-Length: [len]\n\nv=0\no=user1 53655765 2353687637 IN IP[local_ip_type] [local_ip]\ns=-\n"
           "c=IN IP[media_ip_type] [media_ip]\nt=0 0\nm=audio [media_port] RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\n"
           "a=rtpmap:101 telephone-event/8000\n]]></send>\n<recv request=\"ACK\" />\n<pause milliseconds=\"300\"/>\n"
           "<send><![CDATA[\nREFER [next_url] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:phone@[local_ip]:[local_port]>;tag=[pid]SIPpTag01[call_number]\nTo: [$remote_from]\n"
           "[last_Call-ID:]\nCSeq: 1 REFER\nContact: <sip:phone@[local_ip]:[local_port]>\n"
           "Refer-To: <sip:9999@127.0.0.1:" + std::to_string(referPort) + ">\n"
           "Referred-By: <sip:phone@[local_ip]:[local_port]>\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
           "<recv response=\"501\" optional=\"true\" next=\"done\"/>\n<recv response=\"202\" />\n"
           "<label id=\"done\"/>\n<pause milliseconds=\"1500\"/>\n</scenario>\n";
  } else if (scenario == "register-refused") {
    // No ACK is awaited: in SIP only an INVITE's final answer gets one.
    xml += "<recv request=\"REGISTER\" />\n" + reply("403 Forbidden");
  } else if (scenario == "register-busy") {
    // Each Call-ID starts the scenario again: the REGISTER branches off.
    xml += "<recv request=\"REGISTER\" optional=\"true\" next=\"register\"/>\n<recv request=\"INVITE\" />\n" +
           reply("486 Busy Here") + "<recv request=\"ACK\" next=\"end\"/>\n<label id=\"register\"/>\n" +
           reply("200 OK", "[last_CSeq:]\n[last_Contact:];expires=60\nExpires: 60") + "<label id=\"end\"/>\n";
  } else if (scenario == "redirect") {
    // libre's session code follows a 3xx to its first Contact by itself
    // (sipsess/connect.c, invite_resp_handler), keeping the route it had.
    xml += "<recv request=\"INVITE\" />\n<send><![CDATA[\nSIP/2.0 302 Moved Temporarily\n" + tag +
           "[last_CSeq:]\nContact: <sip:9999@127.0.0.2:" + std::to_string(referPort) +
           ">\nContent-Length: 0\n\n]]></send>\n<recv request=\"ACK\" />\n"
           "<recv request=\"INVITE\" timeout=\"5000\" ontimeout=\"end\"/>\n" +
           reply("403 Forbidden") + "<recv request=\"ACK\" />\n<label id=\"end\"/>\n";
  } else {
    xml += "<recv request=\"INVITE\" />\n";
  }
  // The scenarios named here were completed above; the others have only their INVITE so far and
  // get their answers now. A name matched nowhere ends in the last branch and rings.
  if (scenario == "transfer" || scenario == "redirect" || scenario.starts_with("register")) {
  } else if (scenario == "busy") xml += reply("486 Busy Here") + "<recv request=\"ACK\" />\n";
  else if (scenario == "unknown") xml += reply("404 Not Found") + "<recv request=\"ACK\" />\n";
  else {
    // The first 200 answers the CANCEL and copies its CSeq. The 487 ends the INVITE, so its CSeq
    // line is written out with that method instead.
    xml += reply("180 Ringing") + "<recv request=\"CANCEL\" />\n" + reply("200 OK") +
           reply("487 Request Terminated", "CSeq: [cseq] INVITE") + "<recv request=\"ACK\" />\n";
  }
  if (scenario != "transfer") xml += "</scenario>\n";
  WriteText(dir + "/scenario.xml", xml);
  int err = 0;
  // The registration, the call and the unregistration are three.
  const std::string calls = scenario == "register-busy" ? "3" : "1";
  sipp_ = children_.Start({SippProgram(), "-sf", dir + "/scenario.xml", "-i", "127.0.0.1", "-p",
                           std::to_string(port_), "-m", calls, "-nostdin", "-timeout", "60s", "-trace_err",
                           "-error_file", dir + "/errors.log", "-trace_msg", "-message_file", dir + "/messages.log"},
                          err);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // listening
}

SippPeer::~SippPeer() {
  if (sipp_) sipp_->Stop(1.0);
}

std::string SippPeer::Messages() const {
  // Read afresh on each call; a trace that cannot be opened gives an empty string.
  std::ifstream in(dir_ + "/messages.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SippPeer::Output() {
  if (sipp_) sipp_->Read(out_);
  return out_;
}

}  // namespace vtvr::test
