#include "console/bbs_package.h"

#include "platform/text.h"

#include <array>
#include <string>

namespace vtvr {

namespace {

constexpr std::array<BbsProfile, 5> kProfiles{{
    // Raw socket: Synchronet strips telnet from the caller's input itself
    // (src/sbbs3/main.cpp input_thread) and escapes the door's output on
    // its way to the caller (passthru_thread, and xtrn.cpp external's
    // telnet_expand for standard I/O doors).
    // It reads DOOR.SYS back: line 15, the level, with the door's "Modify
    // User Data" (xtrn_sec.cpp, moduserdat).
    {"synchronet", "Synchronet", false, true, true},
    // On Unix Mystic runs the door on the caller's terminal; its DOOR32.SYS
    // names handle 0, standard input (mystic/bbs_doors.pas).
    {"mystic", "Mystic", true},
    // Standard I/O, or its -TCP loopback port (raw unless TcpTelnet=yes);
    // its DOOR32.SYS names handle -1.
    {"enigma", "ENiGMA\xAB", true},
    // Standard I/O. At the door's end it asks waitpid before each one-byte
    // read of the pseudo-terminal and returns at once when the door has
    // ended (bbs/exec_unix.cpp pump_stdio): a line still unread is lost
    // (the proof runs, docs/runs/wwiv.md).
    {"wwiv", "WWIV", true, true, false, true},
    // Standard I/O: a pseudo-terminal it pumps to the caller; its
    // DOOR32.SYS names comm type 2 and its own telnet socket, which the door
    // inherits but must not read (Door.cpp Door::createDropfiles and
    // Door::runExternal).
    {"talisman", "Talisman", true, false},
}};
// Mystic, ENiGMA½, WWIV and Talisman read no drop file back after a door
// (docs/bbs-packages.md, "Levels, names and the raise").

}  // namespace

const BbsProfile* FindBbsProfile(std::string_view value, bool& known) {
  const std::string word = AsciiUpperCased(TrimSpaces(value));
  known = true;
  if (word.empty()) return nullptr;
  for (const BbsProfile& profile : kProfiles) {
    if (AsciiUpperCased(profile.key) == word) return &profile;
  }
  known = false;
  return nullptr;
}

std::string_view BbsPackageChoices() { return "synchronet, mystic, enigma, wwiv or talisman"; }

}  // namespace vtvr
