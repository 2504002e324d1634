// Whole-program runs of the call-back: from the main menu's "Begin
// Call-Back" through the qualification, the dialer (simulated at the local
// keyboard, or over a fake modem), the second log-on and the outcome in the
// door information, the logs and the host's files.
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "rules/caller_list.h"
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// The tests look for the first two texts in the door's output, so a change of wording here has to
// be made in those checks too.
constexpr std::string_view kExtraMessages =
    "MaxAttemp=<No call-back attempts left.>\r\n"
    "MinLDAcce=<Raised to the long-distance level.>\r\n"
    "HangUpMes=<Hanging up now.>\r\n";
// BadPass has no blank before %1, so whatever fills it follows the words directly.
// ThreeWrongPasswordsRaiseNothing relies on this to show that it comes out empty.
constexpr std::string_view kExtraLogTexts =
    "Reconnect=  Reconnected at %1\r\n"
    "BadPass=  Wrong password%1\r\n"
    "WrongPass=  Password failed three times\r\n"
    "UserName=  Wrong name: %1\r\n";
// 234 is the exchange of the door file's usual number, 200-234-5678, which is therefore dialed as
// 234-5678. A number outside the list, such as 300-555-1212, goes out as 1-300-555-1212.
constexpr std::string_view kLocal = "[LocalExchanges]\r\n234\r\n";

// Each test adjusts node first, then calls WriteAll(), then stores a list entry if it needs one,
// and runs the door last. Remote tests also line up the modem's steps before the run, because
// RunRemote() returns only when the door has ended.
struct CallBackE2eTest : ::testing::Test {
  TestEnv t;  // for its temporary directory
  // Has to stay below t: members are initialized in the order of declaration, and this one takes
  // its directory from t.
  NodeFixture node{t.Dir()};

  CallBackE2eTest() {
    node.UseQuickCallBacks();
    node.config.CaptureIncoming = true;
    node.extraMessages = kExtraMessages;
    node.extraLogTexts = kExtraLogTexts;
    node.extraIni = std::string(kLocal);
  }

  // Call this before WriteAll(). It appends to extraIni, so the local exchanges set by the
  // constructor stay in force.
  void Remote(FakeModem& modem) {
    node.door.comPort = 1;
    node.door.baud = 2400;
    node.door.portSpeed = "2400";
    node.extraIni += "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n";
  }

  // The input holds the keys of the whole session in advance, so they must stand in the order in
  // which the door asks for them.
  DoorRunResult Run(std::optional<std::string> input) { return RunDoorIn(t.Dir(), std::move(input), {}, 90); }
  // The fake modem's own thread plays the caller meanwhile.
  DoorRunResult RunRemote() { return Run(std::nullopt); }

  // A VTVR.LST entry of the door file's caller, dated today.
  void StoreCallerEntry(std::string_view waitString, std::uint8_t attempts) {
    SystemClock clock;
    CallerListRecord r;
    r.Name = CallerListName(node.door.name, node.door.recordNo - 1);
    r.Phone = node.door.phone;
    r.TerminalName = "Tamix";
    r.WaitString = waitString;
    r.Date = DayNumber(clock.Now());
    r.Attempts = attempts;
    const CallerListBytes bytes = EncodeCallerListRecord(r);
    // The size is passed along because a binary record may hold zero bytes, and a string built
    // from the pointer alone would end at the first one.
    node.WriteFile("VTVR.LST", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  CallerListRecord StoredEntry() {
    const std::string list = node.ReadFile("VTVR.LST");
    CallerListBytes bytes{};
    EXPECT_EQ(list.size(), kCallerListEntrySize);
    // EXPECT_EQ does not stop the function, so a short file has to leave here before the copy
    // reads past its end. The caller then compares against a default record and fails there as
    // well.
    if (list.size() < kCallerListEntrySize) return {};
    std::copy(list.begin(), list.begin() + kCallerListEntrySize, bytes.begin());
    return DecodeCallerListRecord(bytes);
  }

  // The security level the door information file holds now (line 15).
  std::string DoorFileLevel() {
    const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
    return lines.size() > 14 ? lines[14] : std::string();
  }
  std::string Log() { return node.ReadFile("VTVR.LOG"); }

  // The caller's second log-on after the call-back: the name once the
  // door says it is back (a moment later, as a person would type), then
  // the password.
  void CallerLogsOn(FakeModem& modem, std::string_view password) {
    // An empty answer only waits for the text. The name brings its own Enter, but the password
    // argument must end in "\r" itself, or the caller never completes the entry.
    modem.ExpectThenSend("Reconnecting...", "");
    modem.Pause(300);
    modem.Send("ADA CALLER\r");
    modem.ExpectThenSend("Password: ", std::string(password));
  }
};

TEST_F(CallBackE2eTest, LocalSessionValidatedThroughTheSimulatedCallBack) {
  node.WriteAll();
  StoreCallerEntry("", 1);
  // The keys are c for the menu, Enter at the abort prompt, 1 for a busy line and 3 for a
  // connection, then name and password. Numbering starts at 1 for this session although the stored
  // entry already counts one attempt, so the connection is attempt 2.
  const DoorRunResult run = Run("c\r13ADA CALLER\nsecret\n");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(Contains(out, "Local Mode: Simulating Attempt 2")) << out;
  EXPECT_TRUE(Contains(out, "You are validated to level 20.")) << out;
  EXPECT_EQ(DoorFileLevel(), "20");
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << node.ReadFile("VTVR.VAL");
  EXPECT_TRUE(Contains(node.ReadFile("WORK\\HEYSYSOP.LOG"), "ADA CALLER was changed to"));
  EXPECT_EQ(node.ReadFile("VTVR.LST"), "");  // purged
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "  Attempt 1 - BUSY")) << log;
  EXPECT_TRUE(Contains(log, "  Attempt 2 - CONNECT LOCAL")) << log;
  EXPECT_TRUE(Contains(log, "  Validated to 20")) << log;
  EXPECT_FALSE(Contains(log, "secret")) << log;
}

