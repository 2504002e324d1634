/*
 * Checks the modem link at three levels: the classification of single response lines, the waits,
 * carrier and hang-up on a fake port with a fake clock, and whole calls against a fake modem on a
 * pseudo-terminal. In the fake-clock tests input is fed before the wait or from a write hook, and
 * a wait on a silent line moves only the fake clock, so a minute's time-out costs almost no real
 * time. The pseudo-terminal tests run on the system clock, on a line where carrier follows the
 * result codes. Expected statuses other than 0 and the wait codes are 9940 plus the response id,
 * so 9941 is a CONNECT and 9943 a NO CARRIER.
 */
#include "callback/modem_link.h"

#include "platform/fakes.h"
#include "platform/system_clock.h"
#include "platform/termios_serial_port.h"
#include "support/fake_modem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// --- Response classification ---

struct ParseCase {
  const char* line;
  bool recognised;
  // Compared only when the line is recognised, as is the speed; in the other rows both are just
  // fillers.
  int id;
  std::int32_t speed;
  // 9940 plus the id, except that OK gives 0 and not 9940, which keeps it apart from an
  // unrecognised line. ERROR, id 4, gives 9944.
  std::uint16_t status;
};

TEST(ParseModemResponse, TextsAndNumericCodes) {
  const std::vector<ParseCase> cases = {
      {"OK", true, kResponseOk, 0, 0},
      {"  OK  ", true, kResponseOk, 0, 0},
      {"CONNECT", true, kResponseConnect, 300, 9941},
      {"CONNECT 2400", true, kResponseConnect, 2400, 9941},
      {"CONNECT 14400/ARQ", true, kResponseConnect, 14400, 9941},
      {"connect 115200/V42BIS", true, kResponseConnect, 115200, 9941},
      {"RING", true, kResponseRing, 0, 9942},
      {"NO CARRIER", true, kResponseNoCarrier, 0, 9943},
      {"ERROR", true, kResponseError, 0, 9944},
      {"NO DIALTONE", true, kResponseNoDial, 0, 9946},
      {"NO DIAL TONE", true, kResponseNoDial, 0, 9946},
      {"NO TONE", true, kResponseNoDial, 0, 9946},
      {"BUSY", true, kResponseBusy, 0, 9947},
      {"NO ANSWER", true, kResponseNoAnswer, 0, 9948},
      {"VOICE", true, kResponseVoice, 0, 9949},
      // Whole words only.
      {"RINGING", false, 0, 0, 9940},
      {"OKAY", false, 0, 0, 9940},
      {"XQ#7", false, 0, 0, 9940},
      {"", false, 0, 0, 9940},
      // Numeric result codes.
      {"0", true, kResponseOk, 0, 0},
      {"1", true, kResponseConnect, 300, 9941},
      {"2", true, kResponseRing, 0, 9942},
      {"3", true, kResponseNoCarrier, 0, 9943},
      {"5", true, kResponseConnect, 1200, 9941},
      {"6", true, kResponseNoDial, 0, 9946},
      {"7", true, kResponseBusy, 0, 9947},
      {"9", true, kResponseNumeric9, 0, 9940 + 99},
      {"10", true, kResponseConnect, 2400, 9941},
      {"11", false, 0, 0, 9940},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    const ModemResponse r = ParseModemResponse(c.line);
    EXPECT_EQ(r.recognised, c.recognised);
    if (c.recognised) {
      EXPECT_EQ(r.id, c.id);
      EXPECT_EQ(r.speed, c.speed);
    }
    EXPECT_EQ(StatusOfResponse(r), c.status);
  }
}

TEST(ParseModemResponse, SkippedLines) {
  for (const char* line : {"ATZ", "atdp5551234", "A/", "+++", "RINGING", "DIALING",
                           "CARRIER 14400", "PROTOCOL: LAP-M", "COMPRESSION: V.42BIS"}) {
    EXPECT_TRUE(IsSkippedModemLine(line)) << line;
  }
  // "RING" has to stay a response although "RINGING" is passed over. Plain text such as "VTVR" is
  // not passed over either, because a probe echoed by a terminal must come back through
  // ReadResponse.
  for (const char* line : {"OK", "CONNECT 2400", "RING", "VTVR", "NO CARRIER"}) {
    EXPECT_FALSE(IsSkippedModemLine(line)) << line;
  }
}

