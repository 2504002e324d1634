// Local or long distance: the three INI sections and VTVR.XCH. Properties:
// the answer is whether any line of the sections or the file holds a
// matching entry; LocalSpecial is set exactly when the first match came
// from [LocalSpecial]; asking twice gives the same answer (no walk is left
// half done); no file content ends the program.
#include "config/ini_file.h"
#include "fuzz_support.h"
#include "rules/long_distance.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool withFile = in.ConsumeBool();
  const std::string number = TakeField(in, 14);
  const std::string areaCode = TakeField(in, 3);
  const std::string iniText = TakeField(in, 4096);
  const std::string xch = in.ConsumeRemainingBytesAsString();

  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile("VTVR.INI", iniText);
  if (withFile) t.WriteFile("VTVR.XCH", xch);
  SessionContext ctx(t.env());
  ctx.config.LocalAreaCode = areaCode;
  ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  FUZZ_CHECK(ctx.ini != nullptr);

  // Where the first match is: 0..2 the sections, 3 the file, 4 none.
  std::unique_ptr<IniFile> reference = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  int source = 4;
  const char* sections[] = {"LocalExchanges", "LocalAreaCode", "LocalSpecial"};
  for (int s = 0; s < 3 && source == 4; ++s) {
    for (const std::string& line : SectionLines(*reference, sections[s])) {
      if (MatchExchangeEntry(line, number, ctx.config.LocalAreaCode.view())) source = s;
    }
  }
  if (source == 4 && withFile) {
    for (const std::string& line : TextLines(xch)) {
      if (MatchExchangeEntry(line, number, ctx.config.LocalAreaCode.view())) source = 3;
    }
  }

  for (int round = 0; round < 2; ++round) {
    bool special = false;
    bool local = false;
    RunDoorCode([&] { local = IsLocalNumber(ctx, number, special); });
    FUZZ_CHECK(local == (source != 4));
    FUZZ_CHECK(special == (source == 2));
  }
  bool special = true;  // never cleared
  RunDoorCode([&] { IsLocalNumber(ctx, number, special); });
  FUZZ_CHECK(special);
  return 0;
}
