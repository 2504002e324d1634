/*
 * Checks the settings codec against a block built from literal offsets, then the field table, then
 * the two directions together on random data. A round trip by itself would not notice an offset
 * that is wrong in both directions, which is why the literal block is compared first and also
 * serves as the input for the decoding test. The expectations on random blocks take their offsets
 * from the table and so depend on the earlier tests for its correctness.
 */
#include "config/config_record.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace vtvr {
namespace {

using Block = std::array<std::uint8_t, ConfigRecord::kSize>;

// The default block written out by hand from the record layout, field by
// field, independent of the field table.
Block HandWrittenDefaults() {
  // Fields whose default is zero, false or empty have no line below and rely on this zero fill. A
  // default changed in ConfigRecord needs the matching change here.
  Block b{};
  auto str = [&b](std::size_t off, std::string_view s) {
    b[off] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) b[off + 1 + i] = static_cast<std::uint8_t>(s[i]);
  };
  auto word = [&b](std::size_t off, unsigned v) {
    b[off] = static_cast<std::uint8_t>(v & 0xFF);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto byte = [&b](std::size_t off, unsigned v) { b[off] = static_cast<std::uint8_t>(v); };
  str(0, "3.40");
  word(5, 141);
  word(24, 10);
  word(26, 20);
  word(28, 999);
  str(30, "\\VT\\WORK\\");
  str(51, "Sysop Name");
  str(82, "BBS Name");
  // Covers bytes 113 to 160. The spare byte at 161 must stay zero.
  for (std::size_t i = 0; i < 48; ++i) b[113 + i] = 0xFF;
  for (std::size_t i = 0; i < 48; ++i) b[162 + i] = 0xFF;
  str(212, "Your City");
  for (std::size_t i = 0; i < 4; ++i) b[243 + i] = 0xFF;  // -1
  str(247, "000");
  word(251, 3);
  word(253, 10);
  byte(255, 1);
  byte(256, 1);
  byte(259, 1);
  byte(261, 1);
  byte(267, 60);
  byte(268, 6);
  byte(269, 6);
  word(270, 10);
  str(278, "1-");
  str(284, "\\VT\\VTVR\\");
  byte(305, 1);
  byte(306, 1);
  str(339, "ATDP");
  byte(355, 1);
  byte(356, 3);
  word(366, 365);
  byte(368, 1);
  byte(369, 1);
  str(372, "1-");
  byte(378, 1);
  byte(380, 1);
  word(381, 10);
  byte(384, 1);
  word(448, 20);
  word(451, 1);
  str(453, "\\VT\\MESSAGE\\");
  byte(475, 1);
  word(477, 10);
  return b;
}

TEST(ConfigRecordTest, DefaultsEncodeToTheDocumentedBlock) {
  const Block encoded = EncodeConfig(ConfigRecord{});
  const Block expected = HandWrittenDefaults();
  // Compared byte by byte, so that a failure names the offset and with it the field.
  for (std::size_t i = 0; i < ConfigRecord::kSize; ++i) {
    EXPECT_EQ(encoded[i], expected[i]) << "offset " << i;
  }
  // A few spot checks written as raw bytes.
  EXPECT_EQ(encoded[5], 0x8D);
  EXPECT_EQ(encoded[6], 0x00);
  // 999 is 3 * 256 + 231, so the low byte is 0xE7 and the high byte 0x03.
  EXPECT_EQ(encoded[28], 0xE7);
  EXPECT_EQ(encoded[29], 0x03);
  EXPECT_EQ(encoded[30], 9);
  EXPECT_EQ(encoded[31], '\\');
  // The byte right after the 48 slots, which would be 0xFF if the slots ran one too far.
  EXPECT_EQ(encoded[161], 0x00);
  EXPECT_EQ(encoded[246], 0xFF);
}

TEST(ConfigRecordTest, TableNamesFieldsAtTheirOffsets) {
  struct Expect {
    const char* name;
    std::size_t offset;
    FieldKind kind;
    std::size_t size;
  };
  // A sample with at least one field of each kind. String sizes include the length byte:
  // DialCommand holds 15 characters and takes 16 bytes.
  const Expect expects[] = {
      {"VersionText", 0, FieldKind::kString, 5},       {"VersionNumber", 5, FieldKind::kWord, 2},
      {"MinSecurity", 24, FieldKind::kWord, 2},        {"HostWorkDir", 30, FieldKind::kString, 21},
      {"LocalCallBackTimes", 113, FieldKind::kSlots, 48}, {"LdCallBackTimes", 162, FieldKind::kSlots, 48},
      {"LdValidation", 211, FieldKind::kBoolean, 1},   {"LdHangUpBelowBaud", 243, FieldKind::kLongint, 4},
      {"LocalAreaCode", 247, FieldKind::kString, 4},   {"DoorInfoOption", 258, FieldKind::kByte, 1},
      {"SetupDate", 262, FieldKind::kLongint, 4},      {"LdDialPrefix", 278, FieldKind::kString, 6},
      {"DialCommand", 339, FieldKind::kString, 16},    {"ValidatedAddLong", 358, FieldKind::kLongint, 4},
      {"MessageDir", 453, FieldKind::kString, 21},     {"MaxAttempts", 477, FieldKind::kWord, 2},
      {"Reserved479", 479, FieldKind::kReserved, 31},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    const ConfigField* f = FindConfigField(e.name);
    // Has to stop the test on failure, because the lines below dereference the pointer.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->offset, e.offset);
    EXPECT_EQ(f->kind, e.kind);
    EXPECT_EQ(f->size, e.size);
  }
  // Compares addresses: both spellings must lead to the same table entry. The next line makes sure
  // that a mere prefix of a name finds nothing.
  EXPECT_EQ(FindConfigField("maxattempts"), FindConfigField("MaxAttempts"));
  EXPECT_EQ(FindConfigField("MaxAttempt"), nullptr);

  std::set<std::string> names;
  std::size_t next = 0;
  for (const ConfigField& f : ConfigFields()) {
    // The second part of the result is false for a repeated name, whose later entry the lookup
    // could never reach.
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size;
  }
  EXPECT_EQ(next, ConfigRecord::kSize);
}

TEST(ConfigRecordTest, DecodeReadsLittleEndianAndCutsLongLengths) {
  Block b = HandWrittenDefaults();
  b[243] = 0x00; b[244] = 0x96; b[245] = 0x00; b[246] = 0x00;  // 38400
  // Only the top bit is set, which catches a decoder that loses the sign.
  b[262] = 0x00; b[263] = 0x00; b[264] = 0x00; b[265] = 0x80;  // most negative
  b[28] = 0x34; b[29] = 0x12;
  b[211] = 0x02;                                               // any non-zero is true
  b[0] = 200;                                                  // length above capacity
  b[1] = 'A'; b[2] = 'B'; b[3] = 'C'; b[4] = 'D';
  // Offset 120 is 113 + 7, hence slot 7 in the check below.
  b[120] = 0x41;
  b[7] = 0x99;
  const ConfigRecord r = DecodeConfig(b.data());
  EXPECT_EQ(r.LdHangUpBelowBaud, 38400);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(r.SetupDate, -2147483647 - 1);
  EXPECT_EQ(r.SysopSecurity, 0x1234);
  EXPECT_TRUE(r.LdValidation);
  EXPECT_EQ(r.VersionText, "ABCD");
  EXPECT_EQ(r.LocalCallBackTimes[7], 0x41);
  EXPECT_EQ(r.Reserved7[0], 0x99);
  // Sits directly behind the changed bytes 28 and 29 and must be unaffected by them.
  EXPECT_EQ(r.HostWorkDir, "\\VT\\WORK\\");

  // Encoding writes the cut length and a plain 1, not the 200 and the 2 that were read.
  const Block again = EncodeConfig(r);
  EXPECT_EQ(again[0], 4);
  EXPECT_EQ(again[211], 1);
}

// Random blocks survive decode and encode, except the bytes that carry no
// meaning: text after a string's length (written as zeros), a length above
// the capacity (cut), and a boolean's non-zero value (written as 1).
TEST(ConfigRecordTest, RandomBlocksRoundTrip) {
  // The fixed seed gives the same blocks on every run, so a failing round can be repeated.
  std::mt19937 rng(510);
  for (int round = 0; round < 200; ++round) {
    Block in;
    for (auto& x : in) x = static_cast<std::uint8_t>(rng());
    Block expected = in;
    for (const ConfigField& f : ConfigFields()) {
      if (f.kind == FieldKind::kString) {
        // Capacities go up to 30, so most random length bytes lie above them and exercise the cut.
        std::size_t len = expected[f.offset] < f.capacity ? expected[f.offset] : f.capacity;
        // A random length is zero only once in 256 times, so every fourth round forces it. The
        // input byte is cleared too, or the decoder would still see the old length.
        if (round % 4 == 0) len = 0;  // also cover empty texts
        expected[f.offset] = static_cast<std::uint8_t>(len);
        if (round % 4 == 0) in[f.offset] = 0;
        for (std::size_t i = 1 + len; i < f.size; ++i) expected[f.offset + i] = 0;
      } else if (f.kind == FieldKind::kBoolean) {
        expected[f.offset] = expected[f.offset] != 0 ? 1 : 0;
      }
    }
    const Block out = EncodeConfig(DecodeConfig(in.data()));
    ASSERT_EQ(out, expected) << "round " << round;
    // The first pass has already brought the block into its final form, so a second one must
    // change nothing.
    ASSERT_EQ(EncodeConfig(DecodeConfig(out.data())), out);
  }
}

}  // namespace
}  // namespace vtvr
