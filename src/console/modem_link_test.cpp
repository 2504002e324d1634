#include "console/modem_link.h"

#include "platform/system_clock.h"
#include "platform/termios_serial_port.h"
#include "support/fake_modem.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vtvr {
namespace {

// --- Response classification ---

struct ParseCase {
  const char* line;
  bool recognised;
  int id;
  std::int32_t speed;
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
      {"DELAYED", true, kResponseDelayed, 0, 9950},
      {"BLACKLISTED", true, kResponseBlacklisted, 0, 9951},
      {"CONNECT 2400/ARQ", true, kResponseConnect, 2400, 9941},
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
  for (const char* line : {"OK", "CONNECT 2400", "RING", "VTVR", "NO CARRIER"}) {
    EXPECT_FALSE(IsSkippedModemLine(line)) << line;
  }
}

TEST(SplitModemCommands, CommandsOfAnInitString) {
  EXPECT_EQ(SplitModemCommands("ATZ\r\nAT&C1&D2"), (std::vector<std::string>{"ATZ", "AT&C1&D2"}));
  EXPECT_EQ(SplitModemCommands("ATZ^MATX4 ^m AT&C1\r"), (std::vector<std::string>{"ATZ", "ATX4", "AT&C1"}));
  EXPECT_EQ(SplitModemCommands(" ATE0V1 "), std::vector<std::string>{"ATE0V1"});
  EXPECT_TRUE(SplitModemCommands("\r\n^M  ").empty());
}

// --- Waits on a fake line ---

class ModemLinkTest : public ::testing::Test {
 protected:
  ModemLinkTest() { port.Open("COM1", 2400); }

  double FakeSeconds() {
    const DateTime t = clock.Now();
    return ((t.hour * 60 + t.minute) * 60 + t.second) + t.hundredths / 100.0;
  }

  FakeClock clock;
  FakeSerialPort port;
  ModemLink modem{port, clock};
};

TEST_F(ModemLinkTest, ReadResponsePassesOverEchoAndProgressLines) {
  modem.SetCarrierAssumed(false);  // the modem in command mode
  port.Feed("ATDP5551234\r\r\nDIALING\r\n\r\nCARRIER 14400\r\n\r\nCONNECT 14400/ARQ\r\nHELLO");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(10)), 9941);
  EXPECT_EQ(modem.ModemStatus, 9941);
  EXPECT_EQ(modem.LastResponse(), "CONNECT 14400/ARQ");
  EXPECT_EQ(modem.ReportedSpeed(), 14400);
  // What follows the response stays for the next reader.
  std::uint8_t ch = 0;
  ASSERT_EQ(modem.ReadByte(ch, 1), kModemOk);
  EXPECT_EQ(ch, 'H');
}

TEST_F(ModemLinkTest, ReadResponseTakesResponsesOneAtATime) {
  port.Feed("\r\nRING\r\n\r\nBUSY\r\n3\r");
  EXPECT_EQ(modem.ReadResponse(18), 9942);
  EXPECT_EQ(modem.ReadResponse(18), 9947);
  EXPECT_EQ(modem.LastResponse(), "BUSY");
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
  EXPECT_GE(waited, 59.9);
  EXPECT_LT(waited, 60.5);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
  EXPECT_EQ(modem.ModemStatus, kModemTimeOut);
}

// A wait blocks until input or its deadline; with an abort test it asks the
// test once a second, not in short slices.
TEST_F(ModemLinkTest, WaitsBlockUntilInputOrTheDeadlineInsteadOfPolling) {
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemTimeOut);
  EXPECT_LE(clock.SleepCalls(), 2);
  int asked = 0;
  modem.SetAbortTest([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemTimeOut);
  EXPECT_GE(asked, 59);
  EXPECT_LE(asked, 62);
  // Its wake source wakes it at once.
  FakeKeyboard keys;
  keys.SetEndless(true);
  modem.SetAbortTest([&] { return keys.Poll().kind == KeyEvent::Kind::kKey; }, &keys);
  keys.PushKey(27);
  const double start = FakeSeconds();
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemAborted);
  EXPECT_LT(FakeSeconds() - start, 0.05);
}

