#include "config/messages.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "platform/fakes.h"
#include "session/session_context.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vtvr {
namespace {

const char* const kReasonKeys[29] = {
    "",        "HighSec",  "BadSec",  "NotEnou",   "TimeLock", "BadNum",  "Dupl",   "LDOff",
    "LDTimeL", "AllowDup", "UserQ",   "AttemptsF", "PhoneInc", "PhoneCh", "PreVal", "HangUpLD",
    "ValidTo", "ScanVal",  "ScanDup", "InProg",    "FullDup",  "NoLD",    "NoQual", "AccessC",
    "Recon",   "NoSuc",    "WrongPh", "BadExch",   "CallerID"};

const std::string kNotice = "\xE2\x96\xA0 ";  // the sysop-only mark as the screen records it

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.keyboard.SetEndless(true);
    ctx.door.BaudRate = 2400;
    ctx.door.UserName = "Jane Q Caller";
    ctx.door.PhoneNumber = "555-123-4567";
    ctx.door.SecurityLevel = 10;
    ctx.door.HostVersion = 0x20;  // no "Node" heading in the trace file
    ctx.config.ProgramDir = "PROG\\";
    ctx.console = std::make_unique<DoorConsole>(ctx);
    EXPECT_TRUE(ctx.console->Open(0, 1, 1, 3, ctx.door, 0));
    t.port().TakeOutput();
    t.MakeDir("PROG");
  }
  void Ini(const std::string& text) {
    t.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_NE(ctx.ini, nullptr);
  }
  std::string Caller() { return t.port().TakeOutput(); }
  std::string Trace() { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }
  std::string Local() { return t.screen.Text(); }

  TestEnv t;
  SessionContext ctx{t.env()};
};

TEST_F(MessagesTest, EachReasonIsShownLoggedAndFailsAsItsSetsSay) {
  std::string messages = "[Messages]\r\n", logs = "[LogFile]\r\n";
  for (int code = 1; code <= 28; ++code) {
    messages += std::string(kReasonKeys[code]) + "=msg" + std::to_string(code) + "\r\n";
    logs += std::string(kReasonKeys[code]) + "=log" + std::to_string(code) + "\r\n";
  }
  Ini(messages + logs);
  const std::set<int> shown = {1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  const std::set<int> logged = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 27, 28};
  const std::set<int> fails = {2, 3, 4, 5, 6, 7, 8, 21};
  for (int code = 1; code <= 28; ++code) {
    ctx.state.Disqualified = false;
    t.speaker.tones.clear();
    std::size_t traceBefore = Trace().size();
    ReportReason(ctx, static_cast<ReasonCode>(code));
    std::string out = Caller();
    std::string loggedNow = Trace().substr(traceBefore);
    std::string n = std::to_string(code);
    EXPECT_EQ(out, shown.count(code) ? "msg" + n + "\r\n" : "") << code;
    EXPECT_EQ(loggedNow, logged.count(code) ? "log" + n + "\r\n" : "") << code;
    EXPECT_EQ(ctx.state.Disqualified, fails.count(code) == 1) << code;
    EXPECT_EQ(t.speaker.tones.size(), fails.count(code) ? 3u : 0u) << code;
    EXPECT_EQ(ctx.state.LastOutcome, code);
  }
}

TEST_F(MessagesTest, DefaultDisplayFileWinsWhenItExists) {
  Ini("[Messages]\r\nTimeLock=Not now, %F.\r\n[LogFile]\r\nTimeLock=timelock\r\n");
  ReportReason(ctx, 4);
  EXPECT_EQ(Caller(), "Not now, Jane.\r\n");  // no TIMEDAY: the text instead
  t.WriteFile("PROG/TIMEDAY.ASC", "the time file\r\n");
  ReportReason(ctx, 4);
  EXPECT_EQ(Caller(), "the time file\r\n");
  EXPECT_EQ(DefaultDisplayFile(24), "CONNECT");
  EXPECT_EQ(DefaultDisplayFile(1), "");
}

TEST_F(MessagesTest, AtSignNamesADisplayFile) {
  Ini("[Messages]\r\nNoTerm=@PICKTERM\r\nHighSec=@PICKTERM\r\nCallAny=%N\r\n"
      "[LogFile]\r\nHighSec=x\r\n");
  ShowMessage(ctx, "NoTerm");
  EXPECT_EQ(Caller(), "Error: File PICKTERM missing\r\n");
  ReportReason(ctx, 1);
  EXPECT_EQ(Caller(), "@PICKTERM\r\n");  // a reason falls back to its text
  t.WriteFile("PROG/PICKTERM.ASC", "pick one\r\n");
  ShowMessage(ctx, "NoTerm");
  EXPECT_EQ(Caller(), "pick one\r\n");
  ReportReason(ctx, 1);
  EXPECT_EQ(Caller(), "pick one\r\n");

  // A caller's value never turns a message into a file name.
  ctx.door.UserName = "@PICKTERM";
  ShowMessage(ctx, "CallAny");
  EXPECT_EQ(Caller(), "@PICKTERM");
}

