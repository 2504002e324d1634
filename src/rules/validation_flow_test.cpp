#include "rules/validation_flow.h"

#include "config/ini_file.h"
#include "config/messages.h"
#include "host/door_file.h"
#include "host/user_file.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "support/callback_session.h"
#include "support/node_fixture.h"
#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace vtvr {
namespace {

using test::CallBackSession;
using test::Occurrences;
using test::ScriptedModemPort;

constexpr std::string_view kLocalExchange = "[LocalExchanges]\r\n234\r\n";

class ValidationFlowTest : public ::testing::Test {
 protected:
  // A caller on the number 200-234-5678 (local in area 200), level 10.
  void Session(bool remote, std::string_view extraIni = "") {
    s = std::make_unique<CallBackSession>(remote);
    ConfigRecord& c = s->ctx.config;
    c.LocalAreaCode = "200";
    c.RedialWait = 1;
    c.ReconnectWait = 1;
    c.ValidatedSecurity = 20;
    s->ctx.door.UserRecordNo = 1;
    s->t.WriteFile("VTUSERS.DAT", test::UserFileBytes({{"BERT OTHER", "200-111-2222", 10},
                                                       {"ADA CALLER", "200-234-5678", 10},
                                                       {"CLEO THIRD", "200-333-4444", 20}}));
    s->Ini(std::string(kLocalExchange) + std::string(extraIni));
  }
  // The caller is on line and confirms the pre-dial prompt.
  void Remote(std::string_view extraIni = "") {
    Session(true, extraIni);
    s->Open();
    s->modem.Connect();
    s->modem.Expect("Abort call-back", "\r");
  }
  // The call-back connects and the caller answers with name and password.
  void CallerLogsOn(std::string_view password = "secret\r") {
    s->modem.OnDial({"CONNECT 2400"});
    s->modem.Expect("<Recon>", "Ada Caller\r");
    s->modem.Expect("Password: ", std::string(password));
  }
  void Validate() { ValidateCaller(s->ctx); }
  // The validation while another node holds VTVR.IXL: when the grant
  // waits for it, that node does `meanwhile` and lets go.
  void ValidateWhileAnotherNodeGrants(const std::function<void()>& meanwhile) {
    std::unique_ptr<File> other;
    ASSERT_EQ(s->t.fs.Open("VTVR.IXL", OpenMode::kAppend, other), 0);
    ASSERT_EQ(other->LockExclusive(), 0);
    bool waited = false;
    s->t.fs.onLockWait = [&] {
      waited = true;
      meanwhile();
      other->UnlockExclusive();
    };
    Validate();
    ASSERT_TRUE(waited) << "the grant never waited for the lock";
  }
  std::string Trace() { return s->Trace(); }
  bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

