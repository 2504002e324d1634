// The door information file: read, written back unchanged, and written back
// with the fields the session changes. Properties: a refused file leaves
// the door information as it was and says what was wrong; DOOR32.SYS and
// DORINFO files are never rewritten; writing back without changes keeps the
// file byte for byte (when its line ends are consistent) and reads back to
// the same information; changed fields read back as written and every
// other line stays as it was.
#include "fuzz_support.h"
#include "host/door_file.h"

#include <cstdint>
#include <string>

namespace vtvr::fuzz {
namespace {

bool SameInfo(const HostDoorInfo& a, const HostDoorInfo& b) {
  return a.HostVersion == b.HostVersion && a.DoorFilePath == b.DoorFilePath && a.UserRecordNo == b.UserRecordNo &&
         a.UserName == b.UserName && a.UserPassword == b.UserPassword && a.PhoneNumber == b.PhoneNumber &&
         a.UserInfo == b.UserInfo && a.PortSpeed == b.PortSpeed && a.BaudRate == b.BaudRate &&
         a.ComPort == b.ComPort && a.MinutesLeft == b.MinutesLeft && a.SecurityLevel == b.SecurityLevel &&
         a.Node == b.Node && a.Ansi == b.Ansi && a.SpeedLocked == b.SpeedLocked && a.UserLongA == b.UserLongA &&
         a.UserLongB == b.UserLongB && a.BirthDate == b.BirthDate && a.RawLines == b.RawLines &&
         a.LineEnd == b.LineEnd && a.FinalLineEnd == b.FinalLineEnd && a.Trailer == b.Trailer;
}

// Line ends the write-back reproduces: all LF, or CR LF throughout (the
// first line end decides), up to the end-of-file mark.
bool ConsistentLineEnds(std::string_view content) {
  content = content.substr(0, content.find('\x1A'));
  const std::size_t first = content.find('\n');
  if (first == std::string_view::npos || first == 0 || content[first - 1] != '\r') return true;
  for (std::size_t i = content.find('\n'); i != std::string_view::npos; i = content.find('\n', i + 1)) {
    if (i == 0 || content[i - 1] != '\r') return false;
  }
  return true;
}

}  // namespace
}  // namespace vtvr::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool change = in.ConsumeBool();
  const auto baud = in.ConsumeIntegral<std::int32_t>();
  const auto level = in.ConsumeIntegral<std::int32_t>();
  const auto minutes = in.ConsumeIntegral<std::int16_t>();
  const auto longA = in.ConsumeIntegral<std::int32_t>();
  const auto longB = in.ConsumeIntegral<std::int32_t>();
  const bool ansi = in.ConsumeBool();
  // The number the caller typed or the call-back list gave: a text of one
  // line (a line end inside would shift every later line of the file).
  std::string phone = TakeField(in, 20);
  std::erase_if(phone, [](char c) { return c == '\r' || c == '\n' || c == '\x1A'; });
  // The layout the name selects.
  const char* const names[] = {"VTDOORS.DAT", "DOOR32.SYS", "DORINFO1.DEF"};
  const char* const name = names[in.ConsumeIntegralInRange<int>(0, 2)];
  const std::string content = in.ConsumeRemainingBytesAsString();

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile(name, content);
  HostDoorInfo info;
  info.DoorFilePath = name;
  info.UserName = "before";
  const HostDoorInfo before = info;
  DoorFileProblem problem;
  if (ReadDoorInfo(t.env().fs, info, &problem) != 0) {
    FUZZ_CHECK(SameInfo(info, before));
    FUZZ_CHECK(!problem.what.empty());
    FUZZ_CHECK(WriteDoorInfo(t.env().fs, info) != 0);  // nothing read: nothing written
    FUZZ_CHECK(t.ReadFile(name) == content);
    return 0;
  }
  if (info.Kind != DoorFileKind::kDoorSys) {
    // Nothing of these goes back to their hosts: the file stays as it was.
    FUZZ_CHECK(info.Kind == DoorFileKindOf(name));
    FUZZ_CHECK(info.CommType >= -1 && info.CommType <= 2);
    info.SecurityLevel = level;
    FUZZ_CHECK(WriteDoorInfo(t.env().fs, info) == 0);
    FUZZ_CHECK(t.ReadFile(name) == content);
    return 0;
  }
  FUZZ_CHECK(info.RawLines.size() >= 31);
  FUZZ_CHECK(info.UserRecordNo >= 0);

  if (!change) {
    FUZZ_CHECK(WriteDoorInfo(t.env().fs, info) == 0);
    const std::string written = t.ReadFile("VTDOORS.DAT");
    if (ConsistentLineEnds(content)) FUZZ_CHECK(written == content);
    HostDoorInfo again;
    again.DoorFilePath = "VTDOORS.DAT";
    FUZZ_CHECK(ReadDoorInfo(t.env().fs, again) == 0);
    FUZZ_CHECK(SameInfo(again, info));
    return 0;
  }

  // The fields the session may change. The speed line takes no negative
  // speed and the phone line keeps what the host reads as a number.
  HostDoorInfo changed = info;
  if (baud >= 0) changed.BaudRate = baud;
  changed.SecurityLevel = level;
  changed.MinutesLeft = minutes;
  changed.Ansi = ansi;
  changed.PhoneNumber = phone;
  if (changed.RawLines.size() >= 52) {
    changed.UserLongA = longA;
    changed.UserLongB = longB;
  }
  FUZZ_CHECK(WriteDoorInfo(t.env().fs, changed) == 0);
  HostDoorInfo back;
  back.DoorFilePath = "VTDOORS.DAT";
  FUZZ_CHECK(ReadDoorInfo(t.env().fs, back) == 0);
  FUZZ_CHECK(back.RawLines.size() == info.RawLines.size());
  if (info.ComPort != 0) FUZZ_CHECK(back.BaudRate == changed.BaudRate);
  FUZZ_CHECK(back.SecurityLevel == changed.SecurityLevel);
  FUZZ_CHECK(back.MinutesLeft == changed.MinutesLeft);
  FUZZ_CHECK(back.Ansi == changed.Ansi);
  FUZZ_CHECK(back.UserLongA == changed.UserLongA && back.UserLongB == changed.UserLongB);
  FUZZ_CHECK(back.UserName == info.UserName && back.UserPassword == info.UserPassword);
  FUZZ_CHECK(back.UserRecordNo == info.UserRecordNo && back.Node == info.Node && back.ComPort == info.ComPort);
  FUZZ_CHECK(back.Trailer == info.Trailer);
  for (std::size_t n : {3u, 6u, 10u, 11u, 12u, 14u, 16u, 17u, 21u, 26u, 31u}) {
    FUZZ_CHECK(back.RawLines[n - 1] == info.RawLines[n - 1]);
  }
  return 0;
}
