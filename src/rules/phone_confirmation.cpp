#include "rules/phone_confirmation.h"

#include "config/messages.h"
#include "console/door_console.h"
#include "rules/phone_number.h"
#include "session/fatal_error.h"
#include "shared/session_context.h"

#include <string>

namespace vtvr {

namespace {

constexpr int kPhoneEntry = 2;

}  // namespace

void ConfirmPhoneNumber(SessionContext& ctx) {
  if (!ctx.console) return;
  DoorConsole& console = *ctx.console;

  ShowMessage(ctx, "ModemNumb");
  const bool right = console.AskYesNo(false, " ");
  console.WriteLine("");
  if (right || console.ExitRequest != 0) return;

  ReportReason(ctx, ReasonCode::kPhoneIncorrect);
  if (!ctx.config.AllowPhoneChange) {
    ReportReason(ctx, ReasonCode::kWrongPhone);
    FatalError(ctx, kErrorBadPhone);
  }

  bool confirmed = false;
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
    ShowMessage(ctx, "ModemNumb");
    confirmed = console.AskYesNo(true, " ");
  } while (!confirmed && console.ExitRequest == 0);

  ReportReason(ctx, ReasonCode::kPhoneChanged);
}

}  // namespace vtvr