// --- Waits on a fake line ---

class ModemLinkTest : public ::testing::Test {
 protected:
  ModemLinkTest() { port.Open("COM1", 2400); }

  // Seconds since midnight on the fake clock. The date is left out, so differences hold only
  // within one day: from 23:59:50 to 00:00:10 it would give -86380, which is why the midnight test
  // looks at the date and time itself.
  double FakeSeconds() {
    const DateTime t = clock.Now();
    return ((t.hour * 60 + t.minute) * 60 + t.second) + t.hundredths / 100.0;
  }

  // The clock and the port are declared before the link because it keeps references to both;
  // members are built in this order and destroyed in reverse.
  FakeClock clock;
  FakeSerialPort port;
  ModemLink modem{port, clock};
};

TEST_F(ModemLinkTest, ReadResponsePassesOverEchoAndProgressLines) {
  port.Feed("ATDP5551234\r\r\nDIALING\r\n\r\nCARRIER 14400\r\n\r\nCONNECT 14400/ARQ\r\nHELLO");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(10)), 9941);
  EXPECT_EQ(modem.ModemStatus, 9941);
  EXPECT_EQ(modem.LastResponse(), "CONNECT 14400/ARQ");
  EXPECT_EQ(modem.ReportedSpeed(), 14400);
  // What follows the response stays for the next reader.
  std::uint8_t ch = 0;
  // One tick is enough because the byte already waits. Getting 'H' also shows that ReadResponse
  // took the LF after the CR; otherwise that LF would come first.
  ASSERT_EQ(modem.ReadByte(ch, 1), kModemOk);
  EXPECT_EQ(ch, 'H');
}

TEST_F(ModemLinkTest, ReadResponseTakesResponsesOneAtATime) {
  port.Feed("\r\nRING\r\n\r\nBUSY\r\n3\r");
  EXPECT_EQ(modem.ReadResponse(18), 9942);
  EXPECT_EQ(modem.ReadResponse(18), 9947);
  EXPECT_EQ(modem.LastResponse(), "BUSY");
  // The numeric code ends with a bare CR and no LF. The status is that of NO CARRIER, 9940 + 3,
  // while LastResponse keeps the digit as it came.
  EXPECT_EQ(modem.ReadResponse(18), 9943);
  EXPECT_EQ(modem.LastResponse(), "3");
  EXPECT_EQ(modem.ReadResponse(18), kModemTimeOut);
  EXPECT_EQ(modem.LastResponse(), "");
}

TEST_F(ModemLinkTest, LongWaitTimesOutOnTheClockWithoutRealTime) {
  const auto realStart = std::chrono::steady_clock::now();
  const double start = FakeSeconds();
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemTimeOut);
  const double waited = FakeSeconds() - start;
  // Waits count whole ticks: 1092 ticks are 1092 x 92 / 1675 = 59.98 seconds, so the lower bound
  // lies a little under 60. The upper one leaves room for the last polling slices.
  EXPECT_GE(waited, 59.9);
  EXPECT_LT(waited, 60.5);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
  EXPECT_EQ(modem.ModemStatus, kModemTimeOut);
}

TEST_F(ModemLinkTest, PortThatAdvancesTheClockItselfIsNotWaitedTwice) {
  port.AttachClock(&clock);
  const double start = FakeSeconds();
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(5)), kModemTimeOut);
  EXPECT_LT(FakeSeconds() - start, 5.5);
  // The elapsed time alone would not show a double wait, since the time-out is measured on the
  // same clock and would still end near 5 seconds. Zero sleep proves that the link added none of
  // its own to the port's wait.
  EXPECT_EQ(clock.TotalSlept(), 0);
}