  std::unique_ptr<CallBackSession> s;
};

TEST_F(ValidationFlowTest, RemoteCallerIsCalledBackAndValidated) {
  Remote();
  s->modem.OnDial({"BUSY"});
  CallerLogsOn();
  SaveCallerListEntry(s->ctx, s->Entry());  // an unfinished call-back of an earlier session
  ASSERT_TRUE(s->t.FileExists("VTVR.LST"));

  Validate();

  EXPECT_EQ(s->ctx.console->ExitRequest, 0);
  EXPECT_EQ(s->modem.dialed, (std::vector<std::string>{"ATDP234-5678", "ATDP234-5678"}));
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  const std::string trace = Trace();
  EXPECT_TRUE(Has(trace, "<Reconnect 12:")) << trace;
  EXPECT_TRUE(Has(trace, "<ValidTo>")) << trace;
  EXPECT_FALSE(Has(trace, "secret")) << trace;
  EXPECT_TRUE(Has(s->t.ReadFile("VTVR.VAL"), "200-234-5678 at ")) << s->t.ReadFile("VTVR.VAL");
  EXPECT_TRUE(Has(s->t.ReadFile("HEYSYSOP.LOG"), "ADA CALLER was changed to"));
  EXPECT_EQ(s->t.ReadFile("VTVR.LST"), "");  // the caller's entry is purged
  EXPECT_FALSE(s->t.FileExists("VTVR.NVL"));
  // The caller saw the prompts; the password's echo is hidden locally too.
  EXPECT_TRUE(Has(s->modem.online, "<Dialing 234-5678>"));
  EXPECT_FALSE(Has(s->Screen(), "secret"));
  EXPECT_TRUE(Has(s->Screen(), "[******]"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kValidated);
}

// A validation cut short after VTVR.VAL had its line, done again, leaves
// that one line; an entry that does not name this account (another
// record, the name alone) is no record of it.
TEST_F(ValidationFlowTest, AValidationDoneAgainIsRecordedOnce) {
  struct Case {
    const char* holder;
    std::size_t lines;
  } cases[] = {{"ADA CALLER #2", 1}, {"ADA CALLER", 2}, {"ADA CALLER #7", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    Remote();
    CallerLogsOn();
    const std::string earlier = std::string("200-234-5678 at 11:59:00 on 01-01-00 : ") + c.holder + "\r\n";
    s->t.WriteFile("VTVR.VAL", earlier);
    Validate();
    EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
    const std::string log = s->t.ReadFile("VTVR.VAL");
    std::size_t lines = 0;
    for (std::size_t p = log.find("200-234-5678 at "); p != std::string::npos; p = log.find("200-234-5678 at ", p + 1)) ++lines;
    EXPECT_EQ(lines, c.lines) << log;
  }
}

// A node's dial-out modem is for callers without a modem on their line: a
// caller on the serial line is hung up and called back there as ever.
TEST_F(ValidationFlowTest, ASerialCallerIsCalledBackOnTheOwnLineWhateverDialDeviceSays) {
  Remote("[Node1]\r\nDialDevice=/dev/ttyACM0\r\n");
  CallerLogsOn();
  Validate();
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_TRUE(Has(s->modem.online, "<HangUpMes>")) << s->modem.online;
  EXPECT_FALSE(Has(s->modem.online, "<CallModem>")) << s->modem.online;
  EXPECT_FALSE(Has(Trace(), "DialDevice")) << Trace();
  EXPECT_FALSE(s->ctx.console->OnDialOut());
}

TEST_F(ValidationFlowTest, LocalSessionIsValidatedThroughTheSimulatedCallBack) {
  Session(false);
  s->ctx.config.HangUpLocal = true;  // the door file is written at once then
  s->t.WriteFile("VTDOORS.DAT", test::DoorFileText(test::DoorFileFields{}));
  s->ctx.door.DoorFilePath = "VTDOORS.DAT";
  ASSERT_EQ(ReadDoorInfo(s->t.fs, s->ctx.door), 0);
  ASSERT_EQ(s->ctx.door.BaudRate, 0);
  s->ctx.door.UserRecordNo = 1;
  s->Open();
  s->Keys("\r" "1" "3" "ada caller\r" "SECRET\r");
  Validate();
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_TRUE(s->t.FileExists("VTVR.VAL"));
  EXPECT_TRUE(Has(s->Screen(), "Local Mode: Simulating Attempt 2"));
  EXPECT_TRUE(Has(Trace(), "  Attempt 2 - CONNECT LOCAL"));
  // Dropped locally: the user file gets the level now.
  EXPECT_EQ(ReadUserRecord(s->ctx, 1).SecurityLevel, 20);
  EXPECT_TRUE(Has(s->Screen(), "<HangUpLoc>"));
  HostDoorInfo written;
  written.DoorFilePath = "VTDOORS.DAT";
  ASSERT_EQ(ReadDoorInfo(s->t.fs, written), 0);
  EXPECT_EQ(written.SecurityLevel, 20);
}

TEST_F(ValidationFlowTest, ThreeWrongPasswordsEndTheValidation) {
  Remote();
  s->ctx.config.UseAccessCode = true;
  s->modem.OnDial({"CONNECT 2400"});
  s->modem.Expect("<Recon>", "ADA CALLER\r");
  s->modem.Expect("Password: ", "guess1\r");
  s->modem.Expect("Password: ", "guess2\r");
  s->modem.Expect("Password: ", "guess3\r");
  Validate();
  EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
  EXPECT_EQ(Occurrences(s->modem.online, "Incorrect, please try again."), 2u);
  EXPECT_FALSE(Has(s->modem.online, "<AskAccess>"));  // never asked
  EXPECT_TRUE(Has(s->modem.online, "<NoSuc>"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotValidated);
  const std::string trace = Trace();
  EXPECT_EQ(Occurrences(trace, "<BadPass >"), 3u) << trace;
  EXPECT_TRUE(Has(trace, "<WrongPass>"));
  EXPECT_FALSE(Has(trace, "guess"));
  EXPECT_TRUE(Has(s->t.ReadFile("VTVR.NVL"), "200-234-5678 at "));
  EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
  EXPECT_FALSE(s->t.FileExists("HEYSYSOP.LOG"));
}

// The caller is asked for the name at every try, not only after the
// reconnect text (the default prompt: this INI has no AskName).
TEST_F(ValidationFlowTest, TheNameIsAskedForAtEveryTry) {
  Remote();
  const std::string prompt(kAskNamePrompt.defaultText);
  s->modem.OnDial({"CONNECT 2400"});
  s->modem.Expect("<Recon>\r\n" + prompt, "Nobody Here\r");
  s->modem.Expect("Incorrect, please try again.\r\n" + prompt, "Ada Caller\r");
  s->modem.Expect("Password: ", "secret\r");
  Validate();
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_EQ(Occurrences(s->modem.online, prompt), 2u);
  EXPECT_TRUE(Has(Trace(), "<UserName Nobody Here>"));
}

// Under a BBS package's drop file the name asked is the one the caller logs
// on to that BBS with, and either name the drop file gives the account is
// right (Synchronet's DOOR.SYS line 10 is the alias unless the door's "Use
// Real Names" is on: xtrn_sec.cpp, exec_xtrn, REALNAME). The door's own
// VTDOORS.DAT keeps "Your full name:" and line 10's name alone.
TEST_F(ValidationFlowTest, ThePackagesDropFileAsksForTheLogOnNameAndTakesEitherName) {
  struct Case {
    const char* doorFile;
    const char* typed;
    PromptText prompt;
  } cases[] = {
      {"door.sys", "Ada\r", kAskLogOnNamePrompt},
      {"DOOR32.SYS", "ada caller\r", kAskLogOnNamePrompt},
      {"VTDOORS.DAT", "ada caller\r", kAskNamePrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doorFile);
    Remote();
    s->ctx.door.DoorFilePath = c.doorFile;
    s->ctx.door.Kind = DoorFileKindOf(c.doorFile);
    s->ctx.door.UserName = "ADA CALLER";
    s->ctx.door.OtherName = "Ada";
    s->ctx.host.NoUserFile = true;
    s->modem.OnDial({"CONNECT 2400"});
    s->modem.Expect(std::string(c.prompt.defaultText), c.typed);
    s->modem.Expect("Password: ", "secret\r");
    Validate();
    EXPECT_EQ(Occurrences(s->modem.online, c.prompt.defaultText), 1u) << s->modem.online;
    EXPECT_TRUE(IsGrant(s->ctx.state.Result)) << s->modem.online;
    EXPECT_FALSE(Has(Trace(), "<UserName")) << Trace();
  }
  // A name of neither is wrong, and so is VTDOORS.DAT's line 36 at its
  // "Your full name:".
  const Case wrong[] = {
      {"DOOR32.SYS", "Bert\r", kAskLogOnNamePrompt},
      {"VTDOORS.DAT", "Ada\r", kAskNamePrompt},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(std::string("wrong: ") + c.doorFile);
    Remote();
    s->ctx.door.DoorFilePath = c.doorFile;
    s->ctx.door.Kind = DoorFileKindOf(c.doorFile);
    s->ctx.door.OtherName = "Ada";
    s->modem.OnDial({"CONNECT 2400"});
    // Taken, the name would be followed by the right password; refused,
    // the next tries go unanswered.
    s->modem.Expect(std::string(c.prompt.defaultText), c.typed);
    s->modem.Expect("Password: ", "secret\r");
    Validate();
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
    EXPECT_FALSE(IsGrant(s->ctx.state.Result));
  }
}

// A question that carrier loss ends failed no answer: neither its wrong-
// answer line nor its "failed three times" line is logged.
TEST_F(ValidationFlowTest, CarrierLostDuringTheLogOnRaisesNothingAndFailsNoAnswer) {
  for (const bool atTheName : {true, false}) {
    SCOPED_TRACE(atTheName ? "at the name" : "at the password");
    Remote();
    s->modem.OnDial({"CONNECT 2400"});
    if (atTheName) {
      s->modem.DropAfter("<Recon>");
    } else {
      s->modem.Expect("<Recon>", "ADA CALLER\r");
      s->modem.DropAfter("Password: ");
    }
    Validate();
    EXPECT_EQ(s->ctx.console->ExitRequest, DoorConsole::kExitCarrierLost);
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
    EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
    EXPECT_FALSE(s->t.FileExists("VTVR.NVL"));
    const std::string trace = Trace();
    for (const char* line : {"<BadPass", "<WrongPass>", "<UserName", "<BadName>"}) {
      EXPECT_FALSE(Has(trace, line)) << line << "\n" << trace;
    }
  }
}

// Another node holds VTVR.IXL when the grant asks for it, and the caller
// hangs up during the wait: the wait ends at once as a carrier loss, with
// nothing granted or recorded.
TEST_F(ValidationFlowTest, AHangUpWhileTheGrantWaitsForTheIndexLockGrantsNothing) {
  Remote();
  CallerLogsOn();
  s->env.hangup = &s->t.hangup;
  std::unique_ptr<File> other;
  ASSERT_EQ(s->t.fs.Open("VTVR.IXL", OpenMode::kAppend, other), 0);
  ASSERT_EQ(other->LockExclusive(), 0);
  std::int64_t waitBegan = -1;
  s->t.fs.onLockWait = [&] {
    waitBegan = s->t.clock.Milliseconds();
    s->t.hangup.received = true;
  };
  Validate();
  ASSERT_GE(waitBegan, 0) << "the grant never waited for the lock";
  EXPECT_LT(s->t.clock.Milliseconds() - waitBegan, 1000);
  EXPECT_EQ(s->ctx.console->ExitRequest, DoorConsole::kExitCarrierLost);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
  EXPECT_FALSE(IsGrant(s->ctx.state.Result));
  EXPECT_FALSE(s->t.FileExists("VTVR.VAL") && Has(s->t.ReadFile("VTVR.VAL"), "200-234-5678 at "));
  EXPECT_FALSE(s->t.FileExists("VTDOORS.DAT.$$$")) << "the door file written ahead is removed";
}

// The door file is written ahead of the lock; another node that grants
// the number while this one waits for the lock (its VTVR.VAL line and
// index entry appended, then the lock let go) still makes this grant a
// duplicate, and the door file stays as the BBS wrote it.
TEST_F(ValidationFlowTest, AnotherNodesGrantDuringTheLockWaitIsADuplicateAndTheDoorFileStays) {
  Remote();
  CallerLogsOn();
  s->ctx.config.UseIndex = true;
  s->t.WriteFile("VTVR.IDX", "");
  const std::string doorFile = s->t.ReadFile("VTDOORS.DAT");
  ValidateWhileAnotherNodeGrants([&] {
    EXPECT_TRUE(s->t.FileExists("VTDOORS.DAT.$$$")) << "written before the lock";
    const auto entry = EncodeIndexEntry("200-234-5678");
    s->t.WriteFile("VTVR.IDX", std::string(reinterpret_cast<const char*>(entry.data()), entry.size()));
    s->t.WriteFile("VTVR.VAL", "200-234-5678 at 12:00:00 on 01-01-00 : CLEO THIRD #3\r\n");
  });
  EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
  EXPECT_FALSE(IsGrant(s->ctx.state.Result));
  EXPECT_EQ(s->t.ReadFile("VTDOORS.DAT"), doorFile);
  EXPECT_FALSE(s->t.FileExists("VTDOORS.DAT.$$$"));
  EXPECT_EQ(Occurrences(s->t.ReadFile("VTVR.VAL"), "200-234-5678 at "), 1u);
}

// The same race without the index: the other node's VTVR.VAL line alone,
// appended while this one waits, in the spellings a host may give the
// number, behind a long log (read in several fills) and a line the other
// node was still writing when this node first read the log.
TEST_F(ValidationFlowTest, AnotherNodesLogLineInAnySpellingDuringTheLockWaitIsADuplicate) {
  std::string history;
  for (int i = 0; i < 400; ++i) history += "300-555-" + std::to_string(1000 + i) + " at 12:00:00 on 01-01-00 : OLD #9\r\n";
  for (const char* number : {"200-234-5678", "2002345678", "1-200-234-5678", "234-5678", "(200) 234-5678"}) {
    SCOPED_TRACE(number);
    Remote();
    CallerLogsOn();
    s->t.WriteFile("VTVR.VAL", history + "300-555-9999 at 12:0");
    ValidateWhileAnotherNodeGrants([&] {
      s->t.WriteFile("VTVR.VAL", history + "300-555-9999 at 12:00:00 on 01-01-00 : OLD #9\r\n" + number +
                                     " at 12:00:01 on 01-01-00 : CLEO THIRD #3\r\n");
    });
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
    EXPECT_FALSE(IsGrant(s->ctx.state.Result));
    EXPECT_FALSE(s->t.FileExists("VTDOORS.DAT.$$$"));
  }
}

TEST_F(ValidationFlowTest, AccessCodeFromTheSystemRandomSourceIsAskedLast) {
  Remote();
  s->ctx.config.UseAccessCode = true;
  s->t.random.Script({1, 2, 3, 4, 5, 6, 7});
  CallerLogsOn();
  s->modem.Expect("<AskAccess>", "sbcdxxx\r");
  s->modem.Expect("<AskAccess>", "sbcdefgh\r");
  Validate();
  EXPECT_EQ(s->t.random.bounds, std::vector<std::uint32_t>(7, 26));
  EXPECT_TRUE(Has(s->modem.online, "<AccessC SBCDEFGH>"));
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  const std::string trace = Trace();
  EXPECT_TRUE(Has(trace, "<BadAccess sbcdxxx>")) << trace;
  EXPECT_FALSE(Has(trace, "SBCDEFGH")) << trace;
}

TEST_F(ValidationFlowTest, AccessCodeFromAnEmptyListFallsBackToTheGeneratedForm) {
  Session(true, "[Codes]\r\n");
  s->ctx.config.AccessCodeFromList = true;
  s->Open();
  EXPECT_EQ(MakeAccessCode(s->ctx), "SAAAAAAA");  // FakeRandom gives 0 when unscripted
  s->Ini("[Codes]\r\nBLUE MOON\r\n");
  EXPECT_EQ(MakeAccessCode(s->ctx), "BLUE MOON");
}

TEST_F(ValidationFlowTest, EveryAttemptFailingSavesTheCallBackEntry) {
  Remote();
  Validate();
  EXPECT_EQ(s->modem.dialed.size(), 3u);
  EXPECT_TRUE(Has(Trace(), "<AttemptsF>"));
  EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
  CallBackEntry loaded;
  LoadCallerListEntry(s->ctx, loaded);
  EXPECT_EQ(loaded.Attempts, 3);
  EXPECT_EQ(loaded.TerminalName.view(), "Unknown");
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotValidated);
}

TEST_F(ValidationFlowTest, LongDistanceRefusedWhileDisabledAndLevelRaised) {
  Remote();
  s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = "300-555-1212";
  s->ctx.config.MinLdSecurity = 15;
  Validate();
  EXPECT_TRUE(s->modem.dialed.empty());
  EXPECT_EQ(s->ctx.door.SecurityLevel, 15);
  EXPECT_TRUE(Has(s->modem.online, "<LDOff>"));
  EXPECT_TRUE(Has(s->modem.online, "<MinLDAcce>"));
  EXPECT_TRUE(s->ctx.state.Disqualified);
  EXPECT_FALSE(s->t.FileExists("VTVR.LD"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotQualified);
}

// The dial string is made from the line in the host's form: a number that
// carries its own long-distance 1, or seven digits of the own area, is
// dialled as the line's AAA-EEE-NNNN would be (the prefix once).
TEST_F(ValidationFlowTest, ANumberInAnotherSpellingIsDialledAsItsLine) {
  struct Case {
    const char* number;
    const char* dialed;
  } cases[] = {
      {"1-300-555-1212", "ATDP1-300-555-1212"},
      {"(300) 555.1212 x7", "ATDP1-300-555-1212"},
      {"234-5678", "ATDP234-5678"},  // local by its exchange once the area code is known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Remote();
    s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = c.number;
    s->ctx.config.LdValidation = true;
    s->ctx.config.LdHangUpBelowBaud = 0;
    CallerLogsOn();
    Validate();
    ASSERT_EQ(s->modem.dialed.size(), 1u);
    EXPECT_EQ(s->modem.dialed[0], c.dialed);
  }
}

// The raise to MinLdSecurity is a grant: never for a number the caller
// typed, nor for one a refusal holds.
TEST_F(ValidationFlowTest, TheLongDistanceRaiseNeedsTheHostsNumberAndNoRefusal) {
  struct Case {
    const char* what;
    const char* number;  // in effect; the host's is 300-555-1212
    const char* extraIni;
    const char* validatedLog;
  } cases[] = {
      {"a typed number", "300-555-1213", "", ""},
      {"on [DoNotValidate]", "300-555-1212", "[DoNotValidate]\r\n300-555-*\r\n", ""},
      {"another caller's number", "300-555-1212", "",
       "300-555-1212 at 10:00:00 on 01-01-00 : CLEO THIRD #3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remote(c.extraIni);
    s->ctx.door.HostPhoneNumber = "300-555-1212";
    s->ctx.door.PhoneNumber = c.number;
    s->ctx.config.MinLdSecurity = 15;
    s->ctx.config.ScanValidatedLog = true;
    if (*c.validatedLog != 0) s->t.WriteFile("VTVR.VAL", c.validatedLog);
    Validate();
    EXPECT_TRUE(s->modem.dialed.empty());
    EXPECT_TRUE(Has(s->modem.online, "<LDOff>"));
    EXPECT_FALSE(Has(s->modem.online, "<MinLDAcce>"));
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
  }
}

TEST_F(ValidationFlowTest, APreValidatedNumberOnADoNotValidateListIsRefused) {
  for (const bool section : {true, false}) {
    SCOPED_TRACE(section ? "[DoNotValidate]" : "VTVR.BAD");
    Session(true, std::string("[PreValidated]\r\n200-234-*\r\n") +
                      (section ? "[DoNotValidate]\r\n200-234-5678\r\n" : ""));
    if (!section) s->t.WriteFile("VTVR.BAD", "200-234-5678\r\n");
    s->Open();
    s->modem.Connect();
    Validate();
    EXPECT_TRUE(s->modem.dialed.empty());
    EXPECT_FALSE(Has(s->modem.online, "<PreVal>"));
    EXPECT_TRUE(Has(s->modem.online, "<BadNum>"));
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
    EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
    EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotQualified);
  }
}

TEST_F(ValidationFlowTest, LongDistanceCallBackWhenEnabledLogsBothTimes) {
  Remote();
  s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = "300-555-1212";
  s->ctx.config.LdValidation = true;
  s->ctx.config.LdHangUpBelowBaud = 0;  // this caller is not dropped
  CallerLogsOn();
  Validate();
  ASSERT_EQ(s->modem.dialed.size(), 1u);
  EXPECT_EQ(s->modem.dialed[0], "ATDP1-300-555-1212");
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  const std::string ld = s->t.ReadFile("VTVR.LD");
  ASSERT_GE(ld.size(), 14u);
  EXPECT_TRUE(Has(ld, "300-555-1212 12:")) << ld;
  EXPECT_EQ(ld.substr(ld.size() - 13, 5), " - 12") << ld;  // opened, then closed
  EXPECT_EQ(ld.substr(ld.size() - 2), "\r\n");
  EXPECT_EQ(Occurrences(ld, "\r\n"), 1u);
}

// A prefix of five characters leaves no room for ten digits in the
// 14-character dial string: nothing is dialled, and the trace names the
// setting, since an empty "Dial string refused: " tells the sysop nothing.
TEST_F(ValidationFlowTest, APrefixThatLeavesNoRoomForTheNumberIsNamed) {
  Session(true);
  s->Open();
  s->modem.Connect();
  s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = "300-555-1212";
  s->ctx.config.LdValidation = true;
  s->ctx.config.LdDialPrefix = "*70,1";
  Validate();
  EXPECT_TRUE(s->modem.dialed.empty());
  EXPECT_TRUE(Has(Trace(), "  Dial string refused: LdDialPrefix \"*70,1\" leaves no room for 10 digits")) << Trace();
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotQualified);
}

TEST_F(ValidationFlowTest, PreValidatedCallerIsValidatedWithoutACall) {
  Remote("[PreValidated]\r\n200-234-5678\r\n");
  Validate();
  EXPECT_TRUE(s->modem.dialed.empty());
  EXPECT_EQ(s->modem.hangUps, 0);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_TRUE(Has(s->modem.online, "<PreVal>"));
  EXPECT_TRUE(s->t.FileExists("VTVR.VAL"));
  EXPECT_FALSE(s->t.FileExists("VTVR.LD"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kPreValidated);
}

// A caller on standard I/O has no modem on the line: nothing may hang it up
// or dial on it, and without a dial-out modem there is no call-back at all.
TEST_F(ValidationFlowTest, OnALineWithoutAModemNothingIsHungUpOrDialled) {
  struct Case {
    const char* what;
    std::string node;    // [Node1] lines after CallerLine=stdio
    std::string extra;   // further INI lines
    std::string phone;
    const char* shown;   // what the caller is told
    std::int32_t level;
    SessionResult result;
  } cases[] = {
      {"no DialDevice", "", "", "200-234-5678", "<NoDialOut>", 10, SessionResult::kNotQualified},
      {"an empty DialDevice", "DialDevice=\r\n", "", "200-234-5678", "<NoDialOut>", 10,
       SessionResult::kNotQualified},
      // Long distance while that is off would raise the level to
      // MinLdSecurity: not before a call-back is possible at all.
      {"long distance", "", "", "300-555-1212", "<NoDialOut>", 10, SessionResult::kNotQualified},
      {"pre-validated: no call needed", "", "[PreValidated]\r\n200-234-5678\r\n", "200-234-5678", "<PreVal>",
       20, SessionResult::kPreValidated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session(false, c.extra + "[Node1]\r\nCallerLine=stdio\r\n" + c.node);
    s->ctx.config.MinLdSecurity = 15;
    s->ctx.door.PhoneNumber = c.phone;
    s->Open();
    ASSERT_FALSE(s->ctx.console->IsLocal());
    Validate();
    EXPECT_TRUE(s->modem.commands.empty()) << s->modem.commands.front();
    EXPECT_EQ(s->modem.hangUps, 0);
    EXPECT_TRUE(s->modem.CallUp());  // no escape reached the line
    EXPECT_TRUE(Has(s->modem.online, c.shown)) << s->modem.online;
    EXPECT_FALSE(Has(s->Screen(), "Simulating")) << "the local call-back ran";
    EXPECT_EQ(s->ctx.door.SecurityLevel, c.level);
    EXPECT_EQ(s->ctx.state.Result, c.result);
    if (c.result == SessionResult::kNotQualified) {
      EXPECT_TRUE(Has(s->modem.online, "<NoQual>"));
      EXPECT_TRUE(Has(Trace(), "No call-back over standard I/O: ")) << Trace();
    }
  }
}

// A caller on standard I/O with a dial-out modem on the node: the call-back
// dials on that modem while the caller's own line stays up; the log-on
// again, the outcome texts and the hang-up are the modem's, and the caller
// hears how it went on the own line.
class DialOutTest : public ValidationFlowTest {
 public:
  void Start(std::string_view node = "", std::string_view extraIni = "") {
    Session(false, std::string(extraIni) + "[Node1]\r\nCallerLine=stdio\r\nDialDevice=/dev/ttyACM0\r\n" +
                       std::string(node));
    s->env.hangup = &s->t.hangup;
    s->CallerOnOwnLine();
    s->Open();
    ASSERT_FALSE(s->ctx.console->LineIsModem());
    s->caller.Expect("Abort call-back", "\r");
  }
  // The signal (`flag` of the fake) comes as the dial goes out; the modem's
  // verdict would come after 10 seconds.
  void SignalWhileDialling(bool FakeHangupSignal::*flag) {
    std::vector<std::string> late(20, "");
    late.push_back("NO CARRIER");
    Modem().OnDial(late);
    Modem().onCommand = [this, flag](const std::string& line) {
      if (line.rfind("ATD", 0) == 0) s->t.hangup.*flag = true;
    };
  }
  ScriptedModemPort& Caller() { return s->caller; }
  ScriptedModemPort& Modem() { return s->modem; }
  CallBackSession& S() { return *s; }
  // Neither line is left in a call the door made: the caller's own line was
  // never hung up or given a modem command, the modem is on-hook.
  void ExpectLinesLeftRight() {
    EXPECT_TRUE(Caller().commands.empty()) << Caller().commands.front();
    EXPECT_EQ(Caller().hangUps, 0);
    EXPECT_FALSE(Modem().CallUp()) << "the dial-out modem was left off-hook";
    EXPECT_FALSE(s->ctx.console->OnDialOut());
  }
};

// A dial-out modem whose hang-up is not confirmed at the end is named in
// the trace, twice: the hang-up's problem, and that the modem may still be
// off-hook (the next node's call-back would find it busy).
TEST_F(DialOutTest, AnUnconfirmedHangUpOfTheModemIsTraced) {
  Start();
  Modem().OnDial({"CONNECT 14400"});
  Modem().Expect("<Recon>", "Ada Caller\r");
  Modem().ExpectThen("Password: ", [&] {
    Modem().SendNow("secret\r");
    Modem().hangUpAnswer = "ERROR";
  });
  Validate();
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kValidated);
  const std::string trace = Trace();
  EXPECT_TRUE(Has(trace, "Hang-up not confirmed: ATH0 answered ERROR")) << trace;
  EXPECT_TRUE(Has(trace, "The dial-out modem may still be off-hook")) << trace;
}

TEST_F(DialOutTest, TheCallBackRunsOnTheModemWhileTheCallerWaitsOnTheOwnLine) {
  Start();
  s->ctx.config.UseAccessCode = true;
  s->t.random.Script({1, 2, 3, 4, 5, 6, 7});
  Modem().OnDial({"CONNECT 14400"});
  Modem().Expect("<Recon>", "Ada Caller\r");
  Modem().Expect("Password: ", "secret\r");
  Modem().Expect("<AskAccess>", "sbcdefgh\r");

  Validate();

  EXPECT_EQ(s->ctx.state.Result, SessionResult::kValidated);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_EQ(s->ctx.console->ExitRequest, 0);
  EXPECT_EQ(Modem().dialed, (std::vector<std::string>{"ATDP234-5678"}));
  EXPECT_GE(Modem().hangUps, 1);
  ExpectLinesLeftRight();
  // The own line: the code, the number, the call coming, the outcome; none
  // of the log-on.
  const std::string& own = Caller().online;
  for (std::string_view text : {"<AccessC SBCDEFGH>", "<Dialing 234-5678>", "<CallModem>", "<CallValid>"}) {
    EXPECT_TRUE(Has(own, text)) << text << " in " << own;
  }
  EXPECT_FALSE(Has(own, "<HangUpMes>")) << own;
  EXPECT_FALSE(Has(own, "Password: ")) << own;
  EXPECT_LT(own.find("<CallModem>"), own.find("<CallValid>"));
  // The modem line: the log-on and the outcome.
  for (std::string_view text : {"<Recon>", "Password: ", "<AskAccess>", "<ValidTo>"}) {
    EXPECT_TRUE(Has(Modem().online, text)) << text << " in " << Modem().online;
  }
  EXPECT_TRUE(Has(Trace(), "Call-back over DialDevice at 19200 bps")) << Trace();
  EXPECT_EQ(Modem().speeds.front(), 19200);
  EXPECT_TRUE(Has(s->t.ReadFile("VTVR.VAL"), "200-234-5678 at "));
}

// Every way a call-back over the modem ends without the number verified.
TEST_F(DialOutTest, NoVerificationLeavesBothLinesRightAndTellsTheCaller) {
  struct Case {
    const char* what;
    std::function<void(DialOutTest&)> script;
    const char* told;          // the CallNotVal reason; "" when the caller is gone
    std::uint16_t exitRequest;  // afterwards
    bool notValidatedLog;      // VTVR.NVL written
    std::size_t dials;         // the loss of the own line ends the dialling at once
    const char* traced = "";   // a line VTVR.LOG must have
  };
  const Case cases[] = {
      {"a wrong access code typed on the modem line (no password asked)",
       [](DialOutTest& f) {
         f.S().ctx.host.AskPassword = false;
         f.Modem().OnDial({"CONNECT 2400"});
         f.Modem().Expect("<Recon>", "Ada Caller\r");
         f.Modem().Expect("<AskAccess>", "SWRONG1\r");
         f.Modem().Expect("<AskAccess>", "SWRONG2\r");
         f.Modem().Expect("<AskAccess>", "SWRONG3\r");
       },
       "the log-in on your modem failed", 0, true, 1},
      {"nobody answers the modem",
       [](DialOutTest& f) {
         f.Modem().OnDial({"BUSY"});
         f.Modem().OnDial({"NO ANSWER"});
       },
       "no call-back connection was made", 0, false, 2},
      {"the modem's call drops during the log-on",
       [](DialOutTest& f) {
         f.Modem().OnDial({"CONNECT 2400"});
         f.Modem().DropAfter("<Recon>");
       },
       "the call to your modem ended", 0, false, 1,
       "The call-back's carrier was lost before the number was verified"},
      {"the modem is another node's",
       [](DialOutTest& f) { f.Modem().claimError = EBUSY; },
       "the dial-out modem cannot be used now", 0, false, 0},
      {"SIGHUP while the modem dials",
       [](DialOutTest& f) { f.SignalWhileDialling(&FakeHangupSignal::received); },
       "", DoorConsole::kExitCarrierLost, false, 1},
      {"SIGTERM while the modem dials",
       [](DialOutTest& f) { f.SignalWhileDialling(&FakeHangupSignal::endRequested); },
       "", DoorConsole::kExitCarrierLost, false, 1},
      {"the own line ends during the log-on on the modem, while the door waits for the password",
       [](DialOutTest& f) {
         f.Modem().OnDial({"CONNECT 2400"});
         f.Modem().Expect("<Recon>", "Ada Caller\r");
         f.Modem().ExpectThen("Password: ", [&f] { f.Caller().CloseAfter(3.0); });
       },
       "", DoorConsole::kExitCarrierLost, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    s->ctx.config.UseAccessCode = true;
    s->ctx.config.CallBackAttempts = 2;
    c.script(*this);
    Validate();
    EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
    EXPECT_NE(s->ctx.state.Result, SessionResult::kValidated);
    EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
    EXPECT_EQ(s->t.FileExists("VTVR.NVL"), c.notValidatedLog);
    EXPECT_EQ(s->ctx.console->ExitRequest, c.exitRequest);
    EXPECT_EQ(Modem().dialed.size(), c.dials);
    ExpectLinesLeftRight();
    const std::string& own = Caller().online;
    if (*c.told != 0) {
      EXPECT_TRUE(Has(own, "<CallNotVal " + std::string(c.told) + ">")) << own;
    } else {
      EXPECT_FALSE(Has(own, "<CallNotVal")) << own;
      EXPECT_TRUE(Has(Trace(), "The caller's line ended during the call-back")) << Trace();
    }
    EXPECT_FALSE(Has(own, "<CallValid>")) << own;
    EXPECT_TRUE(Has(Trace(), c.traced)) << Trace();
    if (!s->ctx.host.AskPassword) {
      EXPECT_FALSE(Has(Modem().online, "Password: ")) << Modem().online;
    }
  }
}

TEST_F(ValidationFlowTest, FailedQualificationsAreReportedTogetherAndNothingIsDialled) {
  Remote();
  s->ctx.door.SecurityLevel = 5;
  s->ctx.door.MinutesLeft = 2;
  Validate();
  EXPECT_TRUE(s->modem.dialed.empty());
  const std::string& seen = s->modem.online;
  EXPECT_TRUE(Has(seen, "<BadSec>"));
  EXPECT_TRUE(Has(seen, "<NotEnou>"));
  EXPECT_TRUE(Has(seen, "<NoQual>"));
  EXPECT_EQ(s->ctx.door.SecurityLevel, 5);
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotQualified);
}

TEST_F(ValidationFlowTest, PreDialPromptKeys) {
  struct Case {
    const char* key;
    bool allowGoodbye;
    bool dials;
    int hangUps;
  } cases[] = {{"a", true, false, 0}, {"g", true, false, 1}, {"g", false, true, 1}};
  for (const Case& c : cases) {
    Session(true);
    s->ctx.config.AllowGoodbye = c.allowGoodbye;
    s->Open();
    s->modem.Connect();
    s->modem.Expect("Abort call-back", c.key);
    Validate();
    EXPECT_EQ(!s->modem.dialed.empty(), c.dials) << c.key << c.allowGoodbye;
    EXPECT_EQ(Has(s->modem.online, "<Aborted>"), !c.dials) << c.key;
    EXPECT_EQ(std::min(s->modem.hangUps, 1), c.hangUps) << c.key << c.allowGoodbye;
    if (!c.dials) {
      EXPECT_EQ(s->ctx.state.Result, SessionResult::kQuit) << c.key;
    }
  }
}

TEST_F(ValidationFlowTest, ValidatedCallerCalledAnywayKeepsEverything) {
  Session(true);
  s->Open();
  s->modem.Connect();
  s->ctx.door.SecurityLevel = 30;
  s->modem.Expect("<CallAny>", "y");
  s->modem.Expect("Abort call-back", "\r");
  CallerLogsOn();
  Validate();
  EXPECT_EQ(s->modem.dialed.size(), 1u);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 30);
  EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotValidated);  // nothing was raised

  // Answered no: the caller leaves before any call.
  Session(true);
  s->Open();
  s->modem.Connect();
  s->ctx.door.SecurityLevel = 30;
  s->modem.Expect("<CallAny>", "n");
  Validate();
  EXPECT_TRUE(s->modem.dialed.empty());
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kQuit);
}

TEST_F(ValidationFlowTest, QueuedConferencesAreGrantedInTheUserRecord) {
  Remote("[ConferenceQueue]\r\n3\r\n600\r\nnews\r\n9\r\n");
  s->ctx.config.ConferenceAccess = true;
  CallerLogsOn();
  Validate();
  const UserRecord record = ReadUserRecord(s->ctx, 1);
  EXPECT_EQ(record.SecurityLevel, 20);  // rewritten with the conferences
  const UserRecord before = UserRecord::Decode(test::UserRecordBytes({"ADA CALLER", "200-234-5678", 10}, 2));
  EXPECT_EQ(record.ConferenceBytes[0], before.ConferenceBytes[0] | 0x04);
  EXPECT_EQ(record.ConferenceBytes[1], before.ConferenceBytes[1] | 0x01);
  for (std::size_t i = 2; i < record.ConferenceBytes.size(); ++i) {
    EXPECT_EQ(record.ConferenceBytes[i], before.ConferenceBytes[i]) << i;
  }
}

TEST_F(ValidationFlowTest, LongDistanceQuestionAndRules) {
  // 200-999 is in the own area code but not a local exchange; 300 is another
  // area code.
  struct Case {
    const char* phone;
    bool askLd;
    bool ldEnabled;
    bool ldTimesOpen;
    bool hangUpOnAbort;
    std::int32_t level;  // above MaxSecurity: asked CallAny first
    const char* ldAnswer;  // "" when not asked
    const char* reason;
    const char* dialed;  // "" when nothing is dialled
  } cases[] = {
      {"200-999-1234", false, true, true, false, 10, "", "<BadExch>", ""},
      {"200-999-1234", true, false, true, false, 10, "n", "<ExchangeL 999>", "ATDP999-1234"},
      {"200-999-1234", true, true, true, false, 10, "y", "<ValidTo>", "ATDP1-999-1234"},
      {"300-555-1212", true, true, false, false, 10, "", "<LDTimeL>", ""},
      {"300-555-1212", true, true, true, false, 30, "", "<NoLD>", ""},
      {"300-555-1212", true, false, true, true, 10, "", "<AbortDisc>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phone) + " " + c.reason);
    Session(true);
    ConfigRecord& cfg = s->ctx.config;
    cfg.AskLd = c.askLd;
    cfg.LdValidation = c.ldEnabled;
    cfg.HangUpOnAbort = c.hangUpOnAbort;
    cfg.LdHangUpBelowBaud = 0;
    if (!c.ldTimesOpen) cfg.LdCallBackTimes = TimeSlotMask{};
    s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = c.phone;
    s->ctx.door.SecurityLevel = c.level;
    s->Open();
    s->modem.Connect();
    if (c.level > 10) s->modem.Expect("<CallAny>", "y");
    if (*c.ldAnswer != '\0') s->modem.Expect("<AskLD RIVERTON>", c.ldAnswer);
    s->modem.Expect("Abort call-back", "\r");
    CallerLogsOn();
    s->ctx.config.BbsCity = "RIVERTON";
    Validate();

    const std::string seen = s->modem.online + Trace();
    EXPECT_TRUE(Has(seen, c.reason)) << seen;
    EXPECT_EQ(Has(seen, "<AskLD"), *c.ldAnswer != '\0');
    if (*c.dialed == '\0') {
      EXPECT_TRUE(s->modem.dialed.empty());
      EXPECT_EQ(s->modem.hangUps, c.hangUpOnAbort ? 1 : 0);
      EXPECT_EQ(s->ctx.door.SecurityLevel, c.level);
    } else {
      EXPECT_EQ(s->modem.dialed, std::vector<std::string>{c.dialed});
      EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
    }
  }
}

TEST_F(ValidationFlowTest, WhoIsDroppedAfterValidation) {
  // The caller is on at 2400 bps; the call-back is a second call, so a drop
  // shows as a second hang-up.
  struct Case {
    const char* phone;
    std::int32_t ldHangUpBelowBaud;
    bool hangUpLocal;
    bool preValidated;
    const char* message;  // "" when not dropped
  } cases[] = {
      {"300-555-1212", -1, false, false, "<HangUpLD>"},
      {"300-555-1212", 9600, false, false, "<HangUpLD>"},
      {"300-555-1212", 2400, false, false, ""},
      {"200-234-5678", -1, false, false, ""},
      {"200-234-5678", -1, true, false, "<HangUpLoc>"},
      {"300-555-1212", -1, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phone) + " " + std::to_string(c.ldHangUpBelowBaud));
    Remote(c.preValidated ? "[PreValidated]\r\n300-555-1212\r\n" : "");
    ConfigRecord& cfg = s->ctx.config;
    cfg.LdValidation = true;
    cfg.LdHangUpBelowBaud = c.ldHangUpBelowBaud;
    cfg.HangUpLocal = c.hangUpLocal;
    s->ctx.door.PhoneNumber = s->ctx.door.HostPhoneNumber = c.phone;
    if (!c.preValidated) CallerLogsOn();
    Validate();

    EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
    const bool dropped = *c.message != '\0';
    EXPECT_EQ(Has(s->modem.online, "<HangUpL"), dropped) << s->modem.online;
    if (dropped) {
      EXPECT_TRUE(Has(s->modem.online, c.message)) << s->modem.online;
    }
    EXPECT_EQ(s->modem.hangUps, c.preValidated ? 0 : (dropped ? 2 : 1));
  }
}

TEST_F(ValidationFlowTest, BirthDateIsAskedOnlyWhenKnown) {
  for (const char* birthDate : {"01/02/70", ""}) {
    SCOPED_TRACE(birthDate);
    Remote();
    s->ctx.config.DoorInfoOption = 1;
    s->ctx.door.BirthDate = birthDate;
    // With a birth date: one wrong, then the right one. Without: a question
    // would wait for keys that never come and the log-on would fail.
    CallerLogsOn(*birthDate != '\0' ? "secret\r" "121299\r" "010270\r" : "secret\r");
    Validate();
    EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
    const std::string trace = Trace();
    EXPECT_EQ(Has(trace, "<BadBDate 12/12/99>"), *birthDate != '\0') << trace;
    EXPECT_FALSE(Has(trace, "<WrongBDat>"));
    EXPECT_EQ(Has(s->Screen(), "[01/02/70]"), *birthDate != '\0');
    EXPECT_EQ(Occurrences(s->Screen(), kAskBirthPrompt.defaultText), *birthDate != '\0' ? 2u : 0u);
  }
}

TEST_F(ValidationFlowTest, SysopCallBackSkipsQualificationAndAccessCodeAndRaisesNothing) {
  Remote();
  s->ctx.state.SysopCallBack = true;
  s->ctx.config.UseAccessCode = true;
  s->ctx.door.SecurityLevel = 5;  // below MinSecurity
  s->ctx.door.MinutesLeft = 2;
  CallerLogsOn();
  Validate();
  EXPECT_EQ(s->modem.dialed.size(), 1u);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 5);
  EXPECT_FALSE(s->ctx.state.Disqualified);
  EXPECT_FALSE(Has(s->modem.online, "<AccessC"));
  EXPECT_FALSE(Has(s->modem.online, "<AskAccess>"));
  EXPECT_TRUE(Has(Trace(), "<OnLineC>")) << Trace();
  EXPECT_FALSE(Has(Trace(), "<ValidTo>"));
  EXPECT_FALSE(s->t.FileExists("VTVR.VAL"));
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kNotValidated);
}

