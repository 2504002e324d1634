#pragma once
// The host's door information file, a plain text file of numbered lines in
// one of three layouts chosen by its name: DOOR32.SYS, DORINFOn.DEF, and the
// DOOR.SYS layout for every other name (VTDOORS.DAT, the main data file
// VTMAIN.DAT standing in for it, DOOR.SYS). The layouts are written down in
// docs/door-file.md.
#include "host/door_info.h"
#include "platform/files.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vtvr {

// The path of `name` in `place`: `place` may be a directory (the file is
// looked for in it), or an existing file, which is the answer whatever its
// name; an empty place is the current directory. "" when not found.
std::string FindFile(FileSystem& fs, std::string_view place, std::string_view name);

// The layout a file's name selects (its last part, any case).
DoorFileKind DoorFileKindOf(std::string_view path);

// Why a door information file could not be read.
struct DoorFileProblem {
  int error = 0;         // the error number of a failed open or read, else 0
  std::size_t line = 0;  // the line at fault, counted from 1; 0 = the file as a whole
  std::string what;      // what was wrong, for the sysop
};

// "<path> line <n>: <what>" (without the line part for the whole file).
std::string DoorFileProblemText(std::string_view path, const DoorFileProblem& problem);

// Reads the file named by info.DoorFilePath into `info`, in the layout its
// name selects (info.Kind). 0 = success; any other value (the file cannot be
// opened or read, is short or malformed) leaves `info` as it was and, when
// `problem` is given, says what and where. RawLines, LineEnd, FinalLineEnd
// and Trailer keep the file as read for the write-back.
int ReadDoorInfo(FileSystem& fs, HostDoorInfo& info, DoorFileProblem* problem = nullptr);

// How the drop file calls its session local when it does so in a form
// only BBS packages write, which Synchronet and WWIV also write for every
// remote caller of a door they run on standard I/O: "DOOR32.SYS comm type
// 0", "DORINFO line 4 COM0", "DOOR.SYS line 1 COM0" (or "... 0": the
// colon-less forms). "" for anything else, DOOR.SYS's COM0: included.
std::string PackageLocalSign(const HostDoorInfo& info);

// The drop file is one a BBS package writes (DOOR.SYS, DOOR32.SYS,
// DORINFOn.DEF), not the door's own host's VTDOORS.DAT or VTMAIN.DAT: the
// re-login then asks for the name the caller logs on to that BBS with.
bool IsPackageDropFile(const HostDoorInfo& info);

// Writes the door information back to info.DoorFilePath: the lines of the
// fields the session may change (caller speed, phone number, security level,
// time left, graphics, the two counters) are rewritten when their value
// changed; every other line is kept exactly as read. The new file is written
// beside the old one and renamed over it, so the host never sees half a
// file. 0 = success, else the error number (nothing read: EINVAL).
// DOOR32.SYS and DORINFOn.DEF are left as they are (0): their hosts read
// nothing back from them.
int WriteDoorInfo(FileSystem& fs, const HostDoorInfo& info);

// WriteDoorInfo in two steps, so that the slow part (the new file written
// and synced under its temporary name) can come before a lock and only the
// rename under it. The host sees the new file from the rename on; until
// then a run cut short leaves only the temporary, which the next write
// removes first.
class PreparedDoorFile {
 public:
  PreparedDoorFile() = default;
  ~PreparedDoorFile();  // removes a temporary that was not renamed
  PreparedDoorFile(const PreparedDoorFile&) = delete;
  PreparedDoorFile& operator=(const PreparedDoorFile&) = delete;

  // The rename into place: 0, the error of the preparation, or the
  // rename's. 0 when nothing was to be written (not the DOOR.SYS layout).
  // EBUSY: another run's write of the same file is still to be committed.
  int Commit();

 private:
  friend void PrepareDoorInfo(FileSystem& fs, const HostDoorInfo& info, PreparedDoorFile& out);
  FileSystem* fs_ = nullptr;
  std::string temp_;
  std::string path_;
  int error_ = 0;
  // The temporary, open and locked until it is renamed or removed.
  std::unique_ptr<File> written_;
  // The file the rename replaces, held open until this goes: the rename
  // then only takes its name, and its blocks are freed at the close, after
  // whatever lock the rename was made under.
  std::unique_ptr<File> replaced_;
};

// Writes what WriteDoorInfo would write into `info`'s temporary file, for
// `out`'s Commit; a failure is kept for it.
void PrepareDoorInfo(FileSystem& fs, const HostDoorInfo& info, PreparedDoorFile& out);

}  // namespace vtvr