TEST_F(ModemLinkTest, WaitAcrossMidnightEndsOnTime) {
  // Ten seconds before midnight with a 20 second wait: the tick count wraps halfway, and the wait
  // must still end at about 00:00:10 on the next day.
  clock.Set(DateTime{2000, 1, 1, 23, 59, 50, 0});
  EXPECT_EQ(modem.WaitForString("never", SecondsToTicks(20)), kModemTimeOut);
  const DateTime t = clock.Now();
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_GE(t.second, 9);
  EXPECT_LE(t.second, 11);
}

TEST_F(ModemLinkTest, TimeOutKeepsThePartOfALineThatCame) {
  port.Feed("VTV");
  EXPECT_EQ(modem.ReadResponse(91), kModemTimeOut);
  EXPECT_EQ(modem.LastResponse(), "VTV");
}

TEST_F(ModemLinkTest, AbortTestEndsTheWait) {
  int polls = 0;
  // Once the count reaches 5 the test stays true, so the later waits on an empty line stop as
  // well. Five slices of 20 ms are about 0.1 seconds, far below the bound of 1 second.
  modem.SetAbortTest([&] { return ++polls >= 5; });
  const double start = FakeSeconds();
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemAborted);
  EXPECT_EQ(polls, 5);
  EXPECT_LT(FakeSeconds() - start, 1.0);
  std::uint8_t ch = 0;
  EXPECT_EQ(modem.ReadByte(ch, SecondsToTicks(60)), kModemAborted);
  EXPECT_EQ(modem.WaitForString("x", SecondsToTicks(60)), kModemAborted);
  // Data that waits is taken before the test is asked.
  port.Feed("\r\nOK\r\n");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemOk);
  modem.SetAbortTest({});
  EXPECT_EQ(modem.ReadResponse(1), kModemTimeOut);
}

TEST_F(ModemLinkTest, ReadPortLineKeepsTheTerminator) {
  port.Feed("HELLO\r\nABCDEFGHIJ");
  std::string text;
  EXPECT_EQ(modem.ReadPortLine(text, 80, 18), kModemOk);
  EXPECT_EQ(text, "HELLO\r");
  // Unlike ReadResponse, ReadPortLine does not swallow the LF of a CR LF pair; it comes back as a
  // line of its own.
  EXPECT_EQ(modem.ReadPortLine(text, 80, 18), kModemOk);
  EXPECT_EQ(text, "\n");
  // Reaching the maximum of 4 characters counts as success without a terminator, and the rest
  // stays for the next read.
  EXPECT_EQ(modem.ReadPortLine(text, 4, 18), kModemOk);
  EXPECT_EQ(text, "ABCD");
  EXPECT_EQ(modem.ReadPortLine(text, 80, 18), kModemTimeOut);
  EXPECT_EQ(text, "EFGHIJ");
  EXPECT_EQ(modem.ModemStatus, kModemTimeOut);
}

TEST_F(ModemLinkTest, WaitForString) {
  // The match overlaps a failed one: after "aa" the third 'a' is not the wanted 'b', yet the last
  // two still begin "aab". A search that started over from nothing there would miss it.
  port.Feed("xxaaabyy");
  EXPECT_EQ(modem.WaitForString("aab", SecondsToTicks(20)), kModemOk);
  std::uint8_t ch = 0;
  ASSERT_TRUE(modem.CharReady());
  ASSERT_TRUE(modem.TryReadByte(ch));
  EXPECT_EQ(ch, 'y');

  port.Feed("RIPSCRI");
  const double start = FakeSeconds();
  // All but the last letter arrives, and a partial match does not prolong the wait: 364 ticks are
  // 364 x 92 / 1675 = 19.99 seconds.
  EXPECT_EQ(modem.WaitForString("RIPSCRIP", 364), kModemTimeOut);
  EXPECT_NEAR(FakeSeconds() - start, 20.0, 0.2);
  EXPECT_EQ(modem.WaitForString("", 364), kModemOk);
}

