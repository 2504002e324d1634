#include "callback/voice_settings.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

// Toll fraud is the threat: only the digits of the dial string the modem
// rules made reach the URI, and only in the sysop's plain template.
TEST(VoiceSettingsTest, TheDialPlanTakesOnlyTheDigitsOfTheDialString) {
  struct Case {
    const char* templ;
    const char* dial;
    const char* uri;  // "" = refused
  } cases[] = {
      {"sip:+1%P@provider.example", "201-555-1234", "sip:+12015551234@provider.example"},
      {"sip:%P@provider.example;user=phone", "1-201-555-1234", "sip:12015551234@provider.example;user=phone"},
      {"tel:%P", "555-1234", "tel:5551234"},
      {"sip:%P@provider.example", "9,555-1234", ""},      // a modem pause
      {"sip:%P@provider.example", "*70,555-1234", ""},    // a tone key
      {"sip:%P@provider.example", "555-1234#", ""},
      {"sip:%P@provider.example", "555-1234@evil", ""},
      {"sip:%P@provider.example", "555 1234", ""},
      {"sip:%P@provider.example", "12", ""},              // too few digits
      {"sip:%P@provider.example", "1234567890123456", ""},  // more than E.164
      {"sip:provider.example", "555-1234", ""},           // no %P
      {"sip:%P%P@provider.example", "555-1234", ""},
      {"http://%P", "555-1234", ""},
      {"sip:%P@provider.example\n/dial sip:x", "555-1234", ""},
      {"sip:%P@provider.example x", "555-1234", ""},
      {"sip:%P@<provider>", "555-1234", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templ) + " / " + c.dial);
    std::string why;
    EXPECT_EQ(VoiceUri(c.templ, c.dial, why), c.uri);
    EXPECT_EQ(why.empty(), std::string_view(c.uri) != "");
  }
}

TEST(VoiceSettingsTest, TheAgentsAccountLineNeverTransfersOrAnswers) {
  std::string why;
  EXPECT_EQ(AgentAccountLine("# mine\n\n<sip:bbs@provider.example>;auth_pass=x;call_transfer=yes;ANSWERMODE=auto;regint=600\n"
                             "<sip:second@provider.example>\n",
                             why),
            "<sip:bbs@provider.example>;auth_pass=x;regint=600;call_transfer=no;answermode=manual");
  EXPECT_EQ(AgentAccountLine("<sip:bbs@provider.example;transport=tcp>", why),
            "<sip:bbs@provider.example;transport=tcp>;call_transfer=no;answermode=manual");
  EXPECT_EQ(AgentAccountLine("sip:bbs@provider.example", why), "");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(AgentAccountLine("# nothing\n", why), "");
  EXPECT_EQ(why, "the account file holds no account line");
}

TEST(VoiceSettingsTest, AnAccountRegistersUnlessItsIntervalIsZero) {
  EXPECT_TRUE(AccountRegisters("<sip:a@b>;auth_pass=x"));
  EXPECT_TRUE(AccountRegisters("<sip:a@b>;regint=600"));
  EXPECT_FALSE(AccountRegisters("<sip:a@b>;regint=0;call_transfer=no"));
  EXPECT_FALSE(AccountRegisters("<sip:a@b>;regint=00"));
}

}  // namespace
}  // namespace vtvr
