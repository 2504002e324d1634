#pragma once
// Whole-file checks of a node directory after a run that may have been cut
// short: record files hold whole records that decode, text logs hold whole
// CR LF lines without other control bytes. Each check returns the problems
// it found, one text each; none when the file is whole.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr::test {

// VTUSERS.DAT: the size is unchanged and a multiple of 315, every record's
// texts lie within their fields, and records outside `mayChange` (0-based)
// are byte for byte what they were; a changed record still has its name.
std::vector<std::string> CheckUserFile(std::string_view before, std::string_view after,
                                       const std::set<std::size_t>& mayChange);

// VTVR.LST: whole 144-byte entries whose texts lie within their fields.
std::vector<std::string> CheckCallerList(std::string_view bytes);

// VTVR.IDX: whole 13-byte entries whose characters are printable.
std::vector<std::string> CheckIndex(std::string_view bytes);

// A text log: every line ends with CR LF (with openLastLine, the last may
// still lack it), no CR or LF stands alone, and no other byte below 0x20
// or 0x7F occurs.
std::vector<std::string> CheckTextLog(std::string_view bytes, bool openLastLine = false);

// The lines of a CR LF text (a last line without its end included).
std::vector<std::string> CrLfLines(std::string_view bytes);

// The files of a directory and of its subdirectories, by relative name.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot Snapshot(const std::string& dir);

// Every check above on the door's files of `dir` (user file under WORK/),
// each problem prefixed with the file's name. `before` is the snapshot
// taken before the run; `callerRecords` the user records the run may
// change.
std::vector<std::string> CheckNodeFiles(const std::string& dir, const DirSnapshot& before,
                                        const std::set<std::size_t>& callerRecords);

// The problems joined into one text for a failure message.
std::string Joined(const std::vector<std::string>& problems);

}  // namespace vtvr::test
