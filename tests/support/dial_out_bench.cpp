/*
 * Prepares a node and a fake dial-out modem for whole-door runs of the call-back, and holds the
 * steps and checks such tests share. The constructor sets the node's options, and SetUp writes the
 * node's files and returns the options for a CallerLineRun, so it has to come before the run is
 * started. The caller's own line is then driven through AskForTheCallBack, while the called-back
 * side is played by `modem`.
 */
#include "support/dial_out_bench.h"

#include "support/drop_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtvr::test {

using Line = CallerLineRun::Line;

const char* LineName(Line line) {
  switch (line) {
    case Line::kStdio: return "standard I/O";
    case Line::kInheritedSocket: return "DOOR32.SYS socket";
    case Line::kLoopback: return "-TCP";
  }
  return "";
}

DialOutBench::DialOutBench(bool staleCall) : modem(staleCall) {
  node.UseQuickCallBacks();
  node.config.CaptureIncoming = false;
  node.config.UseAccessCode = true;
  node.extraMessages = "AskAccess=" + std::string(kAccessPrompt) + "^M\r\n";
  // S12 is the Hayes register for the guard time around "+++"; SetUp gives the door a GuardTime to
  // go with it.
  modem.SetRegister(12, kShortS12);
}

DoorRunOptions DialOutBench::SetUp(Line line, std::string_view host) {
  DoorRunOptions options;
  options.cwd = t.Dir();
  std::string section = "[Node1]\r\n";
  if (line == Line::kStdio) section += "CallerLine=stdio\r\n";
  if (line == Line::kInheritedSocket) {
    // Synchronet's socket door: comm type 2 and the socket it hands down.
    // DOOR32.SYS carries no phone number: the caller types it.
    DropFile door32 = SynchronetDoor32Sys();
    door32.lines[0] = "2";
    door32.lines[1] = std::to_string(CallerLineRun::kInheritedFd);
    node.WriteFile("NODE2/door32.sys", door32.Text());
    options.args = {"-D", node.Path("NODE2")};
    // Replaces the [Node1] heading, because this door is started on the NODE2 directory. The modem
    // lines added below land in whichever node section was chosen.
    section = "[Node2]\r\n";
  }
  section += "DialDevice=" + modem.SlavePath() + "\r\nGuardTime=0.3\r\n";
  // 234 is the exchange in the caller's number, 200-234-5678. [Host] comes last, so the lines in
  // `host` fall under it.
  node.extraIni = "[LocalExchanges]\r\n234\r\n" + section + "[Host]\r\n" + std::string(host);
  node.WriteAll();
  return options;
}

void DialOutBench::AwaitCallBack() {
  modem.AwaitCallBack();
  modem.ExpectThenSend("VTVR\r\n", "hello\r");
}

// Failed expectations are recorded but do not stop the steps; without a code on the line the
// result is empty.
std::string DialOutBench::AskForTheCallBack(CallerLineRun& run, bool typesNumber) {
  EXPECT_TRUE(run.Expect("Main Menu -")) << run.Received() << run.LocalScreen();
  run.Send("c");
  if (typesNumber) {
    EXPECT_TRUE(run.Expect("phone number of your modem:")) << run.Unmatched();
    run.Send("2002345678\r");
    EXPECT_TRUE(run.Expect("(Y/n) ")) << run.Unmatched();
    run.Send("y");
  }
  EXPECT_TRUE(run.Expect("Abort call-back")) << run.Unmatched();
  const std::string& received = run.Received();
  const std::string lead = "Your access code is ";
  // Searches everything received, not just the unmatched part, and takes the last code shown.
  // After "Your access code is 1234" and a carriage return, the result is "1234".
  const std::size_t at = received.rfind(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  return received.substr(start, received.find('\r', start) - start);
}

std::string DialOutBench::Level() {
  const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
  return lines.size() > 14 ? lines[14] : std::string();
}

std::string DialOutBench::Missed() {
  std::string all;
  // Two missed texts a and b give "[a] [b] "; an empty result means none timed out.
  for (const std::string& m : modem.Missed()) all += "[" + m + "] ";
  return all;
}

void DialOutBench::ExpectModemDialledOnceAndHungUp() {
  // Compares the whole list, so a second dial fails as well as a wrong number.
  EXPECT_EQ(modem.Dials(), (std::vector<std::string>{std::string(kCallerDial)}));
  // Waits for the call to drop instead of looking once, as the modem may handle the hang-up a
  // little later.
  EXPECT_TRUE(modem.WaitUntil([&] { return !modem.CallUp(); }, 2000)) << "the modem was left off-hook";
}

}  // namespace vtvr::test
