#pragma once
// The note to the sysop in the host's HEYSYSOP.LOG after a validation, so
// that the sysop learns which caller's level the door changed.
namespace vtvr {

struct SessionContext;

// Appends to HostWorkDir + "HEYSYSOP.LOG" (created when missing):
//   "NODE n..."        (hosts of version 3.0 and later only)
//   " The security level of <name> was changed to"
//   "   <level> per VTVR utility at hh:mm:ss on mm-dd-yy"
//   ""
// An input/output error ends the program through RunTimeIoError.
void WriteSysopNote(SessionContext& ctx);

}  // namespace vtvr
