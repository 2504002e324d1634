#pragma once
// A BBS node directory for tests: VTVR.DAT, VTVR.INI, the host's user file
// and a door information file, each written from settings a test can change
// before writing. The directory itself belongs to the caller (a TestEnv's
// temporary directory, for instance).
#include "config/config_record.h"
#include "support/user_file_builder.h"

#include <string>
#include <string_view>
#include <vector>

namespace vtvr::test {

// The lines of a long-form (52-line) door information file; see
// docs/door-file.md. Line n is value n of DoorFileLines().
struct DoorFileFields {
  int comPort = 0;        // 0 = local session ("COM0:")
  long baud = 0;          // caller's speed, 0 = local
  int node = 1;
  std::string portSpeed = "0";  // line 5: a number, or Y / N
  std::string name = "ADA CALLER";
  std::string city = "RIVERTON";
  std::string phone = "200-234-5678";
  std::string password = "SECRET";
  int level = 10;
  int minutesLeft = 60;
  bool ansi = false;
  int recordNo = 2;       // counted from 1
  std::string birthDate = "01/02/65";
  std::string hostVersion;  // line 53 when not empty ("2.4")
};

std::vector<std::string> DoorFileLines(const DoorFileFields& door);
// The lines joined with CR LF after each.
std::string DoorFileText(const DoorFileFields& door);

class NodeFixture {
 public:
  // Nothing is written until asked for (WriteAll or the single writers).
  explicit NodeFixture(std::string dir);

  // VTVR.DAT, VTVR.INI, the user file and VTDOORS.DAT.
  void WriteAll();

  void WriteConfig();     // VTVR.DAT from `config`
  void WriteOldConfig();  // a VTVR.DAT of an older layout (version 140)
  void WriteIni();        // IniText()
  void WriteUsers();      // `users` into HostWorkDir + VTUSERS.DAT
  void WriteDoorFile(std::string_view name = "VTDOORS.DAT");  // `door`

  // The settings of whole-program call-back runs: numbers of area 200 are
  // called back without waits, and no terminal program is asked for.
  void UseQuickCallBacks();

  // [Errors], [Messages], [LogFile] with a text for every key (after
  // `extraMessages` and `extraLogTexts` at the head of their sections),
  // then `extraIni` (further sections, CR LF lines).
  std::string IniText() const;

  // Host path of a DOS-style name relative to the directory.
  std::string Path(std::string_view name) const;
  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::string ReadFile(std::string_view name) const;  // "" when missing
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;
  // A text file's lines without their CR LF ends.
  std::vector<std::string> ReadLines(std::string_view name) const;

  const std::string& Dir() const { return dir_; }

  ConfigRecord config;          // set up, BBS and sysop named, user file in WORK\ .
  std::vector<UserFields> users;  // three callers; the door file's caller is record 2
  DoorFileFields door;
  std::string extraMessages;
  std::string extraLogTexts;
  std::string extraIni;

  // Texts of the INI written by IniText.
  static constexpr std::string_view kBbsName = "Harbor Light BBS";
  static constexpr std::string_view kSysopName = "Mara Quill";
  static constexpr std::string_view kKeyTimeText = "Keyboard time-out, call again soon.";
  static constexpr std::string_view kOutOfTimeText = "Your time is used up.";
  static constexpr std::string_view kCarrierText = "Carrier lost.";
  static constexpr std::string_view kNoDoorText = "Door information file not found.";
  static constexpr std::string_view kBadDoorText = "Door information file unreadable.";
  static constexpr std::string_view kNoUserText = "User file missing:";
  static constexpr std::string_view kNoSetupText = "VTVR was never set up.";
  static constexpr std::string_view kBadCommText = "Cannot open the serial port.";
  static constexpr std::string_view kUserQuitLog = "User quit to the BBS";

 private:
  std::string dir_;
};

}  // namespace vtvr::test