TEST_F(CallBackE2eTest, RemoteCallerBusyTwiceThenConnectedAndValidated) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  node.WriteAll();
  StoreCallerEntry("READY", 0);
  // The answers are used up in order, one for each dial, so the third call is the one that
  // connects.
  modem.OnDial({"BUSY"});
  modem.OnDial({"BUSY"});
  modem.OnDial({"CONNECT 2400"});
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("Abort call-back", "\r");
  modem.AwaitCallBack();
  modem.Send("hello from the terminal\r");  // recorded in VTVR.RCT
  modem.Pause(4500);                          // after the settle time
  modem.Send("READY");
  // The log-on tests type this password as "secret", "Secret" and "SECRET", and each is accepted,
  // so the comparison must ignore case.
  CallerLogsOn(modem, "Secret\r");
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(modem.Missed().empty()) << out;
  EXPECT_EQ(modem.Dials(), (std::vector<std::string>{"ATDP234-5678", "ATDP234-5678", "ATDP234-5678"}));
  EXPECT_TRUE(Contains(out, "Waiting for \"READY\" string.")) << out;
  EXPECT_FALSE(Contains(out, "Timed out waiting for string")) << out;
  EXPECT_EQ(DoorFileLevel(), "20");
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.VAL"), "200-234-5678 at "));
  EXPECT_EQ(node.ReadFile("VTVR.LST"), "");
  // The whole file is compared, which shows that neither READY nor the name and password typed
  // later end up in the capture.
  EXPECT_EQ(node.ReadFile("VTVR.RCT"),
            "Incoming data from phone: 200-234-5678\r\nhello from the terminal\r\n");
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "  Attempt 3 - CONNECT 2400")) << log;
  EXPECT_TRUE(Contains(log, "  Reconnected at ")) << log;
}

TEST_F(CallBackE2eTest, EveryAttemptFailingIsRememberedForTheNextSession) {
  // With both limits at 2, the two failed calls end this session and also use up what the next one
  // may spend.
  node.config.CallBackAttempts = 2;
  node.config.MaxAttempts = 2;
  node.WriteAll();
  // No entry is stored beforehand, so the one read back below was made by the door itself.
  DoorRunResult run = Run("c\r12");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.OutText();
  EXPECT_EQ(Count(run.OutText(), "Local Mode: Simulating Attempt"), 2u) << run.OutText();
  EXPECT_TRUE(Contains(Log(), "  Attempts used up")) << Log();
  EXPECT_EQ(DoorFileLevel(), "10");
  const CallerListRecord saved = StoredEntry();
  EXPECT_EQ(saved.Name, "ADA CALLER #2");  // the name with the host's record
  EXPECT_EQ(saved.Attempts, 2);

  // The next session finds the attempts used up.
  run = Run("cqy");
  // Nothing is written anew between the runs, so the second one starts from the list the first
  // left behind. Its c is refused, and q and y then leave through the menu.
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(Contains(run.OutText(), "<No call-back attempts left.>")) << run.OutText();
  EXPECT_FALSE(Contains(run.OutText(), "Local Mode: Simulating Attempt")) << run.OutText();
}