TEST_F(ModemLinkTest, DiscardInputAndResetForDial) {
  port.Feed("\r\nRING\r\n");
  // CharReady may already have moved the bytes into the link's read-ahead buffer, so DiscardInput
  // has to empty that as well as the port.
  ASSERT_TRUE(modem.CharReady());
  modem.DiscardInput();
  EXPECT_FALSE(modem.CharReady());
  port.Feed("more");
  modem.ResetForDial();
  EXPECT_EQ(modem.LastResponse(), "");
  EXPECT_FALSE(modem.CharReady());
  // A single entry: DTR is raised for the dial without being dropped first, and DiscardInput
  // leaves it alone.
  EXPECT_EQ(port.dtrHistory, std::vector<bool>{true});
}

TEST_F(ModemLinkTest, WritesAndSpeed) {
  EXPECT_EQ(modem.Write("ATZ\r"), 0);
  EXPECT_EQ(modem.PutChar('X', 18), kModemOk);
  EXPECT_EQ(port.TakeOutput(), "ATZ\rX");
  port.writeError = 5;
  EXPECT_EQ(modem.PutChar('Y', 18), kModemTimeOut);
  EXPECT_EQ(modem.SetSpeed(9600), 0);
  EXPECT_EQ(modem.Speed(), 9600);
  EXPECT_EQ(port.speedHistory.back(), 9600);
}

TEST_F(ModemLinkTest, SendCommandAndAnswer) {
  // The hook compares whole writes, so a command and its CR must go out in one call. It feeds the
  // answer during the write, before the link starts to read.
  port.onWrite = [](FakeSerialPort& p, std::string_view bytes) {
    if (bytes == "ATA\r") p.Feed("ATA\r\r\nCONNECT 9600\r\n");
    if (bytes == "ATZ\r") p.Feed("\r\nOK\r\n");
  };
  EXPECT_EQ(modem.SendCommand("ATZ"), kModemOk);
  EXPECT_TRUE(modem.Answer());
  EXPECT_EQ(modem.LastResponse(), "CONNECT 9600");
  EXPECT_EQ(modem.ReportedSpeed(), 9600);
}

// --- Carrier ---

TEST_F(ModemLinkTest, CarrierFollowsDcdWithModemLines) {
  port.hasModemLines = true;
  port.carrier = false;
  // Neither this assumption nor the NO CARRIER line below may count, because a port with modem
  // lines is judged by DCD alone.
  modem.SetCarrierAssumed(true);
  EXPECT_FALSE(modem.CarrierPresent());
  port.carrier = true;
  port.Feed("\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem.ReadResponse(18), 9943);
  EXPECT_TRUE(modem.CarrierPresent());
}

TEST_F(ModemLinkTest, CarrierFollowsResultCodesWithoutModemLines) {
  port.hasModemLines = false;
  port.carrier = false;  // not looked at
  EXPECT_TRUE(modem.CarrierPresent());
  // A caller typing a digit or lower-case text at a prompt is no result.
  port.Feed("3\rno carrier\r");
  std::string line;
  // Reading both lines passes every typed byte through the watch for result lines, which must
  // leave the carrier up.
  modem.ReadPortLine(line, 80, 18);
  modem.ReadPortLine(line, 80, 18);
  EXPECT_TRUE(modem.CarrierPresent());
  // The modem's NO CARRIER counts even when only a key read sees it.
  port.Feed("\r\nNO CARRIER\r\n");
  EXPECT_TRUE(modem.CharReady());
  EXPECT_FALSE(modem.CarrierPresent());
  // Removes the NO CARRIER line that CharReady only looked at; otherwise the next ReadResponse
  // would return 9943 instead of the CONNECT.
  modem.DiscardInput();
  port.Feed("\r\nCONNECT 2400\r\n");
  EXPECT_EQ(modem.ReadResponse(18), 9941);
  EXPECT_TRUE(modem.CarrierPresent());
  // A closed line outweighs the CONNECT that has just raised the carrier.
  port.peerClosed = true;
  EXPECT_FALSE(modem.CarrierPresent());
}

// --- Hang-up ---

struct HangUpCase {
  const char* name;
  bool modemLines;
  // The DCD state the port shows during the whole hang-up. With option 1 it decides whether the
  // escape and ATH0 follow the DTR drop.
  bool carrierAfterDtr;
  std::uint8_t option;
  // Expected DTR changes in order: false then true is a drop and a raise, empty means DTR was not
  // touched.
  std::vector<bool> dtr;
  bool command;
};

TEST_F(ModemLinkTest, HangUpOptions) {
  const std::vector<HangUpCase> cases = {
      {"dtr only", true, true, 0, {false, true}, false},
      {"dtr, carrier stays", true, true, 1, {false, true}, true},
      {"dtr, carrier gone", true, false, 1, {false, true}, false},
      {"unknown option acts as 1", true, true, 7, {false, true}, true},
      {"command only", true, true, 2, {}, true},
      {"no modem lines, option 0", false, true, 0, {}, true},
      {"no modem lines, option 1", false, true, 1, {}, true},
  };
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock, port and link for each row keep DTR history, output and slept time from
    // adding up across rows.
    FakeClock clk;
    FakeSerialPort p;
    p.Open("COM1", 2400);
    p.hasModemLines = c.modemLines;
    p.carrier = c.carrierAfterDtr;
    ModemLink m(p, clk);
    m.HangUp(c.option, 3);
    EXPECT_EQ(p.dtrHistory, c.dtr);
    EXPECT_EQ(p.output, c.command ? "+++ATH0\r" : "");
    if (!c.dtr.empty()) {
      EXPECT_GE(clk.TotalSlept(), 3.0);
    }
    // With modem lines the fake port's DCD keeps the value set above, so the carrier after the
    // call can be checked only without them.
    if (!c.modemLines) {
      EXPECT_FALSE(m.CarrierPresent());
    }
  }
}

