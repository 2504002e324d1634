// VTVR.IDX, the index of validated numbers: the search and the append on
// whatever the file holds. Properties: the search finds a number exactly
// when an entry's text has the number's key, the in-place comparison
// agreeing with the decoded text (entries across read boundaries included,
// a trailing partial entry never); the appended entry is the number without
// control bytes and only a partial entry at the end is overwritten.
#include "config/ini_file.h"
#include "fuzz_support.h"
#include "platform/text.h"
#include "rules/phone_index.h"
#include "rules/phone_number.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool repeat = in.ConsumeBool();  // the file many times over: several reads
  const std::string number = TakeField(in, 16);
  std::string file = in.ConsumeRemainingBytesAsString();
  if (repeat) {
    const std::string one = file;
    for (int i = 0; i < 40 && !one.empty(); ++i) file += one;
  }

  // An entry holds the number when the text its length byte counts (at
  // most 12 characters) has the number's key; the in-place comparison of the
  // search must agree with the keys of the decoded texts.
  // Seven digits are a number of the own area code.
  constexpr std::string_view kArea = "200";
  const PhoneKey key(number, kArea);
  bool expected = false;
  for (std::size_t i = 0; i + kIndexEntrySize <= file.size(); i += kIndexEntrySize) {
    const auto* entry = reinterpret_cast<const unsigned char*>(file.data() + i);
    FUZZ_CHECK(EncodeIndexEntry(DecodeIndexEntry(entry)) == EncodeIndexEntry(DecodeIndexEntry(EncodeIndexEntry(DecodeIndexEntry(entry)).data())));
    // The digits picked out of the text, not the compare in place that
    // Matches shares with MatchesField.
    const bool holds = !key.empty() && PhoneKey(DecodeIndexEntry(entry), kArea).digits() == key.digits();
    FUZZ_CHECK(key.Matches(DecodeIndexEntry(entry)) == holds);
    FUZZ_CHECK(key.MatchesField(entry, 12) == holds);
    expected = expected || holds;
  }

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile(std::string(kIndexFileName), file);
  SessionContext ctx(t.env());
  ctx.door.PhoneNumber = number;
  ctx.config.LocalAreaCode = kArea;
  bool found = false;
  RunDoorCode([&] { found = IsNumberInIndex(ctx, number); });
  FUZZ_CHECK(found == expected);

  RunDoorCode([&] { AddNumberToIndex(ctx); });
  const std::string after = t.ReadFile(std::string(kIndexFileName));
  const std::size_t whole = file.size() / kIndexEntrySize * kIndexEntrySize;
  FUZZ_CHECK(after.size() == whole + kIndexEntrySize);
  FUZZ_CHECK(after.compare(0, whole, file, 0, whole) == 0);
  // The appended entry: the line the number reaches in the host's form,
  // or, where it has no such key, the number without control bytes, cut to 12.
  const auto* added = reinterpret_cast<const unsigned char*>(after.data() + whole);
  const std::string line = LineNumber(ctx.door.PhoneNumber.view(), kArea);
  FUZZ_CHECK(DecodeIndexEntry(added) ==
             (line.empty() ? WithoutControlBytes(ctx.door.PhoneNumber.view()).substr(0, 12) : line));
  FUZZ_CHECK(line.empty() || key.Matches(line));
  const std::string mine = ctx.door.PhoneNumber.str();
  RunDoorCode([&] { found = IsNumberInIndex(ctx, mine); });
  FUZZ_CHECK(found == (expected || PhoneKey(mine, kArea).Matches(DecodeIndexEntry(added))));
  return 0;
}