TEST_F(CallBackE2eTest, RingBeforeTheDialAndTheLongDistanceLog) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  node.door.phone = "300-555-1212";
  node.config.LdValidation = true;
  node.config.LdHangUpBelowBaud = 0;
  node.config.CaptureIncoming = false;
  node.WriteAll();
  StoreCallerEntry("READY", 0);
  // A second caller rings right after the hang-up, before the first dial.
  modem.RingAfterCommand("ATH0", 300, 2);
  modem.OnDial({"CONNECT 2400"});
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("Abort call-back", "\r");
  modem.ExpectThenSend("Call-back in progress.", "");  // the caller who rang in
  modem.AwaitCallBack();
  modem.Send("READY");
  CallerLogsOn(modem, "SECRET\r");
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(modem.Missed().empty()) << out;
  // One dial is expected although the line was also answered once: the incoming call is logged as
  // attempt 0 and does not use up attempt 1.
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDP1-300-555-1212"});
  EXPECT_EQ(modem.Answers(), 1);
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "  Attempt 0 - Incoming Call")) << log;
  EXPECT_TRUE(Contains(log, "  Attempt 1 - CONNECT 2400")) << log;
  EXPECT_EQ(DoorFileLevel(), "20");
  // Opened when the call-back connected, closed when the validation ended.
  const std::string ld = node.ReadFile("VTVR.LD");
  // The phone number starts at offset 37, behind fields of 6 and 31 characters, and the 13
  // characters are its 12 plus a blank. If the file is shorter than 37 bytes, substr throws and
  // the test fails.
  EXPECT_EQ(ld.substr(6 + 31, 13), "300-555-1212 ") << ld;
  EXPECT_EQ(Count(ld, " - "), 1u) << ld;
  EXPECT_EQ(Count(ld, "\r\n"), 1u) << ld;
  // The parts add up to 71 bytes, line end included, so a second entry or a field of another width
  // is noticed.
  EXPECT_EQ(ld.size(), 6u + 31u + 12u + 11u + 9u + 2u) << ld;
}

TEST_F(CallBackE2eTest, ThreeWrongPasswordsRaiseNothing) {
  node.WriteAll();
  // The 3 connects on the first simulated call, and three guesses follow.
  const DoorRunResult run = Run("c\r3ADA CALLER\nguess1\nguess2\nguess3\n");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  // Only two invitations to try again: the third wrong password ends the log-on instead.
  EXPECT_EQ(Count(out, "Incorrect, please try again."), 2u) << out;
  EXPECT_TRUE(Contains(out, "The call-back did not succeed.")) << out;
  EXPECT_TRUE(Contains(node.ReadFile("VTVR.NVL"), "200-234-5678 at "));
  EXPECT_FALSE(node.Exists("VTVR.VAL"));
  EXPECT_EQ(DoorFileLevel(), "10");
  const std::string log = Log();
  // The line end directly after the words proves that nothing was put in for %1, so the guess
  // itself is not logged.
  EXPECT_EQ(Count(log, "  Wrong password\r\n"), 3u) << log;
  EXPECT_FALSE(Contains(log, "guess")) << log;
}

TEST_F(CallBackE2eTest, CarrierLostDuringTheLogOnEndsWithCode4) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  // With the capture on, text sent right after the connection is recorded, as in the busy-twice
  // test. Off, READY can follow at once without a pause.
  node.config.CaptureIncoming = false;
  node.WriteAll();
  StoreCallerEntry("READY", 0);
  modem.OnDial({"CONNECT 2400"});
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("Abort call-back", "\r");
  modem.AwaitCallBack();
  modem.Send("READY");  // waits in the port for the connection script
  modem.ExpectThenSend("Reconnecting...", "");
  modem.Pause(300);
  modem.Send("ADA CALLER\r");
  // The steps match CallerLogsOn() up to here, but no password is sent, so the carrier drops while
  // the door waits for it.
  modem.ExpectThenSend("Password: ", "");
  modem.DropCarrier(FakeModem::Drop::kNoCarrier);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 4) << run.OutText();
  EXPECT_TRUE(modem.Missed().empty());
  EXPECT_EQ(DoorFileLevel(), "10");
  EXPECT_FALSE(node.Exists("VTVR.VAL"));
  // A lost carrier counts neither as validated nor as failed, whereas three wrong passwords do
  // leave an entry in VTVR.NVL.
  EXPECT_FALSE(node.Exists("VTVR.NVL"));
}

TEST_F(CallBackE2eTest, LongDistanceRefusedWhileOffAndRaisedToTheMinimum) {
  node.door.phone = "300-555-1212";
  // 15 lies between the caller's level of 10 and the validated level of 20, so the result tells a
  // raise to the minimum apart from both no change and a full validation.
  node.config.MinLdSecurity = 15;
  node.WriteAll();
  const DoorRunResult run = Run("c");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(Contains(out, "No long-distance call-backs.")) << out;
  EXPECT_TRUE(Contains(out, "<Raised to the long-distance level.>")) << out;
  EXPECT_FALSE(Contains(out, "Local Mode: Simulating Attempt")) << out;
  EXPECT_EQ(DoorFileLevel(), "15");
  EXPECT_TRUE(Contains(Log(), "  Long distance off")) << Log();
}

TEST_F(CallBackE2eTest, PreValidatedCallerValidatedWithoutACall) {
  // Appended rather than assigned, so the local exchanges remain. The entry is the door file's
  // number, written with its area code.
  node.extraIni += "[PreValidated]\r\n200-234-5678\r\n";
  node.WriteAll();
  const DoorRunResult run = Run("c");
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_EQ(run.exitCode, 0) << out;
  EXPECT_TRUE(Contains(out, "Your number is pre-validated.")) << out;
  EXPECT_FALSE(Contains(out, "Local Mode: Simulating Attempt")) << out;
  EXPECT_EQ(DoorFileLevel(), "20");
  EXPECT_TRUE(node.Exists("VTVR.VAL"));
  EXPECT_FALSE(node.Exists("VTVR.LD"));
}

}  // namespace
}  // namespace vtvr::test
