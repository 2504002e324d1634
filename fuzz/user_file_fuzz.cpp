// The host user file VTUSERS.DAT: the sequential scan, reading and rewriting
// one record, the duplicate-number check and the index built from the file.
// Properties: the scan sees every whole record and nothing else; a record
// encodes back to its bytes; a record outside the file ends the program
// through the input/output check and nothing else does; a rewrite touches
// only the caller's record and only when it is still the caller's; the
// duplicate scan and the index agree with the records.
#include "config/ini_file.h"
#include "config/messages.h"
#include "fuzz_support.h"
#include "host/user_file.h"
#include "host/user_record.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* kIni =
    "[Messages]\r\nScanDup=Scanning for duplicates\r\nScanVal=Scanning the log\r\n[LogFile]\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const auto validated = in.ConsumeIntegral<std::uint16_t>();
  const auto recordNo = in.ConsumeIntegralInRange<std::int32_t>(-2, 40);
  const auto newLevel = in.ConsumeIntegral<std::int16_t>();
  const bool callerOwnsRecord = in.ConsumeBool();
  const auto duplicateSources = in.ConsumeIntegral<std::uint8_t>();
  const bool allowDuplicates = (duplicateSources & 1) != 0;
  const bool useIndex = (duplicateSources & 2) != 0;
  const bool scanValidatedLog = (duplicateSources & 4) != 0;
  const std::string callerName = TakeField(in, 31);
  const std::string callerPhone = TakeField(in, 14);
  const std::string allowed = TakeField(in, 512);       // [AllowDuplicate] lines
  const std::string validatedLog = TakeField(in, 1024);  // VTVR.VAL
  const std::string file = in.ConsumeRemainingBytesAsString();

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile("WORK/VTUSERS.DAT", file);
  t.WriteFile("VTVR.INI", std::string(kIni) + "[AllowDuplicate]\r\n" + allowed);
  t.WriteFile("VTVR.VAL", validatedLog);
  SessionContext ctx(t.env());
  ctx.config.HostWorkDir = "WORK\\";
  ctx.config.ValidatedSecurity = validated;
  ctx.config.AllowDuplicates = allowDuplicates;
  ctx.config.UseIndex = useIndex;
  ctx.config.ScanValidatedLog = scanValidatedLog;
  ctx.door.UserName = callerName;
  ctx.door.PhoneNumber = callerPhone;
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  FUZZ_CHECK(ctx.ini != nullptr);

  // The scan: every whole record once, in order.
  const std::size_t whole = file.size() / UserRecord::kSize;
  std::vector<UserRecord> records;
  RunDoorCode([&] {
    ScanUserFile(ctx, [&](const UserRecord& r) {
      records.push_back(r);
      return true;
    });
  });
  FUZZ_CHECK(records.size() == whole);
  for (std::size_t i = 0; i < whole; ++i) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(file.data()) + i * UserRecord::kSize;
    FUZZ_CHECK(std::equal(records[i].Raw.begin(), records[i].Raw.end(), raw));
    FUZZ_CHECK(records[i].Encode() == records[i].Raw);
  }

  // The index holds the number of every validated record.
  RunDoorCode([&] { BuildIndex(ctx); });
  std::size_t validatedCount = 0;
  bool inIndex = false;
  const std::string number = ctx.door.PhoneNumber.str();
  for (const UserRecord& r : records) {
    if (!r.IsValidated(validated)) continue;
    ++validatedCount;
    // The entry is the field's first 13 bytes; a length byte above 12 (a
    // longer host number) makes an entry that equals no number.
    const auto field = r.PhoneField();
    const std::string entry = DecodeIndexEntry(field.data());
    const bool usable = field[0] <= 12;
    inIndex = inIndex || (usable && entry == number.substr(0, 12));
    bool found = false;
    RunDoorCode([&] { found = IsNumberInIndex(ctx, entry); });
    if (usable) FUZZ_CHECK(found);
  }
  FUZZ_CHECK(t.ReadFile("VTVR.IDX").size() == validatedCount * kIndexEntrySize);

  // The duplicate check: the exceptions first, then the index, or the
  // validated log and the user file.
  bool expected = false;
  bool exception = allowDuplicates;
  std::unique_ptr<IniFile> reference = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  std::string line;
  while (reference->NextValue("AllowDuplicate", line)) exception = exception || line.substr(0, 12) == number;
  if (!exception && useIndex) {
    expected = inIndex;
  } else if (!exception) {
    for (const std::string& l : TextLines(validatedLog)) {
      expected = expected || (scanValidatedLog && MatchNumberPattern(l, number));
    }
    for (const UserRecord& r : records) {
      expected = expected || (r.Phone == ctx.door.PhoneNumber.view() && r.Deleted == 0 &&
                              !(r.Name == ctx.door.UserName.view()) && r.SecurityLevel >= validated);
    }
  }
  bool duplicate = false;
  RunDoorCode([&] { duplicate = IsDuplicateNumber(ctx); });
  FUZZ_CHECK(duplicate == expected);

  // One record: inside the file it reads as scanned; outside it ends the
  // program with an input/output error.
  const bool inside = recordNo >= 0 && static_cast<std::size_t>(recordNo) < whole;
  UserRecord read;
  const int readExit = RunDoorCode([&] { read = ReadUserRecord(ctx, recordNo); }, [&](int c) { return !inside && c == EIO; });
  FUZZ_CHECK((readExit == -1) == inside);
  if (!inside) return 0;
  FUZZ_CHECK(read.Raw == records[static_cast<std::size_t>(recordNo)].Raw);

  // The rewrite: only while the record still names the caller, and then
  // only the level's bytes of that record change.
  if (callerOwnsRecord) ctx.door.UserName = read.Name;
  UserRecord changed = read;
  changed.SecurityLevel = newLevel;
  bool written = false;
  RunDoorCode([&] { written = RewriteUserRecord(ctx, recordNo, changed); });
  FUZZ_CHECK(written == SameTextIgnoreCase(read.Name.view(), ctx.door.UserName.view()));
  const std::string after = t.ReadFile("WORK/VTUSERS.DAT");
  FUZZ_CHECK(after.size() == file.size());
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::size_t levelAt = static_cast<std::size_t>(recordNo) * UserRecord::kSize + UserRecord::kSecurityLevelOffset;
    if (written && (i == levelAt || i == levelAt + 1)) continue;
    FUZZ_CHECK(after[i] == file[i]);
  }
  if (written) {
    UserRecord back;
    RunDoorCode([&] { back = ReadUserRecord(ctx, recordNo); });
    FUZZ_CHECK(back.SecurityLevel == newLevel);
  }
  return 0;
}
