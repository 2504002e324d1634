#include "support/drop_files.h"

namespace vtvr::test {

std::string DropFile::Text() const {
  std::string s;
  for (const std::string& line : lines) s += line + lineEnd;
  return s;
}

// Synchronet, "GAP DOOR.SYS" of a native (Linux) door: src/sbbs3/xtrn_sec.cpp
// (xtrndat, XTRN_GAP) in the SynchronetBBS/sbbs repository. LF line ends for
// native programs; "COM%d:" with the node's COM port; two-digit years; line
// 23 lists the user's flags and is empty without any; line 50 is the user
// comment, empty here.
DropFile SynchronetDoorSys() {
  return {"door.sys",
          {"COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "ADA CALLER", "Riverton, ST",
           "200-234-5678", "200-234-5678", "SECRET", "10", "42", "08/14/24", "3600", "60", "GR", "24", "N",
           "", "0", "01/01/70", "7", "Z", "0", "0", "0", "1024", "01/02/65", "/sbbs/node2/", "/sbbs/data/",
           "Sysop Name", "Ada", "00:00", "Y", "N", "Y", "7", "0", "08/14/24", "21:05", "20:00", "999", "0",
           "0", "0", "", "0", "5"},
          "\n"};
}

// Synchronet, "GAP (original) DOOR.SYS (31 lines)": xtrn_sec.cpp (xtrndat,
// XTRN_GAP) writes lines 1 to 31 as for the 52-line type, then 21 empty
// lines ("31-line variant, followed by 21 blank lines"), with the same line
// ends.
DropFile SynchronetGapDoorSys() {
  DropFile file = SynchronetDoorSys();
  file.lines.resize(31);
  file.lines.resize(52, "");
  return file;
}

// Mystic: mystic/bbs_doors.pas (Write_DOORSYS) in the FIDOSOFT/mysticbbs
// repository. Lines end as the system does (LF on Unix, without /DOS);
// lines 23, 24, 25, 27 and 50 are empty; the birthday on line 32 is Mystic's
// day count, not a date; line 43 is 00/00/00.
DropFile MysticDoorSys() {
  return {"DOOR.SYS",
          {"COM1:", "38400", "8", "2", "38400", "Y", "N", "Y", "Y", "ADA CALLER", "Riverton", "200-234-5678",
           "200-234-5678", "SECRET", "10", "42", "08/14/24", "3600", "60", "GR", "24", "N", "", "", "", "7", "",
           "0", "0", "0", "1024", "2438763", "/mystic/data/", "/mystic/msgs/", "Sysop Name", "Ada", "00:00",
           "Y", "N", "Y", "3", "0", "00/00/00", "21:05", "21:05", "32768", "0", "0", "0", "", "0", "5"},
          "\n"};
}

// ENiGMA½: core/dropfile.js (getDoorSysBuffer) in the NuSkooler/enigma-bbs
// repository. CR LF after every line; COM1: and 57600 whatever the caller's
// line; fixed phone numbers 123-456-7890 and the password NOPE.
DropFile EnigmaDoorSys() {
  return {"DOOR.SYS",
          {"COM1:", "57600", "8", "2", "57600", "Y", "Y", "Y", "Y", "ADA CALLER", "Riverton", "123-456-7890",
           "123-456-7890", "NOPE", "10", "42", "08/14/24", "15360", "256", "GR", "25", "N", "1,2,3,4,5,6,7",
           "1", "01/01/99", "7", "Z", "0", "0", "0", "999999", "01/02/65", "X:\\MAIN\\", "X:\\GEN\\",
           "sysop", "Ada", "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "09:05", "09:05", "9999", "0", "0",
           "0", "None", "0", "0"},
          "\r\n"};
}

// WWIV: bbs/dropfile.cpp (CreateDoorSysDropFile) in the wwivbbs/wwiv
// repository. "COM%d" without a colon; LF line ends (written with Write,
// not WriteLine); the real name again on line 13 where the data phone goes;
// "X" for the password; four-digit years from the birthday writer.
DropFile WwivDoorSys() {
  return {"door.sys",
          {"COM1", "38400", "8", "2", "38400", "Y", "N", "N", "N", "ADA CALLER", "Riverton, ST", "200-234-5678",
           "ADA CALLER", "X", "10", "42", "08/14/2024", "3600", "60", "GR", "25", "N", "1,2,3", "0", "12/31/99",
           "7", "Y", "0", "0", "0", "0", "01/02/1965", "/wwiv/data", "/wwiv/gfiles", "Sysop Name", "Ada",
           "00:01", "Y", "N", "N", "7", "0", "08/14/24", "21:05:00", "00:01", "99", "0", "0", "0", "", "3", "5"},
          "\n"};
}

// Synchronet DOOR32.SYS for a standard I/O door: xtrn_sec.cpp (XTRN_DOOR32):
// comm type 0 and INVALID_SOCKET (-1) for stdio doors, the version notice on
// line 4, the user's real name then the name the door runs under.
DropFile SynchronetDoor32Sys() {
  return {"door32.sys",
          {"0", "-1", "38400", "Synchronet BBS for Linux Version 3.20a", "7", "Ada Caller", "Ada", "10", "60",
           "1", "2"},
          "\n"};
}

// Mystic: bbs_doors.pas (Write_DOOR32): comm type 2 and handle 0 on Unix,
// CR LF (its Ending constant).
DropFile MysticDoor32Sys() {
  return {"door32.sys", {"2", "0", "38400", "Mystic 1.12", "7", "Ada Caller", "Ada", "10", "60", "1", "2"},
          "\r\n"};
}

// ENiGMA½: core/dropfile.js (getDoor32Buffer): lower-case name, comm type 2
// with handle -1 (it passes no socket), 115200, minutes fixed at 546.
DropFile EnigmaDoor32Sys() {
  return {"door32.sys", {"2", "-1", "115200", "Harbor Light", "7", "Ada Caller", "Ada", "10", "546", "1", "2"},
          "\r\n"};
}

// WWIV: bbs/dropfile.cpp (CreateDoor32SysDropFile): comm type 0 off
// Windows, line 9 written as 60 times the minutes left.
DropFile WwivDoor32Sys() {
  return {"door32.sys", {"0", "0", "38400", "WWIV 5.9", "7", "Ada Caller", "Ada", "10", "3600", "1", "2"}, "\n"};
}

// Talisman: the DOOR32.SYS it leaves in temp/<node>/ follows the revision 1
// layout (as a door's integration guide for Talisman describes it); on
// Linux the caller is on the door's standard I/O.
DropFile TalismanDoor32Sys() {
  return {"door32.sys", {"2", "0", "38400", "Talisman", "7", "Ada Caller", "Ada", "10", "60", "1", "2"}, "\r\n"};
}

// Synchronet DORINFOn.DEF (XTRN_RBBS): 12 upper-cased lines, "COM%d" and
// "%u BAUD,N,8,1", no FOSSIL line.
DropFile SynchronetDorInfo() {
  return {"DORINFO2.DEF",
          {"HARBOR LIGHT", "SYSOP", "NAME", "COM1", "38400 BAUD,N,8,1", "0", "ADA", "CALLER", "RIVERTON, ST",
           "1", "10", "60"},
          "\n"};
}

// Mystic: bbs_doors.pas (Write_DORINFO): DORINFO1.DEF for every node, the
// handle split at its first blank, "-1" as the FOSSIL line.
DropFile MysticDorInfo() {
  return {"DORINFO1.DEF",
          {"Harbor Light", "Sysop", "Name", "COM1", "38400 BAUD,N,8,1", "0", "Ada", "", "Riverton", "1", "10",
           "60", "-1"},
          "\r\n"};
}

// ENiGMA½: core/dropfile.js (getDoorInfoDefBuffer): 13 lines, the speed
// alone on line 5, the first word of the user name on both name lines.
DropFile EnigmaDorInfo() {
  return {"DORINFO2.DEF",
          {"Harbor Light", "sysop", "sysop", "COM1", "57600", "0", "Ada", "Ada", "Riverton", "1", "10", "546",
           "-1"},
          "\r\n"};
}

}  // namespace vtvr::test