TEST_F(ModemLinkTest, HangUpKeepsGuardTimesAndWaitsForTheModem) {
  port.hasModemLines = false;
  std::vector<std::pair<std::string, double>> writes;
  port.onWrite = [&](FakeSerialPort& p, std::string_view bytes) {
    writes.emplace_back(std::string(bytes), FakeSeconds());
    if (bytes == "+++") p.Feed("\r\nOK\r\n");
    if (bytes == "ATH0\r") p.Feed("ATH0\r\r\nOK\r\n");
  };
  modem.SetAbortTest([] { return true; });  // the carrier test would fire now
  // Leaves a known response and status, RING and 9942, which the hang-up must put back although it
  // reads two OK answers itself.
  port.Feed("\r\nRING\r\n");
  ASSERT_EQ(modem.ReadResponse(18), 9942);
  port.Feed("caller typing");
  const std::string before = modem.LastResponse();
  const std::uint16_t status = modem.ModemStatus;
  const double start = FakeSeconds();
  modem.HangUp(1, 3);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].first, "+++");
  EXPECT_GE(writes[0].second - start, 1.0);
  EXPECT_EQ(writes[1].first, "ATH0\r");
  EXPECT_GE(writes[1].second - writes[0].second, 1.0);
  // The modem answered at once, so nothing waited out its time.
  EXPECT_LT(FakeSeconds() - start, 2.5);
  EXPECT_FALSE(modem.CharReady());
  EXPECT_FALSE(modem.CarrierPresent());
  EXPECT_EQ(modem.LastResponse(), before);
  EXPECT_EQ(modem.ModemStatus, status);
}

TEST_F(ModemLinkTest, HangUpOnAClosedLineSendsNothing) {
  port.hasModemLines = false;
  port.peerClosed = true;
  modem.HangUp(1, 3);
  EXPECT_EQ(port.output, "");
  EXPECT_FALSE(modem.CarrierPresent());
}

// --- Against the fake modem on a pseudo-terminal (real time) ---

class PtyModemTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros leave the function without a value. The second check
  // makes sure that carrier will follow the result codes.
  void Open(test::FakeModem& fake) {
    ASSERT_EQ(port.Open(fake.SlavePath(), 2400), 0);
    ASSERT_FALSE(port.HasModemLines());
  }

  SystemClock clock;
  TermiosSerialPort port;
  ModemLink modem{port, clock};
};

