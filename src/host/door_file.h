#pragma once
// The host's door information file (VTDOORS.DAT, or the main data file
// VTMAIN.DAT standing in for it), a plain text file of numbered lines; the
// layout is written down in docs/door-file.md.
#include "host/door_info.h"
#include "platform/files.h"

#include <string>
#include <string_view>

namespace vtvr {

// The path of `name` in `place`: `place` may be a directory (the file is
// looked for in it), or an existing file, which is the answer whatever its
// name; an empty place is the current directory. "" when not found.
std::string FindFile(FileSystem& fs, std::string_view place, std::string_view name);

// Reads the file named by info.DoorFilePath into `info`. 0 = success; any
// other value (the file cannot be opened or read, is short or malformed)
// leaves `info` as it was. RawLines, LineEnd, FinalLineEnd and Trailer keep
// the file as read for the write-back.
int ReadDoorInfo(FileSystem& fs, HostDoorInfo& info);

// Writes the door information back to info.DoorFilePath: the lines of the
// fields the session may change (caller speed, phone number, security level,
// time left, graphics, the two counters) are rewritten when their value
// changed; every other line is kept exactly as read. The new file is written
// beside the old one and renamed over it, so the host never sees half a
// file. 0 = success, else the error number (nothing read: EINVAL).
int WriteDoorInfo(FileSystem& fs, const HostDoorInfo& info);

}  // namespace vtvr
