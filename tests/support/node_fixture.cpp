/*
 * Builds the files of a node directory (configuration, INI file, user file and door file) from
 * fields that a test can alter first. The constructor only sets values in memory; nothing reaches
 * the disk before one of the Write methods runs, and a field changed afterwards needs another
 * write. WriteFile and ReadFile carry whole files, and the writers for the INI, user and door
 * files go through WriteFile.
 */
#include "support/node_fixture.h"

#include "config/load_config.h"
#include "platform/posix_file_system.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vtvr::test {

// Gives 52 lines whose meaning hangs on their position, so a line added or dropped in the middle
// shifts all that follow. The time left appears twice, first in seconds and then in minutes: 30
// minutes give "1800" and "30".
std::vector<std::string> DoorFileLines(const DoorFileFields& s) {
  std::vector<std::string> lines = {
      "COM" + std::to_string(s.comPort) + ":",
      std::to_string(s.baud),
      "8",
      std::to_string(s.node),
      s.portSpeed,
      "Y",
      "N",
      "Y",
      "Y",
      s.name,
      s.city,
      "200-555-0000",
      s.phone,
      s.password,
      std::to_string(s.level),
      "42",
      "12/01/93",
      std::to_string(s.minutesLeft * 60),
      std::to_string(s.minutesLeft),
      s.ansi ? "GR" : "NG",
      "23",
      "N",
      "1,2,3",
      "1",
      "12/31/99",
      std::to_string(s.recordNo),
      "Z",
      "5",
      "9",
      "0",
      "9999",
      s.birthDate,
      "C:\\VT\\",
      "C:\\VT\\GEN\\",
      "MARA QUILL",
      "ADDY",
      "00:00",
      "Y",
      "N",
      "Y",
      "7",
      "120",
      "12/01/93",
      "21:00",
      "20:00",
      "999",
      "0",
      "2048",
      "4096",
      "a comment",
      "3",
      "7",
  };
  if (!s.hostVersion.empty()) lines.push_back(s.hostVersion);
  return lines;
}

std::string DoorFileText(const DoorFileFields& door) {
  std::string text;
  // The last line gets its CR LF too.
  for (const std::string& line : DoorFileLines(door)) text += line + "\r\n";
  return text;
}

NodeFixture::NodeFixture(std::string dir) : dir_(std::move(dir)) {
  config.SetupDate = 141000;
  config.BbsName = kBbsName;
  config.SysopName = kSysopName;
  // The closing backslash is needed, since WriteUsers puts the file name directly behind this
  // text.
  config.HostWorkDir = "WORK\\";
  config.ProgramDir = "";
  config.Beep = false;
  users = {
      {"BERT OTHER", "200-111-2222", 10},
      {"ADA CALLER", "200-234-5678", 10},
      {"CLEO THIRD", "200-333-4444", 20},
  };
}

// Writes the four files from the current fields, replacing what a run left in them. An exception
// from one step leaves the later files unwritten.
void NodeFixture::WriteAll() {
  WriteConfig();
  WriteIni();
  WriteUsers();
  WriteDoorFile();
}

void NodeFixture::WriteConfig() {
  PosixFileSystem fs(dir_);
  // Throws rather than returning an error, so a test does not carry on without its configuration.
  if (SaveConfigFile(fs, kConfigFileName, config) != 0) throw std::runtime_error("cannot write VTVR.DAT");
}