TEST_F(PtyModemTest, CommandsAndDialResults) {
  test::FakeModem fake;
  fake.OnDial({"BUSY"});
  fake.OnDial({"", "CONNECT 14400/ARQ"});
  Open(fake);
  // A new link assumes the carrier is up. Starting from down lets the test see that BUSY leaves it
  // down and CONNECT raises it.
  modem.SetCarrierAssumed(false);
  // The fake echoes commands, as a modem does at start.
  EXPECT_EQ(modem.SendCommand("AT"), kModemOk);
  EXPECT_EQ(modem.SendCommand("ATJ9"), 9944);
  EXPECT_EQ(modem.SendCommand("ATE0"), kModemOk);

  modem.ResetForDial();
  modem.Write("ATDP5551234\r");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(5)), 9947);
  EXPECT_FALSE(modem.CarrierPresent());
  modem.ResetForDial();
  modem.Write("ATDP5551234\r");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(5)), 9941);
  EXPECT_EQ(modem.ReportedSpeed(), 14400);
  EXPECT_TRUE(modem.CarrierPresent());
  EXPECT_TRUE(fake.Online());
  EXPECT_EQ(fake.Dials(), (std::vector<std::string>{"ATDP5551234", "ATDP5551234"}));

  // Online: the caller's side of the call.
  fake.ExpectThenSend("name: ", "JOHN DOE\r");
  modem.Write("Your name: ");
  std::string line;
  EXPECT_EQ(modem.ReadPortLine(line, 80, SecondsToTicks(5)), kModemOk);
  EXPECT_EQ(line, "JOHN DOE\r");
  EXPECT_TRUE(fake.Missed().empty());
}

TEST_F(PtyModemTest, HangUpEscapesAndHangsUp) {
  test::FakeModem fake(true);
  Open(fake);
  modem.HangUp(ModemLink::kHangUpDtrThenCommand, 3);
  EXPECT_EQ(fake.Escapes(), 1);
  EXPECT_EQ(fake.HangUps(), 1);
  EXPECT_FALSE(fake.CallUp());
  EXPECT_FALSE(modem.CarrierPresent());
  const std::vector<std::string> t = fake.Transcript();
  // Stops the test before the index below, where the unsigned size minus 2 would wrap on a shorter
  // list.
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[t.size() - 2], "+++");
  EXPECT_EQ(t.back(), "ATH0");
}

TEST_F(PtyModemTest, CarrierLoss) {
  for (auto how : {test::FakeModem::Drop::kNoCarrier, test::FakeModem::Drop::kCloseLine}) {
    SCOPED_TRACE(how == test::FakeModem::Drop::kNoCarrier ? "NO CARRIER" : "line closed");
    test::FakeModem fake(true);
    TermiosSerialPort p;
    ASSERT_EQ(p.Open(fake.SlavePath(), 2400), 0);
    ModemLink m(p, clock);
    // The abort test is the carrier itself, so losing it ends the wait with 2926 long before the
    // 10 second time-out.
    m.SetAbortTest([&] { return !m.CarrierPresent(); });
    fake.DropCarrierAfter(100, how);
    std::uint8_t ch = 0;
    const auto start = std::chrono::steady_clock::now();
    // The characters of NO CARRIER are read here as ordinary data with status 0; the loop ends at
    // the next wait, once the finished line has taken the carrier down.
    while (m.ReadByte(ch, SecondsToTicks(10)) == kModemOk) {
    }
    EXPECT_EQ(m.ModemStatus, kModemAborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(m.CarrierPresent());
  }
}

TEST_F(PtyModemTest, EchoingTerminalReturnsTheProbe) {
  test::FakeModem fake(true);
  fake.SetOnlineEcho(true);
  Open(fake);
  modem.Write("VTVR\r\n");
  // The echoed text is neither a passed-over line nor a known response, so it ends the wait with
  // plain 9940 and stays readable in LastResponse. The limit of 91 ticks is about 5 seconds.
  EXPECT_EQ(modem.ReadResponse(91), kModemUnrecognised);
  EXPECT_EQ(modem.LastResponse(), "VTVR");
}

}  // namespace
}  // namespace vtvr
