#pragma once
// The door's plain-text logs in the current directory (lines end CR LF):
//   "VTVR." + node  the node's trace of the current run (TraceLine), merged
//                   into VTVR.LOG and deleted at door close (MergeTraceLog)
//   VTVR.LOG        all runs of all nodes, heading "VTVR 1.4c Log File"
//   VTVR.VAL/.NVL   validated / not validated phone numbers (LogPhoneNumber)
//   VTVR.LD         long-distance call-backs (AppendText, one line a call)
//   VTVR.RCT        data the caller's side sent after a call-back (AppendText)
// A failing create or write ends the program through RunTimeIoError.
#include "shared/version.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class Clock;
class FileSystem;
struct SessionContext;

inline constexpr std::string_view kActivityLogName = "VTVR.LOG";
inline constexpr std::string_view kValidatedLogName = "VTVR.VAL";
inline constexpr std::string_view kNotValidatedLogName = "VTVR.NVL";
inline constexpr std::string_view kLongDistanceLogName = "VTVR.LD";
inline constexpr std::string_view kIncomingLogName = "VTVR.RCT";

inline constexpr std::string_view kActivityLogHeading = "VTVR " VTVR_VERSION " Log File";
inline constexpr std::string_view kPhoneLogHeading = "VTVR " VTVR_VERSION " Phone Number Log File: ";

inline constexpr std::size_t kTraceLineMax = 80;
inline constexpr std::size_t kAppendTextMax = 80;
inline constexpr std::size_t kAppendNameMax = 79;
inline constexpr std::size_t kMergeLineMax = 255;

// The time of day "hh:mm:ss".
std::string CurrentTimeText(Clock& clock);

// "VTVR." + node number.
std::string TraceFileName(int node);

// One line (without control bytes, cut to 80 characters) appended to the
// trace file `fileName`; a new file begins with `heading` unless it is
// empty. 0, or the error number of the first step that failed.
int AppendTraceLine(FileSystem& fs, std::string_view fileName, std::string_view heading, std::string_view text);

// AppendTraceLine to the node's trace file; a new trace file begins with
// "Node " + node on hosts of version 3.0 or later. Nothing when
// ctx.config.TraceLog is false; a failure ends the run (RunTimeIoError).
void TraceLine(SessionContext& ctx, std::string_view text);
// `text` as trace lines of `indent` + at most kTraceLineMax - indent's
// size characters: a line ends at a blank (which goes), or after a "/"
// when a word (a path) is longer than a line; only a word without either is
// cut at the width.
std::vector<std::string> TraceWrapped(std::string_view indent, std::string_view text);
// TraceLine of each line of TraceWrapped.
void TraceLines(SessionContext& ctx, std::string_view indent, std::string_view text);

// A text the sysop wrote in VTVR.INI ([LogFile], [Errors]), expanded: each
// line its ^M breaks (CR LF) make is a trace line of its own, as on the
// caller's screen. The values expanded into it carry no control bytes, so
// only the sysop's breaks split it. A break at the very end ends the last
// line; an empty text is one empty line.
void TraceIniText(SessionContext& ctx, std::string_view text);

// Appends `text` (cut to 80 characters) to `fileName` (cut to 79) with no
// line end of its own: a CR LF that ends the text stays, every other control
// byte is left out. Under the tail lock when SHARE was detected.
void AppendText(SessionContext& ctx, std::string_view fileName, std::string_view text);

// One line to VTVR.VAL (validated) or VTVR.NVL: phone number + " at " + time
// + " on " + "mm-dd-yy : " + holder (PhoneLogHolder), without control bytes;
// a new file starts with the two heading lines. Under the tail lock when
// SHARE was detected.
void LogPhoneNumber(SessionContext& ctx, bool validated);

// The holder field of a VTVR.VAL/.NVL line: the caller's name, then " #" and
// the host's record number (from 1; `recordNo` is 0-based, -1 for none) when
// the door file names one. A name is not unique at every host (two accounts
// may give one real name): the record number tells whose entry it is. A name
// that ends like a record field itself, written without a record, gets
// " #-" (no record) after it.
std::string PhoneLogHolder(std::string_view name, std::int32_t recordNo);

// The parts of a holder field; a field without a record part (lines written
// before record numbers were) is all name, with no record.
struct PhoneLogHolderParts {
  std::string_view name;
  std::int64_t record = -1;  // from 1; -1 when the line names none
};
PhoneLogHolderParts ParsePhoneLogHolder(std::string_view holder);

// Door close: traces "Door Close at " + time, copies the node trace file
// (also a leftover of an interrupted run) to VTVR.LOG under its tail lock,
// deletes the trace file. A trace file that cannot be opened is not merged.
void MergeTraceLog(SessionContext& ctx);

// Lines written straight into VTVR.LOG (heading first when it is new), under
// its tail lock as a merge takes it, without control bytes and cut to 255:
// what a tool run outside the door did to the door's files.
void AppendActivityLog(SessionContext& ctx, const std::vector<std::string>& lines);

// Texts of the VTVR.LD entry: the opening when a long-distance call-back
// connects ("mm-dd " + UserInfo padded to 31 + phone + " hh:mm:ss -"), the
// closing when the validation ends (" hh:mm:ss" + CR LF). The opening is
// kept in the session until then and the line appended whole.
std::string LongDistanceEntryOpening(SessionContext& ctx);
std::string LongDistanceEntryClosing(SessionContext& ctx);

// The VTVR.RCT heading of one call-back's capture:
// "Incoming data from phone: " + phone + CR LF.
std::string IncomingDataHeading(std::string_view phoneNumber);

}  // namespace vtvr
