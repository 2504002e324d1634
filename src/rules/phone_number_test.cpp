#include "rules/phone_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vtvr {
namespace {

// A length-prefixed field as a user record or an index entry holds it.
std::string Field(std::string_view text, std::size_t lengthByte) {
  std::string f(1, static_cast<char>(lengthByte));
  f += text;
  f.resize(1 + 21, '\0');
  return f;
}

TEST(PhoneKeyTest, NumbersThatReachOneLineShareAKey) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"200-236-1234", "200-236-1234", true},
      {"200-236-1234", "200.236.1234 x1", true},    // the dial string takes 2002361234
      {"200-236-1234", "(200) 236-1234", true},
      {"200-236-1234", "2002361234", true},
      {"200-236-1234", "200-236-12345", true},      // the fifth digit is dialled into the call
      {"200-236-1234", "1-200-236-1234", true},     // the long-distance prefix
      {"1-200-236-1234", "1-200-236-12", false},
      {"100-236-1234", "100-236-1234", true},       // a 1 before only nine more digits stays
      {"100-236-1234", "002-361-234", false},
      {"200-236-1234", "200-236-1235", false},
      {"200-236-1234", "236-1234", false},
      {"200-236-1234", "             2002361234", false},  // past the 14 characters a dial string takes
      {"3", "200-999-3333", false},
      {"", "", false},                               // no digits: no key, equal to nothing
      {"Unknown", "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(PhoneKey(c.a).Matches(c.b), c.same);
    EXPECT_EQ(PhoneKey(c.b).Matches(c.a), c.same);
  }
}