TEST_F(ValidationFlowTest, AskPasswordNoLeavesThePasswordToTheAccessCode) {
  struct Case {
    std::vector<std::string> codes;  // typed at the access code question
    int level;
  } cases[] = {{{"sbcdefgh\r"}, 20}, {{"guess1\r", "guess2\r", "guess3\r"}, 10}};
  for (const Case& c : cases) {
    Remote();
    s->ctx.host.AskPassword = false;
    s->ctx.config.UseAccessCode = true;
    s->t.random.Script({1, 2, 3, 4, 5, 6, 7});
    s->modem.OnDial({"CONNECT 2400"});
    s->modem.Expect("<Recon>", "Ada Caller\r");
    for (const std::string& code : c.codes) s->modem.Expect("<AskAccess>", code);
    Validate();
    EXPECT_EQ(s->ctx.door.SecurityLevel, c.level) << c.codes.front();
    EXPECT_FALSE(Has(s->modem.online, "Password: ")) << s->modem.online;
    EXPECT_EQ(Occurrences(s->modem.online, "<AskAccess>"), c.codes.size());
  }

  // The sysop's on-line call-back asks no access code: the password stays.
  Remote();
  s->ctx.host.AskPassword = false;
  s->ctx.config.UseAccessCode = true;
  s->ctx.state.SysopCallBack = true;
  CallerLogsOn();
  Validate();
  EXPECT_TRUE(Has(s->modem.online, "Password: "));
  EXPECT_TRUE(Has(Trace(), "<OnLineC>")) << Trace();
}

