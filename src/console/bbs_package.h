#pragma once
// What each Linux BBS package means for the door's line, one entry per
// package: where it puts a telnet caller and what a socket it hands over
// carries. The node key BbsPackage (synchronet, mystic, enigma, wwiv or
// talisman, any case) picks the entry; the node keys CallerLine and
// SocketTelnet still override what it says.
//
// Every one of them writes a COM port into its DOOR.SYS even for a telnet
// caller (Synchronet "COM1:", src/sbbs3/xtrn_sec.cpp xtrndat; Mystic
// "COM1:", mystic/bbs_doors.pas Write_DOORSYS; WWIV "COM1" when its modem
// flag is set), so under a profile that port is never opened: the caller is
// on standard I/O, or on the socket DOOR32.SYS or -TCP names.
#include <string_view>

namespace vtvr {

inline constexpr std::string_view kBbsPackageKey = "BbsPackage";
inline constexpr std::string_view kSocketTelnetKey = "SocketTelnet";

struct BbsProfile {
  std::string_view key;   // the BbsPackage value
  std::string_view name;  // for the trace
  // A socket the package leaves open and names in DOOR32.SYS speaks
  // telnet (0xFF doubled, commands in the input), or carries the caller's
  // bytes as they are (the package keeps telnet to itself).
  bool socketTelnet;
  // The socket DOOR32.SYS names is the caller's line for the door. False: it
  // is the package's own telnet socket, which it goes on reading while the
  // door runs on standard I/O; the door leaves it alone.
  bool door32Socket = true;
  // The package takes the level from a DOOR.SYS the door writes back. False:
  // it reads nothing back, and the level reaches it only by ValidatedCommand.
  bool readsDoorSysBack = false;
  // The package stops copying the door's standard output once it sees the
  // door has ended, so what the door wrote last and the package has not
  // read yet is lost: the door gives it a moment before it ends.
  bool dropsUnreadOutput = false;
};

// The profile a BbsPackage value names; nullptr for an empty value (none)
// and for one that names no package (`known` false then).
const BbsProfile* FindBbsProfile(std::string_view value, bool& known);

// "synchronet, mystic, enigma, wwiv or talisman", for the texts.
std::string_view BbsPackageChoices();

}  // namespace vtvr
