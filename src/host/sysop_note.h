#pragma once
// The note to the sysop in the host's HEYSYSOP.LOG after a validation, so
// that the sysop learns which caller's level the door changed.
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// Appends to HostWorkDir + "HEYSYSOP.LOG" (created when missing):
//   "NODE n..."        (hosts of version 3.0 and later only)
//   " The security level of <name> was changed to"
//   "   <level> per VTVR utility at hh:mm:ss on mm-dd-yy"
//   ""
// An input/output error ends the program through RunTimeIoError.
void WriteSysopNote(SessionContext& ctx);

// The note when a validation's new level reached the BBS by no way it reads
// (`why`: what failed and where), so that the sysop raises it by hand:
//   "NODE n..."        (hosts of version 3.0 and later only)
//   " The security level of <name> was NOT changed to"
//   "   <level>: set it by hand (VTVR utility at hh:mm:ss on mm-dd-yy)"
//   "   <why>"
//   ""
// Written whatever SysopNote says. 0, or the error number: the caller was
// validated already, so a note that cannot be written (HostWorkDir
// missing) does not end the run; `path` names the file.
int WriteNotRaisedNote(SessionContext& ctx, std::string_view why, std::string& path);

}  // namespace vtvr
