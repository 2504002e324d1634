/*
 * Checks how user records are decoded, encoded back, judged validated and granted conferences. The
 * encoding tests decode a built record, change a field or none, and compare the result with the
 * starting bytes, so a stray write elsewhere in the record shows up. Some offsets are written as
 * plain numbers, which ties those checks to the file layout and not to the header's constants.
 */
#include "host/user_record.h"

#include "support/user_file_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace vtvr {
namespace {

TEST(UserRecordTest, DecodesTheFieldsAtTheirOffsets) {
  test::UserFields user{"JOHN SMITH", "200-234-5678", -7, 1, "SECOND", 0x12345678};
  auto bytes = test::UserRecordBytes(user, 3);
  // Different values in the first and last of the 64 conference bytes show that the copy covers
  // the whole range, offsets 156 to 219.
  bytes[UserRecord::kConferenceOffset] = 0xA5;
  bytes[UserRecord::kConferenceOffset + 63] = 0x5A;

  UserRecord r = UserRecord::Decode(bytes);
  EXPECT_EQ(r.Name, "JOHN SMITH");
  EXPECT_EQ(r.SecondKey, "SECOND");
  EXPECT_EQ(r.Phone, "200-234-5678");
  // A negative level passes through an unsigned 16-bit read, 0xFFF9, and must come out signed
  // again.
  EXPECT_EQ(r.SecurityLevel, -7);
  EXPECT_EQ(r.Expiration, 0x12345678u);
  EXPECT_EQ(r.ConferenceBytes[0], 0xA5);
  EXPECT_EQ(r.ConferenceBytes[63], 0x5A);
  EXPECT_EQ(r.Deleted, 1);
  EXPECT_FALSE(r.IsLive());
  EXPECT_EQ(r.Encode(), bytes);
}

TEST(UserRecordTest, EncodeChangesOnlyTheChangedFieldsBytes) {
  const auto bytes = test::UserRecordBytes({"JANE DOE", "300-555-1212", 10}, 9);
  UserRecord r = UserRecord::Decode(bytes);
  r.SecurityLevel = 20;
  // Stored low byte first, so offsets 152 to 155 become 00 00 DE 29.
  r.Expiration = 0x29DE0000;
  const auto out = r.Encode();
  for (std::size_t i = 0; i < UserRecord::kSize; ++i) {
    bool level = i >= 114 && i < 116;
    bool expiration = i >= 152 && i < 156;
    if (!level && !expiration) {
      EXPECT_EQ(out[i], bytes[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(out[114], 20);
  EXPECT_EQ(out[115], 0);
  EXPECT_EQ(out[152], 0x00);
  EXPECT_EQ(out[154], 0xDE);
  EXPECT_EQ(out[155], 0x29);
}

// The new name takes offsets 0 to 3, the length byte and three characters; from offset 4 on the
// rest of the old name must still be there.
TEST(UserRecordTest, ShorterNameKeepsTheBytesBehindIt) {
  const auto bytes = test::UserRecordBytes({"A LONGER NAME", "", 0}, 2);
  UserRecord r = UserRecord::Decode(bytes);
  r.Name = "BOB";
  const auto out = r.Encode();
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[1]), 3), "BOB");
  for (std::size_t i = 4; i < UserRecord::kSize; ++i) EXPECT_EQ(out[i], bytes[i]) << "byte " << i;
}

TEST(UserRecordTest, OverlongLengthBytesSurviveARoundTrip) {
  // A length byte beyond the field's capacity is the host's business.
  auto bytes = test::UserRecordBytes({"X", "200-234-5678", 5}, 4);
  // Both lengths exceed what Decode accepts: 200 is cut to 30 and 40 to 21. Encode must still give
  // back 200 and 40, which works because the cut texts equal a fresh decoding and are therefore
  // not written.
  bytes[UserRecord::kNameOffset] = 200;
  bytes[UserRecord::kPhoneOffset] = 40;
  UserRecord r = UserRecord::Decode(bytes);
  EXPECT_EQ(r.Name.size(), 30u);
  EXPECT_EQ(r.Phone.size(), 21u);  // never read beyond offset 113
  EXPECT_EQ(r.PhoneField()[0], 40);
  EXPECT_EQ(r.Encode(), bytes);
}

TEST(UserRecordTest, PhoneKeepsWhatTheHostWroteBeyondTwelveCharacters) {
  // The number is compared whole with the caller's, so a longer text must
  // not be cut to the host's usual 12 characters.
  for (std::string phone : {"1-200-234-5678", "200-234-56789"}) {
    // The two numbers have 14 and 13 characters, above the usual 12 but within the 21 that Decode
    // reads.
    auto bytes = test::UserRecordBytes({"X", "", 5}, 4);
    bytes[UserRecord::kPhoneOffset] = static_cast<std::uint8_t>(phone.size());
    std::copy(phone.begin(), phone.end(), bytes.begin() + UserRecord::kPhoneOffset + 1);
    UserRecord r = UserRecord::Decode(bytes);
    EXPECT_EQ(r.Phone.view(), phone);
    EXPECT_EQ(r.Encode(), bytes);
  }
}

TEST(UserRecordTest, ValidatedNeedsALiveRecordAtOrAboveTheLevel) {
  struct Case { std::int16_t level; std::uint8_t deleted; int validated; bool expected; };
  // The last case has a level above the required one, -32768 against -40000, and is refused only
  // because it is negative. The third has level enough but is deleted.
  const Case cases[] = {
      {20, 0, 20, true}, {19, 0, 20, false}, {30, 1, 20, false},
      {-1, 0, 0, false}, {0, 0, 0, true},    {-32768, 0, -40000, false},
  };
  for (const Case& c : cases) {
    UserRecord r = UserRecord::Decode(test::UserRecordBytes({"U", "", c.level, c.deleted}, 1));
    EXPECT_EQ(r.IsValidated(c.validated), c.expected) << c.level << " " << int(c.deleted) << " " << c.validated;
  }
}

TEST(UserRecordTest, ConferenceFlagsSetOneBitPerConference) {
  UserRecord r = UserRecord::Decode(test::UserRecordBytes({"U", "", 0}, 1));
  r.ConferenceBytes.fill(0);
  r.ConferenceBytes[2] = 0x40;  // already granted: stays
  // Conferences 1 and 8 make 0x81 in byte 0, 9 is the lowest bit of byte 1, and 512 the highest of
  // byte 63. With the bit set beforehand that makes five; 0, 513 and -3 add none.
  const std::vector<int> conferences = {1, 8, 9, 512, 0, 513, -3};
  SetConferenceFlags(r, conferences);
  EXPECT_EQ(r.ConferenceBytes[0], 0x81);
  EXPECT_EQ(r.ConferenceBytes[1], 0x01);
  EXPECT_EQ(r.ConferenceBytes[2], 0x40);
  EXPECT_EQ(r.ConferenceBytes[63], 0x80);
  int bits = 0;
  for (auto b : r.ConferenceBytes) bits += std::popcount(b);
  EXPECT_EQ(bits, 5);

  UserRecord q = UserRecord::Decode(test::UserRecordBytes({"U", "", 0}, 1));
  q.ConferenceBytes.fill(0);
  std::bitset<UserRecord::kConferenceCount> flags;
  flags.set(0);
  // Flag 10 is conference 11, which lands on bit 2 of byte 1, hence 0x04.
  flags.set(10);
  SetConferenceFlags(q, flags);
  EXPECT_EQ(q.ConferenceBytes[0], 0x01);
  EXPECT_EQ(q.ConferenceBytes[1], 0x04);  // conference 11
}

}  // namespace
}  // namespace vtvr