TEST_F(MessagesTest, MissingTextsGiveLocalNoticesOnly) {
  Ini("[Messages]\r\n[LogFile]\r\nHighSec=high\r\n");
  ShowMessage(ctx, "ReallyQuitting");  // asked for by its first 10 characters
  LogText(ctx, "SysopUtil");
  ReportReason(ctx, 1);
  ReportReason(ctx, 2);  // logged code without a log text: an empty trace line
  EXPECT_EQ(Caller(), "");
  std::string local = Local();
  EXPECT_NE(local.find(kNotice + "Missing INI option: [Messages] ReallyQuit\n"), std::string::npos) << local;
  EXPECT_NE(local.find(kNotice + "Missing INI option: [LogFile] SysopUtil\n"), std::string::npos);
  EXPECT_NE(local.find(kNotice + "Missing display string\n"), std::string::npos);
  EXPECT_NE(Trace().find("high\r\n\r\n"), std::string::npos);
}

// A text the door added: an INI written before it has none, and the
// caller still gets a sentence, not the sysop a notice.
TEST_F(MessagesTest, ShowMessageOrFallsBackOnlyWhenTheKeyIsMissing) {
  Ini("[Messages]\r\nReallyQ=Really?\r\n");
  ShowMessageOr(ctx, "NoDialOut", "No way to call %F back.\r\n");
  EXPECT_EQ(Caller(), "No way to call Jane back.\r\n");
  EXPECT_EQ(Local().find("Missing INI option"), std::string::npos);
  Ini("[Messages]\r\nNoDialOut=Sorry, %F.^M\r\n");
  ShowMessageOr(ctx, "NoDialOut", "No way to call %F back.\r\n");
  EXPECT_EQ(Caller(), "Sorry, Jane.\r\n");
}

TEST_F(MessagesTest, ShowMessageAddsNoLineEnd) {
  Ini("[Messages]\r\nReallyQ=Really^Mquit?\r\n");
  ShowMessage(ctx, "ReallyQ");
  EXPECT_EQ(Caller(), "Really\r\nquit?");
}

TEST_F(MessagesTest, TextExpansion) {
  ctx.config.BbsName = "The Board";
  ctx.config.SysopName = "Sam Sysop";
  ctx.config.BbsCity = "Springfield";
  ctx.door.MinutesLeft = 45;
  struct Case {
    const char* raw;
    const char* expanded;
  } cases[] = {
      {"Hello %N", "Hello Jane Q Caller"},
      {"Hi %f!", "Hi Jane!"},
      {"Call %P from %B (%C), %S", "Call 555-123-4567 from The Board (Springfield), Sam Sysop"},
      {"[%1]", "[param]"},
      {"100%% sure, %Z and %", "100% sure, %Z and %"},
      {"level %L", "level 10"},
  };
  SetTextParameter(ctx, "param");
  for (const Case& c : cases) EXPECT_EQ(ExpandText(ctx, c.raw), c.expanded) << c.raw;
  ClearTextParameter(ctx);
  EXPECT_EQ(ExpandText(ctx, "[%1]"), "[]");

  ctx.door.UserName = "Evil\x1b[2J\x07Name";  // control characters never pass
  EXPECT_EQ(ExpandText(ctx, "%N"), "Evil[2JName");
}

TEST_F(MessagesTest, LogTextWithSetsTheParameterForThatLineOnly) {
  Ini("[LogFile]\r\nUserName=Wrong name: %1\r\n");
  LogTextWith(ctx, "UserName", "Bob");
  LogText(ctx, "UserName");
  EXPECT_NE(Trace().find("Wrong name: Bob\r\nWrong name: \r\n"), std::string::npos);
}

TEST_F(MessagesTest, PickAccessCodeGivesEveryLineItsTurn) {
  Ini("[Codes]\r\nALPHA\r\nBRAVO\r\nCHARLIE1234567890123456789012345678901234567890\r\n");
  struct Case {
    std::uint32_t draw;
    const char* code;
  } cases[] = {{0, "CHARLIE123456789012345678901234567890123"}, {1, "ALPHA"}, {2, "BRAVO"}};
  for (const Case& c : cases) {
    t.random.Script({c.draw});
    t.random.bounds.clear();
    std::string code;
    PickAccessCode(ctx, code);
    EXPECT_EQ(code, c.code) << c.draw;
    ASSERT_EQ(t.random.bounds.size(), 1u);
    EXPECT_EQ(t.random.bounds[0], 3u);
  }
  Ini("[Codes]\r\n");
  std::string code = "old";
  PickAccessCode(ctx, code);
  EXPECT_EQ(code, "");
}

TEST(SameTextIgnoreCase, UpperCasesAsciiAndCp437Letters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Jane Caller", "JANE CALLER", true}, {"m\x81ller", "M\x9ALLER", true},  // u umlaut
      {"\x84\x94\xA4", "\x8E\x99\xA5", true},                                   // a o umlaut, n tilde
      {"caf\x82", "CAF\x90", true},                                              // e acute
      {"\xA0", "A", true},                                                       // a acute: plain A
      {"abc", "abd", false}, {"abc", "abcd", false}, {"", "", true}, {"\xE1", "SS", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextIgnoreCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(MessagesTest, AlarmBeepOnlyWhenSwitchedOn) {
  AlarmBeep(ctx);
  ASSERT_EQ(t.speaker.tones.size(), 3u);
  EXPECT_EQ(t.speaker.tones[0].hertz, 500);
  EXPECT_EQ(t.speaker.tones[1].hertz, 800);
  EXPECT_EQ(t.speaker.tones[2].hertz, 1000);
  EXPECT_EQ(t.speaker.tones[2].milliseconds, 200);
  EXPECT_EQ(t.speaker.silences, 1);
  ctx.config.Beep = false;
  AlarmBeep(ctx);
  EXPECT_EQ(t.speaker.tones.size(), 3u);
}

}  // namespace
}  // namespace vtvr
