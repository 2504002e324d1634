#include "rules/phone_confirmation.h"

#include "config/messages.h"
#include "shared/door_exit.h"
#include "support/callback_session.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

using test::CallBackSession;
using test::Occurrences;

class PhoneConfirmationTest : public ::testing::Test {
 protected:
  PhoneConfirmationTest() : s(false) {
    s.Ini();
    s.Open();
  }
  CallBackSession s;
};

TEST_F(PhoneConfirmationTest, ConfirmingChangesAndLogsNothing) {
  s.Keys("y");
  ConfirmPhoneNumber(s.ctx);
  EXPECT_EQ(s.ctx.door.PhoneNumber.view(), "200-234-5678");
  EXPECT_EQ(s.Trace(), "");
}

TEST_F(PhoneConfirmationTest, NewNumberIsEnteredUntilConfirmed) {
  // No, then a number the caller rejects, then an empty entry (the number
  // stays), then Enter (preset yes) on the right one.
  s.Keys("n" "3005551212\r" "n" "\r" "n" "300555" "\b\b\b" "9991234\r" "\r");
  ConfirmPhoneNumber(s.ctx);
  EXPECT_EQ(s.ctx.door.PhoneNumber.view(), "300-999-1234");
  const std::string trace = s.Trace();
  EXPECT_EQ(Occurrences(trace, "<PhoneInc>"), 1u) << trace;
  EXPECT_EQ(Occurrences(trace, "<PhoneCh>"), 1u) << trace;
  EXPECT_EQ(Occurrences(s.Screen(), "<ModemNumb>"), 4u);
  // Each entry is asked for (the default prompt: this INI has no NewPhone).
  EXPECT_EQ(Occurrences(s.Screen(), std::string(kNewPhonePrompt.defaultText)), 3u) << s.Screen();
}

TEST_F(PhoneConfirmationTest, EntryCutOffKeepsTheNumberAndStillLogsTheChange) {
  s.Keys("n" "30055");  // then the keyboard input ends: a time-out
  ConfirmPhoneNumber(s.ctx);
  EXPECT_NE(s.ctx.console->ExitRequest, 0);
  EXPECT_EQ(s.ctx.door.PhoneNumber.view(), "200-234-5678");
  EXPECT_EQ(Occurrences(s.Trace(), "<PhoneCh>"), 1u);
}

// A drop file without a number (DORINFO, DOOR32.SYS, a placeholder read as
// none): nothing to confirm, so the number is asked for at once, also where
// changes are not allowed; empty entries bring no "Is  the number of your
// modem?", and after three the caller is back with none.
TEST_F(PhoneConfirmationTest, WithoutANumberOnFileTheNumberIsAskedAtOnce) {
  for (bool allowChange : {true, false}) {
    SCOPED_TRACE(allowChange);
    CallBackSession fresh(false);
    fresh.Ini();
    fresh.Open();
    fresh.ctx.door.PhoneNumber = "";
    fresh.ctx.config.AllowPhoneChange = allowChange;
    fresh.Keys("\r" "2002345678\r" "y");
    ConfirmPhoneNumber(fresh.ctx);
    EXPECT_EQ(fresh.ctx.door.PhoneNumber.view(), "200-234-5678");
    EXPECT_EQ(Occurrences(fresh.Screen(), "<ModemNumb>"), 1u) << fresh.Screen();
    EXPECT_EQ(Occurrences(fresh.Trace(), "<PhoneInc>"), 0u);
  }
  s.ctx.door.PhoneNumber = "";
  s.Keys("\r\r\r");
  ConfirmPhoneNumber(s.ctx);
  EXPECT_EQ(s.ctx.door.PhoneNumber.view(), "");
  EXPECT_EQ(s.ctx.console->ExitRequest, 0);
  EXPECT_EQ(Occurrences(s.Screen(), "<ModemNumb>"), 0u) << s.Screen();
  EXPECT_EQ(Occurrences(s.Screen(), std::string(kNewPhonePrompt.defaultText)), 3u) << s.Screen();
}

TEST_F(PhoneConfirmationTest, WrongNumberWithoutChangesEndsTheDoor) {
  s.ctx.config.AllowPhoneChange = false;
  s.Keys("n");
  try {
    ConfirmPhoneNumber(s.ctx);
    FAIL() << "the door did not end";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_TRUE(s.Screen().find("<WrongPh>") != std::string::npos);
  // The door closed: the node trace went into the activity log.
  EXPECT_EQ(Occurrences(s.t.ReadFile("VTVR.LOG"), "<PhoneInc>"), 1u);
}

}  // namespace
}  // namespace vtvr