// A drop file without a password (DOOR32.SYS, DORINFO, a package's
// placeholder read as none): the re-login never asks for it, and the access
// code stands in, also where UseAccessCode is off.
TEST_F(ValidationFlowTest, APasswordTheDoorDoesNotKnowIsNeverAsked) {
  for (bool useAccessCode : {false, true}) {
    SCOPED_TRACE(useAccessCode);
    Remote();
    s->ctx.door.UserPassword = "";
    s->ctx.config.UseAccessCode = useAccessCode;
    s->t.random.Script({1, 2, 3, 4, 5, 6, 7});
    s->modem.OnDial({"CONNECT 2400"});
    s->modem.Expect("<Recon>", "Ada Caller\r");
    s->modem.Expect("<AskAccess>", "sbcdefgh\r");
    Validate();
    EXPECT_TRUE(Has(s->modem.online, "<AccessC SBCDEFGH>")) << s->modem.online;
    EXPECT_FALSE(Has(s->modem.online, "Password: ")) << s->modem.online;
    EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  }
  // A VTVR.INI of a board that never used access codes may have no AccessC
  // text: the caller is still shown the code that stands in (else no one
  // could be validated), in the built-in words.
  Remote();
  std::string ini = test::CallBackIni() + std::string(kLocalExchange);
  ini.erase(ini.find("AccessC=<AccessC %1>\r\n"), std::string_view("AccessC=<AccessC %1>\r\n").size());
  s->t.WriteFile("VTVR.INI", ini);
  s->ctx.ini = IniFile::Load(s->t.env().fs, s->t.screen, "VTVR.INI", IniFile::kDoorFlags);
  s->ctx.door.UserPassword = "";
  s->t.random.Script({1, 2, 3, 4, 5, 6, 7});
  s->modem.OnDial({"CONNECT 2400"});
  s->modem.Expect("<Recon>", "Ada Caller\r");
  s->modem.Expect("<AskAccess>", "sbcdefgh\r");
  Validate();
  EXPECT_TRUE(Has(s->modem.online, "Your access code is SBCDEFGH")) << s->modem.online;
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);

  // An empty answer proves nothing: a wrong code is refused.
  Remote();
  s->ctx.door.UserPassword = "";
  s->modem.OnDial({"CONNECT 2400"});
  s->modem.Expect("<Recon>", "Ada Caller\r");
  for (int i = 0; i < 3; ++i) s->modem.Expect("<AskAccess>", "\r");
  Validate();
  EXPECT_EQ(s->ctx.door.SecurityLevel, 10);
}

