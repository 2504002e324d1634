#include "rules/phone_confirmation.h"

#include "config/messages.h"
#include "console/door_console.h"
#include "rules/phone_number.h"
#include "session/fatal_error.h"
#include "shared/session_context.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vtvr {

namespace {

constexpr int kPhoneEntry = 2;
constexpr int kEmptyEntries = 3;

bool HasDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void ConfirmPhoneNumber(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;

  // A drop file without a number (DORINFO, DOOR32.SYS, a package's
  // placeholder read as none) leaves nothing to confirm: the caller types
  // the number at once, whatever AllowPhoneChange says, since nothing on
  // file is changed.
  const bool known = HasDigit(ctx.door.PhoneNumber.view());
  if (known) {
    ShowMessage(ctx, "ModemNumb");
    const bool right = console.AskYesNo(false, " ");
    console.WriteLine("");
    if (right || console.ExitRequest != 0) return;

    ReportReason(ctx, ReasonCode::kPhoneIncorrect);
    if (!ctx.config.AllowPhoneChange) {
      ReportReason(ctx, ReasonCode::kWrongPhone);
      FatalError(ctx, kErrorBadPhone);
    }
  }

  bool confirmed = false;
  int emptyEntries = 0;
  do {
    std::string number(ctx.door.PhoneNumber.view());
    ShowPrompt(ctx, kNewPhonePrompt);
    console.ReadFormatted(number, kPhoneEntry);
    // Only a whole number (every position of AAA-EEE-NNNN filled) is taken:
    // an entry cut off by carrier loss or a time-out, or left empty, keeps
    // the number in effect, so neither the checks, nor the dialler, nor the
    // host ever get part of a number.
    if (console.ExitRequest == 0 && IsHostFormNumber(number)) ctx.door.PhoneNumber = number;
    console.WriteLine("");
    if (!HasDigit(ctx.door.PhoneNumber.view())) {
      // Still no number: asked again, and after three empty entries the
      // caller is back at the menu with none (nothing is dialled).
      if (++emptyEntries >= kEmptyEntries || console.ExitRequest != 0) return;
      continue;
    }
    ShowMessage(ctx, "ModemNumb");
    confirmed = console.AskYesNo(true, " ");
  } while (!confirmed && console.ExitRequest == 0);

  ReportReason(ctx, ReasonCode::kPhoneChanged);
}

}  // namespace vtvr