TEST_F(ModemLinkTest, WaitAcrossMidnightEndsOnTime) {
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
  modem.SetAbortTest([&] { return ++polls >= 5; });
  const double start = FakeSeconds();
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(60)), kModemAborted);
  EXPECT_EQ(polls, 5);
  EXPECT_NEAR(FakeSeconds() - start, 4.0, 0.1);  // asked once a second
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
  EXPECT_EQ(modem.ReadPortLine(text, 80, 18), kModemOk);
  EXPECT_EQ(text, "\n");
  EXPECT_EQ(modem.ReadPortLine(text, 4, 18), kModemOk);
  EXPECT_EQ(text, "ABCD");
  EXPECT_EQ(modem.ReadPortLine(text, 80, 18), kModemTimeOut);
  EXPECT_EQ(text, "EFGHIJ");
  EXPECT_EQ(modem.ModemStatus, kModemTimeOut);
}

TEST_F(ModemLinkTest, WaitForString) {
  port.Feed("xxaaabyy");
  EXPECT_EQ(modem.WaitForString("aab", SecondsToTicks(20)), kModemOk);
  std::uint8_t ch = 0;
  ASSERT_TRUE(modem.CharReady());
  ASSERT_TRUE(modem.TryReadByte(ch));
  EXPECT_EQ(ch, 'y');

  port.Feed("RIPSCRI");
  const double start = FakeSeconds();
  EXPECT_EQ(modem.WaitForString("RIPSCRIP", 364), kModemTimeOut);
  EXPECT_NEAR(FakeSeconds() - start, 20.0, 0.2);
  EXPECT_EQ(modem.WaitForString("", 364), kModemOk);
}

TEST_F(ModemLinkTest, DiscardInputAndResetForDial) {
  port.Feed("\r\nRING\r\n");
  ASSERT_TRUE(modem.CharReady());
  modem.DiscardInput();
  EXPECT_FALSE(modem.CharReady());
  // ResetForDial takes up what is pending: a RING there counts.
  modem.SetCarrierAssumed(false);
  port.Feed("\r\nRING\r\nnoi");
  EXPECT_EQ(modem.ResetForDial(), (std::vector<std::string>{"RING", "noi"}));
  EXPECT_TRUE(modem.RingSeen());
  EXPECT_EQ(modem.LastResponse(), "");
  EXPECT_FALSE(modem.CharReady());
  EXPECT_EQ(port.dtrHistory, std::vector<bool>{true});
  modem.ResetForDial();
  EXPECT_FALSE(modem.RingSeen());
}

// A result that is still arriving when the door takes up what is pending
// (before a command, before the dial) is waited for, not cut in two
// unrecognised pieces: the RING counts. A piece that stops arriving is
// taken as it is, after a short quiet time.
TEST_F(ModemLinkTest, TakeUpPendingWaitsForALineStillArriving) {
  struct SplitPort : FakeSerialPort {
    FakeClock* clk = nullptr;
    std::int64_t dueMs = 0;
    std::string later;
    void Release() {
      if (!later.empty() && clk->Milliseconds() >= dueMs) Feed(std::exchange(later, std::string()));
    }
    bool HasInput() override {
      Release();
      return FakeSerialPort::HasInput();
    }
    int Read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
      Release();
      return FakeSerialPort::Read(buf, n, got);
    }
  } split;
  split.clk = &clock;
  split.Open("COM1", 2400);
  ModemLink m(split, clock, 2400);
  m.SetCarrierAssumed(false);
  split.Feed("\r\nRI");
  split.later = "NG\r\n";
  split.dueMs = clock.Milliseconds() + 25;
  EXPECT_EQ(m.TakeUpPending(), std::vector<std::string>{"RING"});
  EXPECT_TRUE(m.RingSeen());

  split.Feed("\r\nNO CARR");
  const double start = FakeSeconds();
  EXPECT_EQ(m.TakeUpPending(), std::vector<std::string>{"NO CARR"});
  EXPECT_LE(FakeSeconds() - start, ModemLink::kPartialLineQuietSeconds + 0.02);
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
  modem.SetCarrierAssumed(false);
  port.onWrite = [](FakeSerialPort& p, std::string_view bytes) {
    if (bytes == "ATA\r") p.Feed("ATA\r\r\nRING\r\n\r\nCONNECT 9600\r\n");
    if (bytes == "ATZ\r") p.Feed("\r\nOK\r\n");
    if (bytes == "ATJ9\r") p.Feed("\r\nERROR\r\n");
  };
  EXPECT_EQ(modem.SendCommand("ATZ"), kModemOk);
  // A stale OK pending is taken up before the command, not read as its answer.
  port.Feed("\r\nOK\r\n");
  EXPECT_EQ(modem.SendCommand("ATJ9"), 9944);
  EXPECT_TRUE(modem.Answer());
  EXPECT_EQ(modem.LastResponse(), "CONNECT 9600");
  EXPECT_EQ(modem.ReportedSpeed(), 9600);
  EXPECT_TRUE(modem.CarrierPresent());
}

