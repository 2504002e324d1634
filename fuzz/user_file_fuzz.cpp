// The host user file VTUSERS.DAT: the sequential scan, reading and rewriting
// one record, the duplicate-number check and the index built from the file.
// Properties: the scan sees every whole record and nothing else; a record
// encodes back to its bytes; a record outside the file ends the program
// through the input/output check and nothing else does; a rewrite touches
// only the caller's record and only when it is still the caller's; the
// duplicate scan and the index agree with the records and the validated log
// by the numbers' keys, the caller's own entries not counting.
#include "config/ini_file.h"
#include "config/messages.h"
#include "fuzz_support.h"
#include "host/user_file.h"
#include "host/user_record.h"
#include "rules/long_distance.h"
#include "rules/phone_index.h"
#include "rules/phone_lists.h"
#include "rules/phone_number.h"
#include "platform/text.h"

#include <cctype>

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
  ctx.door.UserRecordNo = 0;  // the host's record 1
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

  // The index holds the number of every validated record; a number is
  // found by its key (PhoneKey: the digits a dial string takes).
  RunDoorCode([&] { BuildIndex(ctx); });
  std::size_t validatedCount = 0;
  bool inIndex = false;
  const PhoneKey key(ctx.door.PhoneNumber.view(), ctx.config.LocalAreaCode.view());
  for (const UserRecord& r : records) {
    if (!r.IsValidated(validated)) continue;
    ++validatedCount;
    const auto field = r.PhoneField();
    const std::string entry = DecodeIndexEntry(field.data());
    inIndex = inIndex || key.Matches(entry);
    bool found = false;
    RunDoorCode([&] { found = IsNumberInIndex(ctx, entry); });
    FUZZ_CHECK(found == !PhoneKey(entry).empty());
  }
  FUZZ_CHECK(t.ReadFile("VTVR.IDX").size() == validatedCount * kIndexEntrySize);

  // The duplicate check: the exceptions first, then the index (an entry the
  // caller's own when only the caller is shown validated with the number),
  // or the validated log and the user file; other callers count, the caller
  // does not.
  bool logOther = false, logOwn = false;
  for (const std::string& l : TextLines(validatedLog, std::string::npos)) {
    std::string_view number = l, holder;
    bool named = false;
    for (std::size_t p = l.find(" at "); p != std::string::npos && !named; p = l.find(" at ", p + 1)) {
      const std::string_view rest = std::string_view(l).substr(p);
      named = rest.size() >= 27 && std::isdigit(static_cast<unsigned char>(rest[4])) && rest[6] == ':' &&
              rest[9] == ':' && rest.substr(12, 4) == " on " && rest[18] == '-' && rest[21] == '-' &&
              rest.substr(24, 3) == " : ";
      if (named) {
        for (std::size_t i : {4u, 5u, 7u, 8u, 10u, 11u, 16u, 17u, 19u, 20u, 22u, 23u}) {
          named = named && std::isdigit(static_cast<unsigned char>(rest[i]));
        }
      }
      if (named) {
        number = std::string_view(l).substr(0, p);
        holder = rest.substr(27);
      }
    }
    if (!key.Matches(number)) continue;
    // The caller's own line names the caller's record (the context's
    // record 0, written "#1") as the holder's last " #" part, under whatever
    // name: the BBS's user number decides.
    bool own = false;
    const std::size_t mark = holder.rfind(" #");
    if (named && mark != std::string_view::npos) {
      const std::string_view record = holder.substr(mark + 2);
      const bool digits = !record.empty() && record.size() <= 10 &&
                          record.find_first_not_of("0123456789") == std::string_view::npos;
      own = digits && std::stoll(std::string(record)) == 1;
    }
    if (own) logOwn = true;
    else logOther = true;
  }
  // In the user file the caller's own record is the one the door file
  // names (record 0), whatever name it holds.
  bool fileOther = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const UserRecord& r = records[i];
    fileOther = fileOther || (key.Matches(r.Phone.view()) && r.IsValidated(validated) && i != 0);
  }
  bool exception = allowDuplicates || key.empty();
  std::unique_ptr<IniFile> reference = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  std::string line;
  while (reference->NextValue("AllowDuplicate", line)) exception = exception || key.Matches(line.substr(0, 12));
  bool expected = false;
  if (!exception && useIndex) {
    expected = inIndex && (logOther || !logOwn || fileOther);
  } else if (!exception) {
    expected = (scanValidatedLog && logOther) || fileOther;
  }
  bool duplicate = false;
  RunDoorCode([&] { duplicate = IsDuplicateNumber(ctx); });
  FUZZ_CHECK(duplicate == expected);
  bool atGrant = false;
  RunDoorCode([&] { atGrant = IsDuplicateAtGrant(ctx, 0); });
  FUZZ_CHECK(atGrant == (expected || (!exception && logOther)));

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
  bool written = false;
  RunDoorCode([&] { written = RewriteUserRecord(ctx, recordNo, [&](UserRecord& r) { r.SecurityLevel = newLevel; }); });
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
