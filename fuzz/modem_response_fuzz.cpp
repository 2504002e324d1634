// Modem responses: the classification of one line, and ReadResponse over a
// fake serial line carrying whatever the input holds. Properties: blanks
// around a line and the case of its letters do not change its meaning; a
// CONNECT always has a speed; every response read is a trimmed line of
// printable characters that is not a skipped line, and its status is the
// one its classification gives; on a line without modem status lines the
// carrier follows the results the modem can have sent (a CONNECT, a
// NO CARRIER or a failed call while in command mode), while lines that come
// online are data, which never make the line look free; reading ends once
// the data does.
#include "console/modem_link.h"
#include "fuzz_support.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace {

bool SameResponse(const vtvr::ModemResponse& a, const vtvr::ModemResponse& b) {
  return a.recognised == b.recognised && a.id == b.id && a.speed == b.speed;
}

void CheckClassification(std::string_view line) {
  using namespace vtvr;
  const ModemResponse r = ParseModemResponse(line);
  FUZZ_CHECK(SameResponse(r, ParseModemResponse(" \t" + std::string(line) + "\t ")));
  std::string upper(line);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FUZZ_CHECK(SameResponse(r, ParseModemResponse(upper)));
  if (r.recognised && r.id == kResponseConnect) FUZZ_CHECK(r.speed > 0);
  if (!r.recognised || r.id != kResponseConnect) FUZZ_CHECK(r.speed == 0);
  const std::uint16_t status = StatusOfResponse(r);
  FUZZ_CHECK(status == kModemOk || status == kModemUnrecognised ||
             (status > kModemUnrecognised && status <= kModemUnrecognised + kResponseNumeric9));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  FuzzedDataProvider in(data, size);
  const bool modemLines = in.ConsumeBool();
  const auto ticks = in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  CheckClassification(bytes.substr(0, 300));

  FakeClock clock;
  FakeSerialPort port;
  port.hasModemLines = modemLines;
  port.Open("fake", 2400);
  port.Feed(bytes);
  ModemLink link(port, clock);
  link.SetCarrierAssumed(false);  // the modem in command mode
  // The line's data is watched as it arrives, which is before any of it is
  // read as a response: from the first result that counts on, the carrier
  // is what the last counted result said.
  bool carrier = false;
  bool online = false;
  bool known = false;

  for (int reads = 0; reads <= static_cast<int>(bytes.size()) + 1; ++reads) {
    const bool before = link.CharReady();
    const std::uint16_t status = link.ReadResponse(ticks);
    FUZZ_CHECK(status == link.ModemStatus);
    const std::string& text = link.LastResponse();
    FUZZ_CHECK(text.size() <= ModemLink::kMaxResponseLength);
    for (char c : text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
    FUZZ_CHECK(text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (status == kModemTimeOut) {
      if (!before) break;  // nothing left: the read ended on its time
      continue;
    }
    FUZZ_CHECK(status != kModemAborted);  // no abort test installed
    FUZZ_CHECK(!text.empty() && !IsSkippedModemLine(text));
    const ModemResponse r = ParseModemResponse(text);
    FUZZ_CHECK(StatusOfResponse(r) == status);
    const int id = r.recognised ? r.id : -1;
    if (id == kResponseConnect && !online) {
      FUZZ_CHECK(link.ReportedSpeed() == r.speed);
      carrier = known = online = true;
    } else if (id == kResponseNoCarrier) {
      // Online it may be the caller's text: the link does not count it (only
      // the console's watcher takes the modem's exact bytes as carrier loss).
      if (online) {
        known = false;
      } else {
        carrier = false;
        known = true;
      }
    } else if (!online && (id == kResponseBusy || id == kResponseNoAnswer || id == kResponseNoDial ||
                           id == kResponseVoice || id == kResponseDelayed || id == kResponseBlacklisted)) {
      carrier = false;
      known = true;
    }
    if (!modemLines && known) FUZZ_CHECK(link.CarrierPresent() == carrier);
    if (!modemLines && online) FUZZ_CHECK(!link.LineFree());
  }
  FUZZ_CHECK(!link.CharReady() || ticks == 0);
  return 0;
}
