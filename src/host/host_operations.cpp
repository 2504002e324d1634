/*
 * Carries a successful validation over into the host's files: the door file, a text message for
 * the sysop and the caller's conference bits. The operations keep no state of their own between
 * calls and work through the session context. A door file that cannot be committed is reported on
 * the screen and returned as a number, while an I/O error on the message file goes to
 * RunTimeIoError.
 */
#include "host/host_operations.h"

#include "host/door_file.h"
#include "host/door_info.h"
#include "host/user_file.h"
#include "logs/run_time_error.h"
#include "platform/clock.h"
#include "shared/session_context.h"
#include "shared/shared_text_file.h"

#include <cstring>
#include <string>

namespace vtvr {

namespace {

constexpr std::string_view kMessageFileName = "VTVR.MSG";
constexpr std::string_view kDefaultSubject = "Call-back validation";

}  // namespace

void UpdateDoorFile(SessionContext& ctx, std::uint16_t& work) {
  PreparedDoorFile prepared;
  PrepareDoorInfo(ctx.env.fs, ctx.door, prepared);
  work = static_cast<std::uint16_t>(CommitDoorFile(ctx, prepared));
}

int CommitDoorFile(SessionContext& ctx, PreparedDoorFile& prepared) {
  const int rc = prepared.Commit();
  if (rc != 0) {
    ctx.env.screen.WriteLine("\xFE Door file " + ctx.door.DoorFilePath.str() + " not updated: " +
                             std::strerror(rc));
  }
  return rc;
}

void PostSysopMessage(SessionContext& ctx, std::string_view sysopName, std::string_view userName,
                      std::string_view subject, std::uint16_t area, std::string_view messageDir) {
  // No separator is added, so messageDir must end in one: "msgs/" gives "msgs/VTVR.MSG", but
  // "msgs" gives "msgsVTVR.MSG".
  const std::string path = std::string(messageDir) + std::string(kMessageFileName);
  const DateTime now = ctx.env.clock.Now();
  SharedTextFile file(ctx.env.fs, path);
  int rc = file.Append();
  if (rc != 0) RunTimeIoError(ctx, rc, path);
  const std::string lines[] = {
      "Date: " + DateText(now) + " " + TimeText(now),
      "To: " + std::string(sysopName),
      "From: " + std::string(userName),
      "Subject: " + std::string(subject.empty() ? kDefaultSubject : subject),
      "Area: " + std::to_string(area),
      "",
      std::string(userName) + " was validated by call-back at " + ctx.door.PhoneNumber.str() + ".",
      "",
      std::string(40, '-'),
  };
  // After a failed write the remaining lines are skipped, yet the file is still closed; the close
  // result counts only when every write succeeded, so the first error is the one reported.
  for (const std::string& line : lines) {
    if (rc == 0) rc = file.WriteLine(line);
  }
  const int closed = file.Close();
  if (rc == 0) rc = closed;
  if (rc != 0) RunTimeIoError(ctx, rc, path);
}

void GrantConferences(SessionContext& ctx, std::string_view messageDir, std::string_view hostWorkDir,
                      const ConferenceFlags& flags, int count, const HostDoorInfo& door,
                      std::uint16_t queueArg) {
  (void)messageDir;
  (void)hostWorkDir;  // the user file is found through HostWorkDir itself
  (void)queueArg;
  if (!ctx.config.ConferenceAccess) return;
  ConferenceFlags granted;
  // Keeps the index inside the bitset: a count of 600 becomes 512, and a negative count copies
  // nothing, which ends at the none() test below.
  const int n = count < static_cast<int>(flags.size()) ? count : static_cast<int>(flags.size());
  for (int i = 0; i < n; ++i) granted[static_cast<std::size_t>(i)] = flags[static_cast<std::size_t>(i)];
  // The flags are tested first because CallerRecordKnown may write a screen line, which would be
  // pointless with nothing to grant.
  if (granted.none() || !CallerRecordKnown(ctx)) return;
  RewriteUserRecord(ctx, door.UserRecordNo, [&](UserRecord& record) { SetConferenceFlags(record, granted); });
}

void HostHangUpHook() {}

}  // namespace vtvr
