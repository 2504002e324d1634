#pragma once
// One node whose caller is on standard I/O, a DOOR32.SYS socket or -TCP,
// with the fake Hayes modem (fake_modem.h) as its DialDevice, on-hook in
// command mode when the door opens it; for whole-door runs of the call-back
// over a dial-out modem. The caller's number is 200-234-5678, a local one:
// the door dials "ATDP234-5678".
#include "support/caller_line_run.h"
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/fakes.h"
#include "support/node_fixture.h"

#include <string>
#include <string_view>

namespace vtvr::test {

inline constexpr std::string_view kAccessPrompt = "Type the access code you were shown.";
inline constexpr std::string_view kVerified = "is verified.";
inline constexpr std::string_view kCallerDial = "ATDP234-5678";

const char* LineName(CallerLineRun::Line line);

// A case that runs the door again gets a bench of its own.
struct DialOutBench {
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};
  FakeModem modem;  // on-hook, in command mode, unless staleCall

  // staleCall: the modem is still in a call when the door opens it (a door
  // before left it online).
  explicit DialOutBench(bool staleCall = false);

  // Writes the node for a caller on `line` (`host`: lines of [Host]); the
  // door's options.
  DoorRunOptions SetUp(CallerLineRun::Line line, std::string_view host = "");

  // The caller's modem answers the call-back; the caller's terminal sends a
  // line of its own when the door's echo probe comes, so that the door need
  // not wait for an echo.
  void AwaitCallBack();

  // The caller asks for the call-back on the own line (typing a number where
  // the drop file has none: DOOR32.SYS) and is at the last prompt before the
  // dial; the access code shown there.
  static std::string AskForTheCallBack(CallerLineRun& run, CallerLineRun::Line line) {
    return AskForTheCallBack(run, line == CallerLineRun::Line::kInheritedSocket);
  }
  // The same, typing the modem's number 200-234-5678 when `typesNumber`.
  static std::string AskForTheCallBack(CallerLineRun& run, bool typesNumber);

  std::string Level();   // line 15 of VTDOORS.DAT
  std::string Missed();  // the modem's expectations that timed out
  // The modem was dialled once, for the caller's number, and is on-hook at
  // the end: the door hung it up.
  void ExpectModemDialledOnceAndHungUp();
};

}  // namespace vtvr::test