// Changes the version in a copy, so config itself stays current. The file has the usual name, and
// a later WriteConfig or WriteAll replaces it.
void NodeFixture::WriteOldConfig() {
  ConfigRecord old = config;
  old.VersionNumber = 140;
  const auto bytes = EncodeConfig(old);
  WriteFile(kConfigFileName, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Changes only the fields in memory; WriteConfig or WriteAll must follow for a run to see them.
// The area code is the one in the numbers of the constructor's users.
void NodeFixture::UseQuickCallBacks() {
  config.LocalAreaCode = "200";
  config.RedialWait = 0;
  config.ReconnectWait = 1;
  config.DtrDelay = 0;
  config.DialTimeOut = 10;
  config.SkipTerminal = true;
}

// Several keys, such as HighSec and ValidTo, occur under both [Messages] and [LogFile], so a line
// must stay under its own heading. The test's extraMessages and extraLogTexts come directly after
// those headings, ahead of the stock lines, and must bring their own CR LF or the next key runs
// into them.
std::string NodeFixture::IniText() const {
  std::ostringstream s;
  s << "; node fixture\r\n"
    << "[Errors]\r\n"
    << "KeyTime=" << kKeyTimeText << "\r\n"
    << "OutOfT=" << kOutOfTimeText << "\r\n"
    << "BadPh=Your phone number is not valid.\r\n"
    << "CarrierL=" << kCarrierText << "\r\n"
    << "BadComm=" << kBadCommText << "\r\n"
    << "NoSetu=" << kNoSetupText << "\r\n"
    << "NoDoorF=" << kNoDoorText << "\r\n"
    << "BadDoorF=" << kBadDoorText << "\r\n"
    << "NoUserF=" << kNoUserText << "\r\n"
    << "[Messages]\r\n"
    << extraMessages
    << "HighSec=Your level is already high enough.\r\n"
    << "BadSec=Your level may not be validated.\r\n"
    << "NotEnou=Not enough time left for a call-back.\r\n"
    << "TimeLock=No call-backs at this time of day.\r\n"
    << "BadNum=That number may not be called.\r\n"
    << "Dupl=That number is already in use.\r\n"
    << "LDOff=No long-distance call-backs.\r\n"
    << "LDTimeL=No long-distance call-backs at this time.\r\n"
    << "PreVal=Your number is pre-validated.\r\n"
    << "HangUpLD=Hanging up for the long-distance call-back.\r\n"
    << "ValidTo=You are validated to level %L.\r\n"
    << "ScanVal=Scanning validated numbers...\r\n"
    << "ScanDup=Scanning for duplicates...\r\n"
    << "InProg=Call-back in progress.\r\n"
    << "FullDup=That number belongs to another caller.\r\n"
    << "NoLD=Long distance is not allowed.\r\n"
    << "NoQual=You do not qualify.\r\n"
    << "AccessC=Your access code is %1\r\n"
    << "Recon=Reconnecting...\r\n"
    << "NoSuc=The call-back did not succeed.\r\n"
    << "WrongPh=Wrong phone number.\r\n"
    << "BadExch=That exchange is not allowed.\r\n"
    << "CallerID=Caller ID does not match.\r\n"
    << "ReallyQ=Really quit to the BBS?\r\n"
    << "[LogFile]\r\n"
    << extraLogTexts
    << "HighSec=  Level already high\r\n"
    << "BadSec=  Level not allowed\r\n"
    << "NotEnou=  Not enough time\r\n"
    << "TimeLock=  Outside call-back hours\r\n"
    << "BadNum=  Number blocked\r\n"
    << "Dupl=  Duplicate number\r\n"
    << "LDOff=  Long distance off\r\n"
    << "LDTimeL=  Long distance hours\r\n"
    << "AllowDup=  Duplicate allowed\r\n"
    << "UserQ=  " << kUserQuitLog << "\r\n"
    << "AttemptsF=  Attempts used up\r\n"
    << "PhoneInc=  Phone incorrect\r\n"
    << "PhoneCh=  Phone changed\r\n"
    << "PreVal=  Pre-validated\r\n"
    << "HangUpLD=  Hung up for long distance\r\n"
    << "ValidTo=  Validated to %L\r\n"
    << "BadExch=  Bad exchange\r\n"
    << "CallerID=  Caller ID mismatch\r\n"
    << extraIni;
  // extraIni comes last, so its lines belong to [LogFile] until it opens a section of its own.
  return s.str();
}

void NodeFixture::WriteIni() { WriteFile("VTVR.INI", IniText()); }

void NodeFixture::WriteUsers() {
  // The directory comes from config, so HostWorkDir has to be set before this call: "WORK\" gives
  // the name WORK\VTUSERS.DAT.
  WriteFile(std::string(config.HostWorkDir.view()) + "VTUSERS.DAT", UserFileBytes(users));
}

void NodeFixture::WriteDoorFile(std::string_view name) { WriteFile(name, DoorFileText(door)); }

// WriteFile, ReadFile, Exists and Remove all turn names into paths here, so one name means the
// same file to each of them.
std::string NodeFixture::Path(std::string_view name) const { return HostPathSpelling(name, dir_); }

void NodeFixture::WriteFile(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path path(Path(name));
  // Lets the user file be written before its directory exists.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one test after the write reports it
  // as well.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string NodeFixture::ReadFile(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  // A missing file reads as "", just like an empty one; Exists tells them apart.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool NodeFixture::Exists(std::string_view name) const { return std::filesystem::exists(Path(name)); }

// A name that is not there is no error; other failures throw.
void NodeFixture::Remove(std::string_view name) const { std::filesystem::remove(Path(name)); }

// Splits at LF and drops one CR before it, so both CR LF and plain LF files can be read. "a\r\nb"
// gives "a" and "b"; an ending after "b" would add no empty line.
std::vector<std::string> NodeFixture::ReadLines(std::string_view name) const {
  std::vector<std::string> lines;
  const std::string text = ReadFile(name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // With no LF left, the rest is the last line, and start then passes the size and ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace vtvr::test
