/*
 * Writes the door's logs, opening a log for one entry or batch of lines and closing it afterwards.
 * Trace lines gather in the node's own file until MergeTraceLog copies them into the shared
 * activity log and removes that file. Writers of the shared logs open for append, take the size on
 * disk, lock the tail where that applies, write, flush, unlock with the same size and close, in
 * this order. AppendTraceLine returns its error number; Check hands one to RunTimeIoError, which
 * ends the run.
 */
#include "logs/log_files.h"

#include "logs/run_time_error.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shared/file_locks.h"
#include "shared/session_context.h"
#include "shared/shared_text_file.h"

#include <cstdint>

namespace vtvr {

namespace {

// Every failing create, write or close of a log ends the run.
void Check(SessionContext& ctx, int rc, const SharedTextFile& file) {
  if (rc != 0) RunTimeIoError(ctx, rc, file.name());
}

// The file's size on disk as the writer starts (0 when it cannot be had:
// the tail lock is then skipped, which only the lock's outcome would show).
std::int64_t SizeOnDisk(SharedTextFile& file) {
  std::int64_t size = 0;
  if (file.file() == nullptr || file.file()->Size(size) != 0) return 0;
  return size;
}

}  // namespace

std::string CurrentTimeText(Clock& clock) { return TimeText(clock.Now()); }

std::string TraceFileName(int node) { return "VTVR." + std::to_string(node); }

int AppendTraceLine(FileSystem& fs, std::string_view fileName, std::string_view heading, std::string_view raw) {
  const std::string line = WithoutControlBytes(raw);
  // Control bytes go before the cut, so they use up none of the 80 places. The view points into
  // `line`, which must outlive it.
  const std::string_view text = std::string_view(line).substr(0, kTraceLineMax);
  SharedTextFile trace(fs, fileName);
  if (int rc = trace.Append(); rc != 0) return rc;
  if (trace.WasEmpty() && !heading.empty()) {
    if (int rc = trace.WriteLine(heading); rc != 0) return rc;
  }
  if (int rc = trace.WriteLine(text); rc != 0) return rc;
  return trace.Close();
}

void TraceLine(SessionContext& ctx, std::string_view text) {
  if (!ctx.config.TraceLog) return;
  const std::string name = TraceFileName(ctx.door.Node);
  const std::string heading = ctx.door.HostVersion >= 0x30 ? "Node " + std::to_string(ctx.door.Node) : "";
  const int rc = AppendTraceLine(ctx.env.fs, name, heading, text);
  if (rc != 0) RunTimeIoError(ctx, rc, name);
}

void TraceIniText(SessionContext& ctx, std::string_view text) {
  constexpr std::string_view kBreak = "\r\n";
  for (;;) {
    const std::size_t end = text.find(kBreak);
    TraceLine(ctx, text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + kBreak.size());
    // Tested only after a TraceLine, so an empty text still gives one line, while a closing break
    // adds none: "A", CR LF, "B", CR LF makes two lines.
    if (text.empty()) return;
  }
}

std::vector<std::string> TraceWrapped(std::string_view indent, std::string_view text) {
  // An indent of 4 leaves a width of 76. The sizes are unsigned, so a long indent must not reach
  // the subtraction; the width of 1 still moves the loop forward.
  const std::size_t width = kTraceLineMax > indent.size() + 1 ? kTraceLineMax - indent.size() : 1;
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t take = text.size();
    std::size_t next = take;
    if (text.size() > width) {
      // The blank is sought one character past the width, since it is dropped and may follow a
      // full line; a slash stays on its line and must lie within the width.
      const std::size_t blank = text.substr(0, width + 1).rfind(' ');
      const std::size_t slash = text.substr(0, width).rfind('/');
      if (blank != std::string_view::npos && blank > 0) {
        take = blank;
        next = blank + 1;
      } else if (slash != std::string_view::npos) {
        take = next = slash + 1;
      } else {
        take = next = width;
      }
    }
    lines.push_back(std::string(indent) + std::string(text.substr(0, take)));
    text.remove_prefix(next);
  }
  return lines;
}

void TraceLines(SessionContext& ctx, std::string_view indent, std::string_view text) {
  for (const std::string& line : TraceWrapped(indent, text)) TraceLine(ctx, line);
}

void AppendText(SessionContext& ctx, std::string_view fileName, std::string_view text) {
  SharedTextFile log(ctx.env.fs, fileName.substr(0, kAppendNameMax));
  Check(ctx, log.Append(), log);
  const bool share = ctx.state.SharePresent;
  const std::int64_t size = SizeOnDisk(log);
  if (share) LockTail(*log.file(), size);
  // What callers end with CR LF keeps it; every other control byte (from a
  // door file, from the caller's side of the line) is left out.
  text = text.substr(0, kAppendTextMax);
  // Looked for after the cut: 78 characters and their CR LF just fit, while with 79 only the CR is
  // left, which goes as a control byte.
  const bool lineEnd = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  std::string clean = WithoutControlBytes(lineEnd ? text.substr(0, text.size() - 2) : text);
  if (lineEnd) clean += "\r\n";
  Check(ctx, log.Write(clean), log);
  // Flushed while the lock is held, or buffered text could reach the file after the unlock. The
  // unlock takes the size from before the write, as the lock did.
  Check(ctx, log.Flush(), log);
  if (share) UnlockTail(*log.file(), size);
  Check(ctx, log.Close(), log);
}