TEST(PhoneKeyTest, FieldsInPlaceCompareLikeTheirTexts) {
  const PhoneKey key("200-236-1234");
  struct Case {
    std::string field;
    bool same;
  } cases[] = {
      {Field("200-236-1234", 12), true},
      {Field("200-236-1235", 12), false},
      {Field("200.236.1234", 12), true},
      {Field("200-236-1234 x1", 15), true},   // a length byte past 12 in a build entry
      {Field("200-236-1234", 4), false},      // only the length byte's characters count
      {Field("2a0-236-1234", 12), false},     // host shape, but not its digits
      {Field("", 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.substr(1, 15));
    EXPECT_EQ(key.MatchesField(reinterpret_cast<const unsigned char*>(c.field.data()), 21), c.same);
  }
  // A short key never takes the host-form shortcut.
  const std::string seven = Field("236-1234", 8);
  EXPECT_TRUE(PhoneKey("236.1234").MatchesField(reinterpret_cast<const unsigned char*>(seven.data()), 21));
  // The capacity cuts what is read.
  const std::string longer = Field("200-236-1234", 12);
  EXPECT_FALSE(key.MatchesField(reinterpret_cast<const unsigned char*>(longer.data()), 8));
}

// Seven digits are dialled in the own area: with its code given, they are
// that line, for the key and for the numbers and fields it is compared with.
TEST(PhoneKeyTest, SevenDigitsAreALineOfTheOwnAreaCode) {
  struct Case {
    const char* a;
    const char* b;
    const char* area;
    bool same;
  } cases[] = {
      {"236-1234", "200-236-1234", "200", true},
      {"236-1234", "1-200-236-1234", "200", true},
      {"236-1234", "300-236-1234", "200", false},
      {"236-1234", "236.1234", "200", true},
      {"236-1234", "200-236-1234", "", false},    // no own area code: no line known
      {"236-1234", "200-236-1234", "2a0", false},
      {"23-61234", "200-023-6123", "200", false},  // six digits stay six
      {"200-236-1234", "   -236-1234", "200", true},  // the host form's dashes, seven digits
      {"200-236-1234", "200-a3b-12c4", "200", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " in " + c.area);
    EXPECT_EQ(PhoneKey(c.a, c.area).Matches(c.b), c.same);
    EXPECT_EQ(PhoneKey(c.b, c.area).Matches(c.a), c.same);
    const std::string field = Field(c.b, std::string_view(c.b).size());
    EXPECT_EQ(PhoneKey(c.a, c.area).MatchesField(reinterpret_cast<const unsigned char*>(field.data()), 21), c.same);
  }
}

TEST(LineNumberTest, TheHostsFormOfTheLineAndWhetherItMayBeDialled) {
  struct Case {
    const char* number;
    const char* line;  // with the own area code 200
    bool dialable;
  } cases[] = {
      {"200-236-1234", "200-236-1234", true},
      {"1-200-236-1234", "200-236-1234", true},
      {"(300) 555.1234 x9", "300-555-1234", true},
      {"236-1234", "200-236-1234", true},
      {"200-911-1234", "200-911-1234", false},  // a service code as exchange
      {"200-411-1234", "200-411-1234", false},
      {"200-011-1234", "200-011-1234", false},  // an operator's 0
      {"200-123-4567", "200-123-4567", false},
      {"911-555-1234", "911-555-1234", false},  // a service code as area code
      {"123-456-7890", "123-456-7890", false},  // a placeholder some hosts write
      {"023-456-7890", "023-456-7890", false},
      {"200-211-1234", "200-211-1234", false},
      {"200-212-1234", "200-212-1234", true},   // 212 is no N11
      {"200-236-123", "", false},
      {"911", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string line = LineNumber(c.number, "200");
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(IsDialableLineNumber(line), c.dialable);
  }
  EXPECT_EQ(LineNumber("236-1234", ""), "");
  EXPECT_FALSE(IsDialableLineNumber("2002361234"));
}

TEST(PhoneKeyTest, HostFormIsTwelveCharactersWithTheDashesInPlace) {
  EXPECT_TRUE(IsHostFormNumber("200-555-1212"));
  for (const char* bad : {"22222222222222", "200-555-121", "200-555-12a2", "2005551212", "200 555-1212", "",
                          "200-555-1212 "}) {
    EXPECT_FALSE(IsHostFormNumber(bad)) << bad;
  }
}

// The compare in place (word compares and a word test of the host's form)
// gives what picking out the digits gives, for every kind of stored text.
TEST(PhoneKeyTest, CompareAsStoredAgreesWithTheDigits) {
  const std::vector<std::string> texts = {
      "200-234-5678", "200-234-5679", "300-199-5678", "234-5678",     "200 234-5678", "200-234-567x",
      "2002345678",   "1-200-234-5678", "123-456-7890", "200-2345-678", "20:-234-5678", "200-234-5678 ",
      "200/234/5678", "(200)234-5678",  "abc-234-5678", "",             "200-234-56;8", "200-2\x80" "4-5678",
  };
  const std::vector<std::string> numbers = {"200-234-5678", "234-5678", "123-456-7890", "2345678", "20"};
  for (const char* area : {"", "200", "300"}) {
    for (const std::string& number : numbers) {
      const PhoneKey key(number, area);
      for (const std::string& text : texts) {
        const bool byDigits = !key.empty() && PhoneKey(text, area).digits() == key.digits();
        EXPECT_EQ(key.Matches(text), byDigits) << number << " / " << text << " / area " << area;
        unsigned char field[16] = {};
        field[0] = static_cast<unsigned char>(text.size() < 12 ? text.size() : 12);
        std::memcpy(field + 1, text.data(), field[0]);
        const bool fieldByDigits = !key.empty() && PhoneKey(text.substr(0, 12), area).digits() == key.digits();
        EXPECT_EQ(key.MatchesField(field, 12), fieldByDigits) << number << " / field " << text << " / area " << area;
      }
    }
  }
}

// A search of many index entries at once finds what the entry-by-entry
// compare finds, wherever the entry stands: at the start or end of a run
// that is passed whole, in the few left after the last run, beside an
// entry that shares the key's last four characters, and for entries of
// every spelling (one not in the host's form puts its run to the slow way).
TEST(PhoneKeyTest, FindingAnEntryAmongManyAgreesWithEachCompare) {
  constexpr std::size_t kCount = 700;  // two runs of 256 and 188 more
  std::vector<unsigned char> fillers(kCount * 13);
  for (std::size_t i = 0; i < kCount; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "9%02zu-555-%04zu", i % 100, 1000 + i);
    if (i == 300) std::snprintf(text, sizeof text, "901-234-5678");  // the key's last four
    fillers[i * 13] = 12;
    std::memcpy(&fillers[i * 13 + 1], text, 12);
  }
  const std::vector<std::string> texts = {"200-234-5678", "200.234.5678", "2002345678", "234-5678",
                                          "201-234-5678", "1-200-234-56", "",            "abc-234-5678"};
  for (const char* area : {"", "200"}) {
    for (const char* number : {"200-234-5678", "234-5678"}) {
      const PhoneKey key(number, area);
      EXPECT_EQ(key.FindEntry(fillers.data(), kCount), kCount) << number << " / area " << area;
      for (const std::string& text : texts) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{299},
                                     std::size_t{511}, std::size_t{512}, kCount - 1}) {
          std::vector<unsigned char> entries = fillers;
          entries[at * 13] = static_cast<unsigned char>(text.size());
          std::memcpy(&entries[at * 13 + 1], text.data(), text.size());
          const std::size_t expected = key.MatchesField(&entries[at * 13], 12) ? at : kCount;
          EXPECT_EQ(key.FindEntry(entries.data(), kCount), expected)
              << number << " / " << text << " at " << at << " / area " << area;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vtvr