TEST_F(ValidationFlowTest, ValidatedCommandRunsOnlyAfterARaisedLevel) {
  FakeProcessRunner runner;
  Remote();
  s->env.processes = &runner;
  s->ctx.host.ValidatedCommand = "/opt/bbs/setlevel %R %L %N";
  CallerLogsOn();
  Validate();
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].argv, (std::vector<std::string>{"/opt/bbs/setlevel", "2", "20", "ADA CALLER"}));

  // A failing command is reported; the validation stands.
  Remote();
  s->env.processes = &runner;
  s->ctx.host.ValidatedCommand = "/opt/bbs/setlevel %R";
  runner.result = ProcessResult{0, false, 1, 0, "no such user"};
  CallerLogsOn();
  Validate();
  EXPECT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(s->ctx.door.SecurityLevel, 20);
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kValidated);
  EXPECT_TRUE(Has(s->Screen(), "ValidatedCommand failed: setlevel exit status 1"));
  EXPECT_FALSE(Has(s->modem.online, "ValidatedCommand"));  // never to the caller

  // Not validated: nothing runs.
  Remote();
  s->env.processes = &runner;
  s->ctx.host.ValidatedCommand = "/opt/bbs/setlevel %R";
  CallerLogsOn("wrong\rwrong\rwrong\r");
  Validate();
  EXPECT_EQ(runner.calls.size(), 2u);
}