void LogPhoneNumber(SessionContext& ctx, bool validated) {
  SharedTextFile log(ctx.env.fs, validated ? kValidatedLogName : kNotValidatedLogName);
  Check(ctx, log.Append(), log);
  if (log.WasEmpty()) {
    Check(ctx, log.WriteLine(kPhoneLogHeading), log);
    Check(ctx, log.WriteLine(validated ? "Validated" : "Not Validated"), log);
  }
  const bool share = ctx.state.SharePresent;
  const std::int64_t size = SizeOnDisk(log);
  if (share) LockTail(*log.file(), size);
  // One reading serves both time and date, so an entry made at midnight cannot mix two days.
  const DateTime now = ctx.env.clock.Now();
  std::string entry(ctx.door.PhoneNumber.view());
  entry += " at ";
  entry += TimeText(now);
  entry += " on ";
  entry += DateText(now);
  entry += " : ";
  // The name is cleaned first, so that PhoneLogHolder judges its ending by the characters that are
  // written.
  entry += PhoneLogHolder(WithoutControlBytes(ctx.door.UserName.view()), ctx.door.UserRecordNo);
  Check(ctx, log.WriteLine(entry), log);
  Check(ctx, log.Flush(), log);
  if (share) UnlockTail(*log.file(), size);
  Check(ctx, log.Close(), log);
}

namespace {

constexpr std::string_view kRecordMark = " #";
constexpr std::string_view kNoRecord = "-";

}  // namespace

PhoneLogHolderParts ParsePhoneLogHolder(std::string_view holder) {
  // The last mark counts: "ADA #7 #-" gives the name "ADA #7" and no record. The returned name is
  // a view into the caller's text and must not outlive it.
  const std::size_t mark = holder.rfind(kRecordMark);
  if (mark == std::string_view::npos) return {holder, -1};
  const std::string_view rest = holder.substr(mark + kRecordMark.size());
  if (rest == kNoRecord) return {holder.substr(0, mark), -1};
  // Up to 10 digits: a 32-bit record number, and no overflow to mind.
  if (rest.empty() || rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return {holder, -1};
  }
  std::int64_t record = 0;
  for (char c : rest) record = record * 10 + (c - '0');
  return {holder.substr(0, mark), record};
}

std::string PhoneLogHolder(std::string_view name, std::int32_t recordNo) {
  std::string holder(name);
  if (recordNo >= 0) {
    holder += kRecordMark;
    // Widened before the addition, since 2147483647 + 1 does not fit in 32 bits.
    holder += std::to_string(static_cast<std::int64_t>(recordNo) + 1);
  } else if (ParsePhoneLogHolder(holder).name.size() != holder.size()) {
    // Written bare, such a name would read back wrongly: "ADA #7" would become "ADA" with record
    // 7.
    holder += kRecordMark;
    holder += kNoRecord;
  }
  return holder;
}

void MergeTraceLog(SessionContext& ctx) {
  TraceLine(ctx, "Door Close at " + CurrentTimeText(ctx.env.clock));

  SharedTextFile trace(ctx.env.fs, TraceFileName(ctx.door.Node));
  if (trace.OpenRead() != 0) return;

  SharedTextFile log(ctx.env.fs, kActivityLogName);
  Check(ctx, log.Append(), log);
  if (log.WasEmpty()) Check(ctx, log.WriteLine(kActivityLogHeading), log);
  // Taken whether or not SHARE was detected; its outcome does not matter.
  const std::int64_t size = SizeOnDisk(log);
  LockTail(*log.file(), size);

  std::string line;
  while (trace.ReadLine(line)) {
    if (line.size() > kMergeLineMax) line.resize(kMergeLineMax);
    Check(ctx, log.WriteLine(line), log);
  }
  // A trace that could not be read to its end stays for the next door close.
  if (trace.ReadError() != 0) {
    log.Abandon();  // none of it in VTVR.LOG, or the next merge would copy it twice
    RunTimeIoError(ctx, trace.ReadError(), trace.name());
  }

  // The trace is removed only after the log is flushed and closed. A failure before that leaves
  // through RunTimeIoError with the trace file not yet deleted here.
  Check(ctx, log.Flush(), log);
  UnlockTail(*log.file(), size);
  Check(ctx, log.Close(), log);
  trace.Close();
  int rc = ctx.env.fs.Remove(trace.name());
  if (rc != 0) RunTimeIoError(ctx, rc, trace.name());
}

std::string LongDistanceEntryOpening(SessionContext& ctx) {
  const DateTime now = ctx.env.clock.Now();
  std::string info(ctx.door.UserInfo.view());
  if (info.size() < 31) info.resize(31, ' ');
  return MonthDayDash(now) + " " + info + std::string(ctx.door.PhoneNumber.view()) + " " +
         TimeText(now) + " -";
}

std::string LongDistanceEntryClosing(SessionContext& ctx) {
  return " " + CurrentTimeText(ctx.env.clock) + "\r\n";
}

std::string IncomingDataHeading(std::string_view phoneNumber) {
  return "Incoming data from phone: " + std::string(phoneNumber) + "\r\n";
}

}  // namespace vtvr

namespace vtvr {

void AppendActivityLog(SessionContext& ctx, const std::vector<std::string>& lines) {
  SharedTextFile log(ctx.env.fs, kActivityLogName);
  Check(ctx, log.Append(), log);
  if (log.WasEmpty()) Check(ctx, log.WriteLine(kActivityLogHeading), log);
  const std::int64_t size = SizeOnDisk(log);
  LockTail(*log.file(), size);
  for (const std::string& line : lines) {
    const std::string clean = WithoutControlBytes(line);
    // Unlike a merged line, which is only cut, this one is cleaned first and then cut.
    Check(ctx, log.WriteLine(std::string_view(clean).substr(0, kMergeLineMax)), log);
  }
  Check(ctx, log.Flush(), log);
  UnlockTail(*log.file(), size);
  Check(ctx, log.Close(), log);
}

}  // namespace vtvr
