#pragma once
// The host's user file VTUSERS.DAT in HostWorkDir: a plain sequence of
// 315-byte records, record n at byte n * 315. The door reads the caller's
// record, rewrites it in place under a lock of exactly its bytes, and scans
// the file; it never creates, appends, deletes or re-orders records.
#include "host/user_record.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vtvr {

struct SessionContext;

// The host user file: [Host] UserFile, else HostWorkDir + "VTUSERS.DAT".
std::string UserFilePath(const SessionContext& ctx);

// False with [Host] UserFile=none: the BBS has no such file, and nothing of
// it is read, scanned or rewritten.
bool UserFileInUse(const SessionContext& ctx);

// The caller's record can be rewritten: a user file is in use and the door
// information named a record (a DORINFO1.DEF names none). When a user file
// is in use but no record is named, a local line says the file is left.
bool CallerRecordKnown(SessionContext& ctx);

// Reads record `recordNo` (0-based), deny-none. Any input/output error, and a
// record number outside the file, ends the program through RunTimeIoError.
UserRecord ReadUserRecord(SessionContext& ctx, std::int32_t recordNo);

// Changes record `recordNo` in place: opens the file read-write, deny-none,
// locks the record's 315 bytes, reads the record under the lock, checks that
// it is still the caller's (its Name equal to the door's UserName without
// regard to case), lets `change` alter that copy and writes it back in one
// write before unlocking. Reading under the lock means a change the host
// made just before is kept, not undone from an older copy. A record that is
// no longer the caller's is not written: a local line says so, the result
// is false. Input/output errors and a record number outside the file end
// the program through RunTimeIoError.
bool RewriteUserRecord(SessionContext& ctx, std::int32_t recordNo,
                       const std::function<void(UserRecord&)>& change);

// Unbuffered sequential scan (read-write, deny-none): calls `visit` with each
// whole record in file order until it returns false or the file ends; a
// trailing partial record is not a record. Input/output errors end the
// program through RunTimeIoError.
void ScanUserFile(SessionContext& ctx, const std::function<bool(const UserRecord&)>& visit);

}  // namespace vtvr
