#pragma once
// Call-back time windows: a TimeSlotMask has one byte per half hour of the
// day, bits 0..6 allow the weekdays (0 = Sunday), bit 7 allows a date listed
// in [Holidays] of VTVR.INI ("mm/dd" in the first five characters of a
// line). On a holiday bit 7 alone decides.
#include "config/config_record.h"

#include <string_view>

namespace vtvr {

struct SessionContext;

// True when a call-back is not allowed now under `mask`. Reads the clock and
// walks [Holidays] afresh on every call; no INI loaded means no holidays.
bool IsCallBackBlocked(SessionContext& ctx, const TimeSlotMask& mask);

}  // namespace vtvr
