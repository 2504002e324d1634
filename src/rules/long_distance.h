#pragma once
// Local or long distance: a number (AAA-EEE-NNNN) is local when an entry of
// [LocalExchanges], [LocalAreaCode], [LocalSpecial] or the file VTVR.XCH
// matches it. Also the number pattern match used by the phone lists.
#include <string_view>

namespace vtvr {

struct SessionContext;

// Position-by-position match of the number's first 12 characters: "?" takes
// any one character, "*" the rest of the number, a position beyond the end
// of the pattern matches nothing; pattern text beyond the number is ignored.
bool MatchNumberPattern(std::string_view pattern, std::string_view number);

// The entry of a line is its first word (words end at a blank or ";").
std::string_view FirstEntryWord(std::string_view line);

// True when the line's entry matches the number. Forms, tried in order:
// pattern (12 characters or a "*"), exchange (3 characters, within
// `localAreaCode`), exchange range EEE:FFF, area and exchange range
// AAA-EEE:FFF, prefix.
bool MatchExchangeEntry(std::string_view line, std::string_view number,
                        std::string_view localAreaCode);

// True when the number is local. Sets `localSpecial` when the matching entry
// came from [LocalSpecial]; never clears it. A read error in VTVR.XCH ends
// the program through the run-time input/output check.
bool IsLocalNumber(SessionContext& ctx, std::string_view number, bool& localSpecial);

}  // namespace vtvr
