#pragma once
// The operations on the host's data that a successful validation calls
// beyond the level update: the door-file update, the message to the sysop,
// the conference grant and the hang-up hook.
#include "host/user_record.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;
struct HostDoorInfo;

using ConferenceFlags = std::bitset<UserRecord::kConferenceCount>;  // flag i = conference i + 1

// Writes the door information back to DoorFilePath at once, so that the
// host sees the new values even if the door later ends without its close.
// `work` receives the result (0 or the error number); a failure is reported
// on the local screen and does not stop the validation: door close writes
// the file again.
void UpdateDoorFile(SessionContext& ctx, std::uint16_t& work);
// The same for a door file written ahead (PrepareDoorInfo): its rename
// into place, the result reported as above. 0 or the error number.
class PreparedDoorFile;
int CommitDoorFile(SessionContext& ctx, PreparedDoorFile& prepared);

// The message to the sysop: appends a dated text message to MessageDir +
// "VTVR.MSG" (created when missing) through the shared text file, where the
// sysop finds it beside the host's message areas:
//   "Date: mm-dd-yy hh:mm:ss"
//   "To: <sysopName>"
//   "From: <userName>"
//   "Subject: <subject>"            (the default subject when empty)
//   "Area: <area>"
//   ""
//   "<userName> was validated by call-back at <phone>."
//   "" and a line of 40 "-"
// An input/output error ends the program through RunTimeIoError.
void PostSysopMessage(SessionContext& ctx, std::string_view sysopName, std::string_view userName,
                      std::string_view subject, std::uint16_t area, std::string_view messageDir);

// Grants the flagged conferences: with ConferenceAccess set, the caller's
// user record (UserRecordNo in HostWorkDir's VTUSERS.DAT) gets the bits of
// the flagged conferences set in ConferenceBytes and is rewritten; no bit is
// cleared. `messageDir` and `queueArg` name the host's message base, which
// needs no change here. Nothing happens without ConferenceAccess, when no
// flag is set, or without a user record to change ([Host] UserFile=none).
void GrantConferences(SessionContext& ctx, std::string_view messageDir, std::string_view hostWorkDir,
                      const ConferenceFlags& flags, int count, const HostDoorInfo& door,
                      std::uint16_t queueArg);

// Called after the validated caller was hung up. The host notices the
// dropped line by itself, so there is nothing to do.
void HostHangUpHook();

}  // namespace vtvr