TEST_F(ModemLinkTest, FinalResultPassesOverRingAndOtherLines) {
  modem.SetCarrierAssumed(false);
  port.Feed("ATI3\r\r\nV.34 external\r\n\r\nRING\r\n\r\nOK\r\n");
  EXPECT_EQ(modem.ReadFinalResult(SecondsToTicks(5)), kModemOk);
  EXPECT_EQ(modem.LastResponse(), "OK");
  EXPECT_TRUE(modem.RingSeen());
  // Responses with no echo, LF only, and numeric.
  port.Feed("\nNO CARRIER\n4\r");
  EXPECT_EQ(modem.ReadFinalResult(18), 9943);
  EXPECT_EQ(modem.ReadFinalResult(18), 9944);
  EXPECT_EQ(modem.ReadFinalResult(18), kModemTimeOut);
}

// The dialer's pause with the switch set takes up what the modem says, so
// the step after it sees a RING; without the switch nothing is read.
TEST_F(ModemLinkTest, PauseTakesUpResponsesOnlyWhenAsked) {
  modem.SetCarrierAssumed(false);
  port.Feed("\r\nRING\r\n");
  modem.Pause(6.0, false);
  EXPECT_EQ(modem.ModemStatus, kModemOk);
  EXPECT_TRUE(modem.CharReady());
  const double start = FakeSeconds();
  modem.Pause(6.0, true);
  EXPECT_NEAR(FakeSeconds() - start, 6.0, 0.05);
  EXPECT_EQ(modem.ModemStatus, 9942);
  EXPECT_EQ(modem.LastResponse(), "RING");
  EXPECT_TRUE(modem.RingSeen());
  EXPECT_FALSE(modem.CharReady());
  // Half a line stays for the reader after the pause.
  port.Feed("\r\nOK\r\nCONN");
  modem.Pause(1.0, true);
  EXPECT_EQ(modem.ModemStatus, kModemOk);
  EXPECT_TRUE(modem.CharReady());
}

// --- Carrier ---

TEST_F(ModemLinkTest, CarrierFollowsDcdWithModemLines) {
  port.hasModemLines = true;
  port.carrier = false;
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
  modem.ReadPortLine(line, 80, 18);
  modem.ReadPortLine(line, 80, 18);
  EXPECT_TRUE(modem.CarrierPresent());
  // The modem's NO CARRIER counts even when only a key read sees it.
  port.Feed("\r\nNO CARRIER\r\n");
  EXPECT_TRUE(modem.CharReady());
  EXPECT_FALSE(modem.CarrierPresent());
  modem.DiscardInput();
  port.Feed("\r\nCONNECT 2400\r\n");
  EXPECT_EQ(modem.ReadResponse(18), 9941);
  EXPECT_TRUE(modem.CarrierPresent());
  port.peerClosed = true;
  EXPECT_FALSE(modem.CarrierPresent());
}

// --- Hang-up ---