// The closing display says access is active only when the level reached
// the BBS by a way it reads: the door file written back in the DOOR.SYS
// layout (DOOR32.SYS and DORINFO are never read back), the user record, or
// a ValidatedCommand that succeeded. Otherwise the caller is told the
// number is verified and the sysop finishes; HEYSYSOP.LOG and the trace say
// what failed.
TEST_F(ValidationFlowTest, TheClosingDisplayTellsWhetherTheLevelReachedTheBbs) {
  struct Case {
    const char* name;
    DoorFileKind kind;
    const char* doorFile;  // the path written back to
    bool userFile;
    int commandStatus;     // -1 = no ValidatedCommand
    bool reached;
    const char* why;       // in HEYSYSOP.LOG and the trace when not reached
    const char* package = "";  // the node's BbsPackage
  } cases[] = {
      {"DOOR.SYS written back", DoorFileKind::kDoorSys, "VTDOORS.DAT", false, -1, true, ""},
      {"DOOR32.SYS, no user file, no command", DoorFileKind::kDoor32, "door32.sys", false, -1, false,
       "door32.sys; UserFile=none; no ValidatedCommand"},
      {"DOOR32.SYS, the command succeeds", DoorFileKind::kDoor32, "door32.sys", false, 0, true, ""},
      {"DOOR32.SYS, the command fails", DoorFileKind::kDoor32, "door32.sys", false, 1, false,
       "ValidatedCommand failed"},
      {"DOOR.SYS that cannot be written", DoorFileKind::kDoorSys, "gone/VTDOORS.DAT", false, -1, false,
       "gone/VTDOORS.DAT not written"},
      // A package's DOOR.SYS counts only where the package reads it back
      // (Synchronet with "Modify User Data"; WWIV reads nothing back).
      {"Synchronet's DOOR.SYS", DoorFileKind::kDoorSys, "DOOR.SYS", false, -1, true, "", "synchronet"},
      {"WWIV's DOOR.SYS, no command", DoorFileKind::kDoorSys, "DOOR.SYS", false, -1, false,
       "the BBS reads nothing back from", "wwiv"},
      {"WWIV's DOOR.SYS, the command succeeds", DoorFileKind::kDoorSys, "DOOR.SYS", false, 0, true, "", "wwiv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessRunner runner;
    Remote("[PreValidated]\r\n200-234-5678\r\n[Node1]\r\nBbsPackage=" + std::string(c.package) + "\r\n");
    s->t.WriteFile("CBCLOSE.ASC", "<CBCLOSE>");
    s->ctx.config.SysopNote = true;
    s->ctx.door.Kind = c.kind;
    s->ctx.door.DoorFilePath = c.doorFile;
    s->ctx.host.NoUserFile = !c.userFile;
    s->env.processes = &runner;
    if (c.commandStatus >= 0) {
      s->ctx.host.ValidatedCommand = "/opt/bbs/setlevel %R %L";
      runner.result = ProcessResult{0, false, c.commandStatus, 0, ""};
    }
    Validate();
    const std::string note = s->t.FileExists("HEYSYSOP.LOG") ? s->t.ReadFile("HEYSYSOP.LOG") : "";
    EXPECT_EQ(Has(s->modem.online, "<CBCLOSE>"), c.reached) << s->modem.online;
    EXPECT_EQ(Has(s->modem.online, "<ValidTo>"), c.reached) << s->modem.online;
    EXPECT_EQ(Has(s->modem.online, "<NotRaised>"), !c.reached) << s->modem.online;
    EXPECT_EQ(s->ctx.state.Result, c.reached ? SessionResult::kPreValidated : SessionResult::kVerifiedNotRaised);
    EXPECT_EQ(Has(note, "ADA CALLER was changed to"), c.reached) << note;
    EXPECT_EQ(Has(note, "ADA CALLER was NOT changed to"), !c.reached) << note;
    if (!c.reached) {
      EXPECT_TRUE(Has(note, c.why)) << note;
      EXPECT_TRUE(Has(Trace(), "Level 20 not raised on the BBS:")) << Trace();
      // The trace has the same, over continuation lines.
      std::string_view why = c.why;
      for (std::size_t cut; !why.empty(); why.remove_prefix(cut == why.npos ? why.size() : cut + 2)) {
        cut = why.find("; ");
        EXPECT_TRUE(Has(Trace(), std::string(why.substr(0, cut)))) << Trace();
      }
    }
    EXPECT_TRUE(Has(s->t.ReadFile("VTVR.VAL"), "200-234-5678 at "));  // the number counts as validated
  }

  // A note that cannot be written (HostWorkDir missing) does not end the
  // run: the trace says so, and the caller has been told the truth.
  Remote("[PreValidated]\r\n200-234-5678\r\n");
  s->ctx.door.Kind = DoorFileKind::kDoor32;
  s->ctx.host.NoUserFile = true;
  s->ctx.config.HostWorkDir = "nohost/";
  Validate();
  EXPECT_EQ(s->ctx.state.Result, SessionResult::kVerifiedNotRaised);
  EXPECT_TRUE(Has(Trace(), "HEYSYSOP.LOG not written: ")) << Trace();
  EXPECT_TRUE(Has(s->modem.online, "<NotRaised>"));
}

TEST(DialNumberTest, BuildsTheDialStringFromTheNumber) {
  struct Case {
    const char* number;
    bool longDistance;
    bool localSpecial;
    bool ownAreaCodeLd;
    const char* expected;
  } cases[] = {
      {"200-234-5678", false, false, false, "234-5678"},
      {"200-234-5678", true, false, false, "1-234-5678"},
      {"200-234-5678", true, false, true, "1-200-234-5678"},
      {"300-555-1212", true, false, false, "1-300-555-1212"},
      {"300-555-1212-99", true, false, false, "1-300-555-1212"},  // 14 characters at most
      {"300-555-1212", false, false, false, "300-555-1212"},
      {"300-555-1212", false, true, false, "9,300-555-1212"},
      // Whatever the number holds, only digits and dashes are dialled.
      {"200-234-56;H0", false, false, false, "234-560"},
      {"300+555 ATZ&F", false, false, false, "300555"},
  };
  ConfigRecord config;
  config.LocalAreaCode = "200";
  config.LdDialPrefix = "1-";
  config.LocalSpecialPrefix = "9,;X";
  for (const Case& c : cases) {
    config.DialOwnAreaCodeLd = c.ownAreaCodeLd;
    EXPECT_EQ(BuildDialNumber(config, c.number, c.longDistance, c.localSpecial), c.expected) << c.number;
  }
}

// A prefix never pushes a digit of the number out of the 14 characters: a
// cut number is another number, or none.
TEST(DialNumberTest, NoDigitOfTheNumberIsCutOff) {
  struct Case {
    const char* prefix;
    const char* expected;  // "" = no dial string
  } cases[] = {
      {"1-", "1-300-555-1212"},
      {"9,1-", "9,1-3005551212"},
      {"0,1", "0,13005551212"},
      {"91234", ""},  // five digits and ten: no room
      // A tone code (cancel call waiting) stays whole: without its "*" the
      // "70" would begin another number.
      {"*70,", "*70,3005551212"},
  };
  ConfigRecord config;
  config.LocalAreaCode = "200";
  for (const Case& c : cases) {
    config.LdDialPrefix = c.prefix;
    const std::string dial = BuildDialNumber(config, "300-555-1212", true, false);
    EXPECT_EQ(dial, c.expected) << c.prefix;
    if (dial.empty()) {
      EXPECT_TRUE(DialsAServiceCode(config, dial, true, false));
    }
  }
}

// Only a whole area code of three digits is cut off: a setting of "20" is
// no area code, and cutting "201-" would dial 555-1234 of the own area, a
// line other than the one judged.
TEST(DialNumberTest, OnlyTheWholeOwnAreaCodeIsCutOff) {
  ConfigRecord config;
  config.LdDialPrefix = "1-";
  for (const char* area : {"20", "2"}) {
    config.LocalAreaCode = area;
    EXPECT_EQ(BuildDialNumber(config, "201-555-1234", false, false), "201-555-1234") << area;
    EXPECT_EQ(BuildDialNumber(config, "201-555-1234", true, false), "1-201-555-1234") << area;
  }
}

// What a dial string reaches after the settings' prefix: a line, or an
// operator or service that no call-back may dial.
TEST(DialNumberTest, AServiceCodeAfterThePrefixesIsNeverDialled) {
  struct Case {
    const char* dial;
    bool longDistance;
    bool localSpecial;
    bool refused;
  } cases[] = {
      {"234-5678", false, false, false},
      {"1-300-555-1212", true, false, false},
      {"9,300-555-1212", false, true, false},
      {"911-1234", false, false, true},
      {"411-1234", false, false, true},
      {"011-1234", false, false, true},
      {"0", false, false, true},
      {"1-911-1234", true, false, true},       // after LdDialPrefix
      {"1-1-911-1234", true, false, true},     // and a long-distance 1 of the number
      {"1-0-300-555-12", true, false, true},
      {"9,911-1234", false, true, true},       // after LocalSpecialPrefix
      {"1-", true, false, true},               // nothing after the prefix
      // A 1 as the second or third digit is a line like any other: only
      // N11 is a service.
      {"212-555-1212", false, false, false},
      {"1-312-555-1212", true, false, false},
      {"415-555-1234", false, false, false},
      {"1-617-555-1234", true, false, false},
      {"1-1-617-555-1234", true, false, false},
      {"9,510-1234", false, true, false},
      {"211-1234", false, false, true},
      {"1-611-555-1234", true, false, true},
  };
  ConfigRecord config;
  config.LdDialPrefix = "1-";
  config.LocalSpecialPrefix = "9,";
  for (const Case& c : cases) {
    EXPECT_EQ(DialsAServiceCode(config, c.dial, c.longDistance, c.localSpecial), c.refused) << c.dial;
  }
  // An outside-line 0 of the sysop's prefix is the sysop's, not the number's.
  config.LdDialPrefix = "0,1";
  EXPECT_FALSE(DialsAServiceCode(config, "0,1300-555-1212", true, false));
}

TEST(LongDistanceSettingTest, SetFlagEnablesLongDistanceCallBack) {
  ConfigRecord config;
  EXPECT_FALSE(LongDistanceCallBackEnabled(config));  // the default refuses toll calls
  config.LdValidation = true;
  EXPECT_TRUE(LongDistanceCallBackEnabled(config));
}

}  // namespace
}  // namespace vtvr
