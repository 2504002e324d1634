#include "callback/voice_settings.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

int Count(std::string_view text, std::string_view word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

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
                             "", "sip:%P@provider.example", why),
            "<sip:bbs@provider.example>;auth_pass=x;regint=600;call_transfer=no;answermode=manual;"
            "outbound=\"sip:provider.example\"");
  EXPECT_EQ(AgentAccountLine("sip:bbs@provider.example", "", "sip:%P@provider.example", why), "");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(AgentAccountLine("# nothing\n", "", "sip:%P@provider.example", why), "");
  EXPECT_EQ(why, "the account file holds no account line");
  // A quoted value may hold ';': what looks like a parameter in it is not
  // one, and a quote left open is refused rather than guessed at.
  EXPECT_EQ(AgentAccountLine("<sip:bbs@p.example>;outbound=\"sip:p.example;call_transfer=yes\";auth_pass=x", "",
                             "sip:%P@p.example", why),
            "<sip:bbs@p.example>;outbound=\"sip:p.example;call_transfer=yes\";auth_pass=x;call_transfer=no;"
            "answermode=manual");
  EXPECT_EQ(AgentAccountLine("<sip:bbs@p.example>;outbound=\"sip:p.example;auth_pass=x", "", "sip:%P@p.example", why),
            "");
  EXPECT_EQ(why, "the account line has a quote that is not closed");
}

// baresip follows a 3xx redirect of its INVITE by itself; only a fixed
// outbound proxy keeps the redirected INVITE (and its digest) away from
// the address the redirect names. Every account line the door writes has
// one, from the sysop's settings only.
TEST(VoiceSettingsTest, EveryRequestOfTheAgentGoesThroughTheProvider) {
  struct Case {
    const char* account;
    const char* proxy;  // [Voice] Proxy
    const char* templ;  // [Voice] Uri
    const char* route;  // the outbound parameter written; "" = refused
  } cases[] = {
      {"<sip:bbs@reg.example>", "", "sip:+1%P@calls.example:5070", "outbound=\"sip:calls.example:5070\""},
      {"<sip:bbs@reg.example>", "", "sips:%P@calls.example;transport=TLS;user=phone",
       "outbound=\"sips:calls.example;transport=tls\""},
      {"<sip:bbs@reg.example;transport=tcp>", "", "tel:%P", "outbound=\"sip:reg.example;transport=tcp\""},
      {"<sip:bbs@reg.example>", "sip:edge.example;transport=tcp", "sip:%P@calls.example",
       "outbound=\"sip:edge.example;transport=tcp\""},
      // The sysop's own proxy in the account stays, unless Proxy says another.
      {"<sip:bbs@reg.example>;outbound=\"sip:edge.example;transport=tcp\";outbound2=sip:edge2.example", "",
       "sip:%P@calls.example", "outbound=\"sip:edge.example;transport=tcp\";outbound2=sip:edge2.example"},
      {"<sip:bbs@reg.example>;outbound=sip:old.example;outbound2=sip:old2.example", "sip:new.example",
       "sip:%P@calls.example", "outbound=\"sip:new.example\""},
      // The digits never choose the host.
      {"<sip:bbs@reg.example>", "", "sip:x@%P.example", "outbound=\"sip:reg.example\""},
      {"<tel:5551234>", "", "tel:%P", ""},
      {"<sip:bbs@reg.example>", "http://edge.example", "sip:%P@calls.example", ""},
      {"<sip:bbs@reg.example>", "sip:edge.example\"x", "sip:%P@calls.example", ""},
      {"<sip:bbs@reg.example>", "sip:%P@edge.example", "sip:%P@calls.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " / " + c.proxy + " / " + c.templ);
    std::string why;
    const std::string line = AgentAccountLine(c.account, c.proxy, c.templ, why);
    if (std::string_view(c.route).empty()) {
      EXPECT_EQ(line, "");
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_NE(line.find(c.route), std::string::npos) << line;
    EXPECT_EQ(Count(line, "outbound"), Count(c.route, "outbound")) << line;  // no other proxy left in it
  }
}

TEST(VoiceSettingsTest, AnAccountRegistersUnlessItsIntervalIsZero) {
  EXPECT_TRUE(AccountRegisters("<sip:a@b>;auth_pass=x"));
  EXPECT_TRUE(AccountRegisters("<sip:a@b>;regint=600"));
  EXPECT_FALSE(AccountRegisters("<sip:a@b>;regint=0;call_transfer=no"));
  EXPECT_FALSE(AccountRegisters("<sip:a@b>;regint=00"));
}

}  // namespace
}  // namespace vtvr