// What a modem on a fake line does in a hang-up.
struct HangUpModem {
  bool dropsOnDtr = true;     // &D2: a DTR drop ends the call
  bool answersEscape = true;  // OK to "+++"
  bool obeysAth = true;       // ATH0 ends the call, with OK
  // What ATH0 is answered with. Many modems say NO CARRIER as the call
  // ends (the Hayes result of a carrier lost, which ATH0 causes).
  const char* athAnswer = "OK";
  bool athDropsCarrier = true;  // false: OK, but DCD stays up (a stuck line)
};

void Attach(FakeSerialPort& p, HangUpModem m) {
  p.onDtr = [m](FakeSerialPort& port, bool on) {
    if (!on && m.dropsOnDtr) port.carrier = false;
  };
  p.onWrite = [m](FakeSerialPort& port, std::string_view bytes) {
    if (bytes == "+++" && m.answersEscape) port.Feed("\r\nOK\r\n");
    if (bytes == "ATH0\r" && m.obeysAth) {
      if (m.athDropsCarrier) port.carrier = false;
      port.Feed(std::string("ATH0\r\r\n") + m.athAnswer + "\r\n");
    }
  };
}

struct HangUpCase {
  const char* name;
  bool modemLines;
  bool carrier;  // DCD before the hang-up
  std::uint8_t option;
  HangUpModem modem;
  std::vector<bool> dtr;
  std::string sent;
  bool confirmed;
};

TEST_F(ModemLinkTest, HangUpOptionsAndTheirProof) {
  const HangUpModem obeys;
  const HangUpModem ignoresDtr{false, true, true};
  const HangUpModem noEscape{false, false, true};
  const HangUpModem noAth{false, true, false};
  const HangUpModem saysNoCarrier{false, true, true, "NO CARRIER"};
  const HangUpModem keepsDcd{false, true, true, "OK", false};
  const std::vector<HangUpCase> cases = {
      {"carrier down already", true, false, 1, obeys, {}, "", true},
      {"DTR drop ends the call", true, true, 1, obeys, {false, true}, "", true},
      {"DTR ignored, then the command", true, true, 1, ignoresDtr, {false, true}, "+++ATH0\r", true},
      {"DTR only, the carrier stays", true, true, 0, ignoresDtr, {false, true}, "", false},
      {"unknown option acts as 1", true, true, 7, ignoresDtr, {false, true}, "+++ATH0\r", true},
      {"command only", true, true, 2, obeys, {}, "+++ATH0\r", true},
      {"command only, ATH0 unanswered", true, true, 2, noAth, {}, "+++ATH0\r", false},
      {"no modem lines, option 0", false, true, 0, obeys, {}, "+++ATH0\r", true},
      {"no modem lines, no OK to the escape nor to AT: tried twice", false, true, 1, noEscape, {},
       "+++AT\r+++AT\r", false},
      {"no modem lines, ATH0 unanswered", false, true, 1, noAth, {}, "+++ATH0\r", false},
      {"ATH0 answered NO CARRIER", true, true, 2, saysNoCarrier, {}, "+++ATH0\r", true},
      {"no modem lines, ATH0 answered NO CARRIER", false, true, 1, saysNoCarrier, {}, "+++ATH0\r", true},
      {"ATH0 answered OK, DCD stays up", true, true, 2, keepsDcd, {}, "+++ATH0\r", false},
  };
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clk;
    FakeSerialPort p;
    p.Open("COM1", 2400);
    p.hasModemLines = c.modemLines;
    p.carrier = c.carrier;
    Attach(p, c.modem);
    ModemLink m(p, clk, 2400);
    m.SetCarrierAssumed(true);
    EXPECT_FALSE(m.LineFree() && c.carrier);
    const bool done = m.HangUp(c.option, 3);
    EXPECT_EQ(done, c.confirmed);
    EXPECT_EQ(m.HangUpProblem().empty(), c.confirmed) << m.HangUpProblem();
    if (c.modem.obeysAth && !c.modem.athDropsCarrier) {
      EXPECT_EQ(m.HangUpProblem(), "the carrier (DCD) stayed up");
    }
    EXPECT_EQ(m.LineFree(), c.confirmed);
    EXPECT_EQ(p.dtrHistory, c.dtr);
    EXPECT_EQ(p.output, c.sent);
    if (!c.dtr.empty()) {
      EXPECT_GE(clk.TotalSlept(), 3.0);
    }
    if (!c.modemLines) {
      EXPECT_FALSE(m.CarrierPresent());
    }
  }
}

