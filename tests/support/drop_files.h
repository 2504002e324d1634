#pragma once
// Drop files as the BBS packages sysops run on Linux write them, for tests.
// Each builder follows the package's own drop-file writer or documented
// format, named in its comment: the line layout, the spelling of each
// value, the empty lines and the line ends are the package's; the caller's
// values are invented. All describe the same caller: ADA CALLER (alias
// Ada), level 10, 60 minutes left, node 2, user number 7.
#include <string>
#include <vector>

namespace vtvr::test {

struct DropFile {
  std::string name;                // the file's name as the package writes it
  std::vector<std::string> lines;  // line n is lines[n - 1]
  std::string lineEnd;             // after every line
  std::string Text() const;
};

DropFile SynchronetDoorSys();
DropFile SynchronetGapDoorSys();  // the 31-line form, padded to 52 lines
DropFile MysticDoorSys();
DropFile EnigmaDoorSys();
DropFile WwivDoorSys();

DropFile SynchronetDoor32Sys();  // a stdio door: comm type 0, handle -1
DropFile MysticDoor32Sys();
DropFile EnigmaDoor32Sys();
DropFile WwivDoor32Sys();
DropFile TalismanDoor32Sys();

DropFile SynchronetDorInfo();  // 12 lines, no FOSSIL line
DropFile MysticDorInfo();
DropFile EnigmaDorInfo();

}  // namespace vtvr::test