// The silence before "+++" counts from when the last byte has left the line
// at its speed; after "+++" nothing is read or sent for the guard time (an
// OK before it is the caller's, and ATH0 then would cancel the escape);
// ATH0 waits for its answer, and the hang-up leaves the status of the wait
// before it.
TEST_F(ModemLinkTest, HangUpKeepsTheGuardTimeFromTheLastByteOnTheLine) {
  port.hasModemLines = false;
  ModemLink m(port, clock, 2400);
  m.SetGuardTime(1.5);
  std::vector<std::pair<std::string, double>> writes;
  port.onWrite = [&](FakeSerialPort& p, std::string_view bytes) {
    writes.emplace_back(std::string(bytes), FakeSeconds());
    if (bytes == "+++") p.Feed("\r\nOK\r\n");
    if (bytes == "ATH0\r") p.Feed("ATH0\r\r\nOK\r\n");
  };
  m.SetAbortTest([] { return true; });  // the carrier test would fire now
  port.Feed("\r\nRING\r\n");
  ASSERT_EQ(m.ReadResponse(18), 9942);
  const std::uint16_t status = m.ModemStatus;
  const std::string before = m.LastResponse();
  const double start = FakeSeconds();
  m.Write(std::string(240, 'x'));  // a second on the line at 2400 bps
  port.Feed("caller typing");
  EXPECT_TRUE(m.HangUp(1, 3));
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].first, "+++");
  EXPECT_GE(writes[1].second - start, 1.0 + 1.5);
  EXPECT_LT(writes[1].second - start, 1.0 + 1.5 + 0.1);
  EXPECT_EQ(writes[2].first, "ATH0\r");
  EXPECT_GE(writes[2].second - writes[1].second, 1.5);  // the OK came at once
  EXPECT_LT(writes[2].second - writes[1].second, 1.5 + 0.1);
  EXPECT_GE(port.drains, 1);
  EXPECT_FALSE(m.CharReady());
  EXPECT_FALSE(m.CarrierPresent());
  EXPECT_TRUE(m.LineFree());
  EXPECT_EQ(m.ModemStatus, status);
  EXPECT_EQ(m.LastResponse(), before);
}

// A port whose drain gives up (the far end holds CTS low; the port drops
// what was queued): the guard counts from then, not from when the bytes
// would have left at the line's speed, and the hang-up goes on.
TEST_F(ModemLinkTest, HangUpGoesOnAfterADrainThatGaveUp) {
  struct HeldPort : FakeSerialPort {
    FakeClock* clk = nullptr;
    int Drain() override {
      ++drains;
      clk->Sleep(5.0);
      return ETIMEDOUT;
    }
  } held;
  held.clk = &clock;
  held.Open("COM1", 2400);
  held.hasModemLines = false;
  std::vector<std::pair<std::string, double>> writes;
  held.onWrite = [&](FakeSerialPort& p, std::string_view bytes) {
    writes.emplace_back(std::string(bytes), FakeSeconds());
    if (bytes == "+++") p.Feed("\r\nOK\r\n");
    if (bytes == "ATH0\r") p.Feed("\r\nOK\r\n");
  };
  ModemLink m(held, clock, 2400);
  const double start = FakeSeconds();
  m.Write(std::string(24000, 'x'));  // 100 seconds at 2400 bps
  EXPECT_TRUE(m.HangUp(1, 3));
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].first, "+++");
  EXPECT_NEAR(writes[1].second - start, 5.0 + ModemLink::kDefaultGuardSeconds, 0.1);
  EXPECT_EQ(writes[2].first, "ATH0\r");
  EXPECT_LT(FakeSeconds() - start, 20.0);
}

// After a result by which the modem said the call is down nothing is sent.
// While online, result texts on the line prove nothing.
TEST_F(ModemLinkTest, HangUpSendsOnlyWhatTheModemStillNeeds) {
  port.hasModemLines = false;
  port.onWrite = [](FakeSerialPort& p, std::string_view bytes) {
    if (bytes == "+++") p.Feed("\r\nOK\r\n");
    if (bytes == "ATH0\r") p.Feed("\r\nOK\r\n");
  };
  for (const char* result : {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE", "DELAYED", "3", "7"}) {
    SCOPED_TRACE(result);
    modem.SetCarrierAssumed(false);
    modem.DialSent();
    EXPECT_FALSE(modem.LineFree());
    port.Feed(std::string("\r\n") + result + "\r\n");
    modem.ReadResponse(18);
    port.TakeOutput();
    const double start = FakeSeconds();
    EXPECT_TRUE(modem.HangUp(1, 3));
    EXPECT_EQ(port.TakeOutput(), "");
    EXPECT_LT(FakeSeconds() - start, 0.05);
  }

  modem.SetCarrierAssumed(true);
  port.Feed("\r\nBUSY\r\n\r\nOK\r\n");
  EXPECT_EQ(modem.ReadResponse(18), 9947);
  EXPECT_EQ(modem.ReadResponse(18), kModemOk);
  EXPECT_FALSE(modem.LineFree());
  EXPECT_TRUE(modem.HangUp(1, 3));
  EXPECT_EQ(port.TakeOutput(), "+++ATH0\r");
}

// From online the escape always goes out, whatever the line carried: a
// NO CARRIER (or "3") there may be the caller's. A modem that is online
// answers the escape; one whose carrier went (in command mode already)
// does not, and answers the plain AT that follows.
TEST_F(ModemLinkTest, HangUpFromOnlineEscapesWhateverTheLineCarried) {
  for (const char* carried : {"\r\nNO CARRIER\r\n", "3\r", "no carrier\r", "\r\nOK\r\n"}) {
    for (const bool online : {true, false}) {
      SCOPED_TRACE(std::string(carried) + (online ? " online" : " in command mode"));
      FakeClock clk;
      FakeSerialPort p;
      p.Open("COM1", 2400);
      p.hasModemLines = false;
      p.onWrite = [online](FakeSerialPort& line, std::string_view bytes) {
        if (bytes == "+++" && online) line.Feed("\r\nOK\r\n");
        if (bytes == "AT\r" && !online) line.Feed("AT\r\r\nOK\r\n");
        if (bytes == "ATH0\r") line.Feed("\r\nOK\r\n");
      };
      ModemLink m(p, clk, 2400);
      m.SetCarrierAssumed(true);
      p.Feed(carried);
      EXPECT_TRUE(m.CharReady());
      EXPECT_FALSE(m.LineFree());
      EXPECT_TRUE(m.HangUp(1, 3));
      EXPECT_EQ(p.output, online ? "+++ATH0\r" : "+++AT\rATH0\r");
      EXPECT_TRUE(m.LineFree());
    }
  }
}

// Once the caller is gone the hang-up's waits share 1.5 s, and none is
// waited for once the door is asked to end: a modem that answers nothing
// (an emulator whose connect holds it) or an escape that would need more
// time leaves the hang-up unconfirmed, and says so.
TEST_F(ModemLinkTest, AHurriedHangUpWaitsOneAndAHalfSecondsInAllAndNotAtAllOnceAskedToEnd) {
  enum class State { kDialling, kOnlineSilent, kOnlineJustWritten };
  struct Case {
    const char* name;
    State state;
    bool modemLines;
    bool answers;    // the modem answers the CR, the escape and ATH0
    bool endAsked;   // SIGTERM: at the start, or (`endAtEscape`) when "+++" goes out
    bool endAtEscape;
    std::string sent;
    bool confirmed;
    const char* problem;
    double tookAtMost;
  } cases[] = {
      {"a dial, answered", State::kDialling, false, true, false, false, "\r", true, "", 0.1},
      {"a dial, the modem takes nothing", State::kDialling, false, false, false, false, "\r", false,
       "no answer to the CR that ends the dial; not waited for longer: the caller is gone", 1.5},
      {"a dial, asked to end", State::kDialling, false, true, true, false, "\r", false,
       "no answer to the CR that ends the dial; not waited for: the door was asked to end", 0.0},
      {"a dial on a port with modem lines, the modem takes nothing: DTR dropped", State::kDialling, true, false,
       false, false, "\r", false, "no answer to the CR that ends the dial; not waited for longer: the caller is gone",
       1.5},
      {"online, the line silent", State::kOnlineSilent, false, true, false, false, "+++ATH0\r", true, "", 1.5},
      {"online, the line silent, the modem takes nothing", State::kOnlineSilent, false, false, false, false, "+++",
       false, "no OK to the escape (+++); not waited for longer: the caller is gone", 1.5},
      {"online, asked to end during the escape", State::kOnlineSilent, false, true, false, true, "+++", false,
       "no OK to the escape (+++); not waited for: the door was asked to end", 0.0},
      {"online, a byte just written: no time for both guard times", State::kOnlineJustWritten, false, true, false,
       false, "x", false, "no time for the escape (+++); not waited for longer: the caller is gone", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clk;
    FakeSerialPort p;
    p.Open("COM1", 2400);
    p.hasModemLines = c.modemLines;
    bool endAsked = c.endAsked;
    p.onWrite = [&](FakeSerialPort& line, std::string_view bytes) {
      if (bytes == "+++" && c.endAtEscape) endAsked = true;
      if (!c.answers) return;
      if (bytes == "\r") line.Feed("\r\nNO CARRIER\r\n");
      if (bytes == "+++") line.Feed("\r\nOK\r\n");
      if (bytes == "ATH0\r") line.Feed("\r\nOK\r\n");
    };
    ModemLink m(p, clk, 2400);
    m.SetHurry([] { return true; }, [&endAsked] { return endAsked; });
    if (c.state == State::kDialling) {
      m.SetCarrierAssumed(false);
      m.DialSent();
    } else {
      m.SetCarrierAssumed(true);
      if (c.state == State::kOnlineJustWritten) m.Write("x");
      else clk.Advance(5.0);
    }
    const std::int64_t start = clk.Milliseconds();
    EXPECT_EQ(m.HangUp(1, 1), c.confirmed);
    EXPECT_LE(static_cast<double>(clk.Milliseconds() - start) / 1000.0, c.tookAtMost + 0.06);
    EXPECT_EQ(m.HangUpProblem(), c.problem);
    EXPECT_EQ(p.output, c.sent);
    const std::vector<bool> dtr = c.modemLines ? std::vector<bool>{false, true} : std::vector<bool>{};
    EXPECT_EQ(p.dtrHistory, dtr);
    // A later hurried hang-up (the console's end) tries nothing again.
    p.output.clear();
    const bool again = m.HangUp(1, 1);
    EXPECT_EQ(again, c.confirmed);
    EXPECT_EQ(m.HangUpRepeated(), !c.confirmed);
    EXPECT_EQ(p.output, "");
  }
}

TEST_F(ModemLinkTest, HangUpOnAClosedLineSendsNothing) {
  port.hasModemLines = false;
  port.peerClosed = true;
  EXPECT_FALSE(modem.HangUp(1, 3));
  EXPECT_EQ(modem.HangUpProblem(), "the line is closed");
  EXPECT_EQ(port.output, "");
  EXPECT_FALSE(modem.CarrierPresent());
  EXPECT_FALSE(modem.LineFree());
}

// --- Against the fake modem on a pseudo-terminal (real time) ---

class PtyModemTest : public ::testing::Test {
 protected:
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
    m.SetAbortTest([&] { return !m.CarrierPresent(); });
    fake.DropCarrierAfter(100, how);
    std::uint8_t ch = 0;
    const auto start = std::chrono::steady_clock::now();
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
  EXPECT_EQ(modem.ReadResponse(91), kModemUnrecognised);
  EXPECT_EQ(modem.LastResponse(), "VTVR");
}

// The fake modem keeps the Hayes escape rule: S2 three times with the guard
// time S12 of silence before the first and after the third.
TEST_F(PtyModemTest, FakeModemEscapeNeedsTheGuardTimeBeforeAndAfter) {
  test::FakeModem fake(true);
  fake.SetRegister(12, 10);  // 0.2 s
  Open(fake);
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  pause(300);
  modem.Write("text+++");  // no silence before
  pause(400);
  modem.Write("+++");
  pause(50);
  modem.Write("x");  // not silent after
  pause(400);
  EXPECT_EQ(fake.Escapes(), 0);
  EXPECT_TRUE(fake.Online());
  modem.Write("+++");
  EXPECT_TRUE(fake.WaitUntil([&] { return fake.Escapes() == 1; }, 2000));
  EXPECT_FALSE(fake.Online());
  EXPECT_TRUE(fake.CallUp());  // command mode with the call still up
  EXPECT_EQ(modem.ReadFinalResult(SecondsToTicks(2)), kModemOk);
  EXPECT_EQ(fake.CallTexts(), std::vector<std::string>{"text++++++x+++"});

  // S2 above 127: no escape at all.
  test::FakeModem plain(true);
  plain.SetRegister(2, 200);
  plain.SetRegister(12, 10);
  TermiosSerialPort p;
  ASSERT_EQ(p.Open(plain.SlavePath(), 2400), 0);
  pause(300);
  const std::uint8_t plus[] = {'+', '+', '+'};
  p.Write(plus, 3);
  pause(500);
  EXPECT_EQ(plain.Escapes(), 0);
  EXPECT_TRUE(plain.Online());
}

// Numeric results (V0), echo (E), the stored settings ATZ goes back to
// (&W) and the factory ones (&F), several commands on a line.
TEST_F(PtyModemTest, FakeModemResultFormsAndStoredSettings) {
  test::FakeModem fake;
  Open(fake);
  modem.SetCarrierAssumed(false);
  EXPECT_EQ(modem.SendCommand("ATE0V0"), kModemOk);
  EXPECT_EQ(modem.LastResponse(), "0");
  EXPECT_EQ(modem.SendCommand("ATS12?"), kModemOk);  // "050" first, then the result
  EXPECT_EQ(modem.SendCommand("AT&W"), kModemOk);
  EXPECT_EQ(modem.SendCommand("ATE1V1"), kModemOk);
  EXPECT_EQ(modem.LastResponse(), "OK");
  EXPECT_EQ(modem.SendCommand("ATZ"), kModemOk);
  EXPECT_EQ(modem.LastResponse(), "0");  // the stored V0, not the factory V1
  EXPECT_EQ(modem.SendCommand("AT&F"), kModemOk);
  EXPECT_EQ(modem.LastResponse(), "OK");
  EXPECT_EQ(modem.SendCommand("ATX4M0J9L1"), 9944);
  EXPECT_EQ(fake.Commands().back(), "ATX4M0J9L1");

  // A second caller rings while the modem is on-hook; A answers.
  fake.RingNow(1);
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(2)), 9942);
  EXPECT_TRUE(modem.Answer());
  EXPECT_EQ(fake.Answers(), 1);
  EXPECT_TRUE(fake.Online());
}

// A dial nobody answers ends on-hook after the rings; a byte from the door
// while the modem dials aborts the dial (Hayes), which is what ends a dial
// the door stopped waiting for.
TEST_F(PtyModemTest, FakeModemDialUnansweredAndAborted) {
  test::FakeModem fake;
  fake.OnDialUnanswered(2, 100);
  fake.OnDial({"", "", "CONNECT 2400"}, 300);
  Open(fake);
  modem.SetCarrierAssumed(false);
  modem.Write("ATDT5551234\r");
  modem.DialSent();
  EXPECT_FALSE(modem.LineFree());
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(5)), 9948);
  EXPECT_TRUE(modem.LineFree());
  EXPECT_TRUE(modem.HangUp(ModemLink::kHangUpDtrThenCommand, 0));
  EXPECT_EQ(fake.HangUps(), 0);  // nothing was sent to an on-hook modem

  modem.Write("ATDT5551234\r");
  modem.DialSent();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  modem.Write("x");
  EXPECT_EQ(modem.ReadResponse(SecondsToTicks(5)), 9943);
  EXPECT_FALSE(fake.CallUp());
  EXPECT_TRUE(modem.LineFree());
}

}  // namespace
}  // namespace vtvr
