#pragma once
// The loaded VTVR.INI: every line kept in memory, grouped by section, and
// looked up by section name (exact) and key (leading part), both without
// regard to case for a..z. One cursor is shared by every lookup and walk,
// so a lookup made between two NextValue calls moves the walk.
#include "platform/files.h"
#include "platform/screen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class IniFile {
 public:
  // Option bits given to Load.
  static constexpr std::uint8_t kStripComments = 0x01;      // drop from the first ';' on
  static constexpr std::uint8_t kKeepEmptyLines = 0x02;     // store empty lines
  static constexpr std::uint8_t kSaveOnClose = 0x04;        // Unload rewrites the file
  static constexpr std::uint8_t kVerbose = 0x08;            // Load/Unload report on the console
  static constexpr std::uint8_t kExpandCtrlM = 0x10;        // "^M" in string reads -> CR LF
  static constexpr std::uint8_t kKeepLeadingBlanks = 0x20;  // keep codes 0..32 at a line's start
  static constexpr std::uint8_t kKeepTrailingSpaces = 0x40; // keep spaces at a line's end
  // The door's own VTVR.INI: comments stripped, caret-M expanded.
  static constexpr std::uint8_t kDoorFlags = kStripComments | kExpandCtrlM;

  // Longest stored line; the rest of a longer line is lost.
  static constexpr std::size_t kMaxLine = 255;

  // Reads the file; nullptr when it cannot be opened or read (its error
  // number then in *errorNumber when given). `fs` and `console` must outlive
  // the object (console takes the Verbose lines and the bad-number/bad-
  // boolean notices).
  static std::unique_ptr<IniFile> Load(FileSystem& fs, LocalScreen& console, std::string_view fileName,
                                       std::uint8_t flags, int* errorNumber = nullptr);

  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  ~IniFile();  // releases without saving; call Unload to save

  // With SaveOnClose, rewrites the file from memory ("[name]" then the
  // stored lines, CR LF ends); then releases everything, after which every
  // lookup answers "not found". Returns 0, or the error number of a failed
  // rewrite, which the caller hands to the run-time I/O error path.
  int Unload();

  // True when a section of exactly this name exists; the cursor is then on
  // its first line (unchanged when not found).
  bool FindSection(std::string_view section);

  // The value after the first '=' of the first line of `section` that
  // `key` matches by leading part (the whole line when it has no '=').
  // Boolean kind: empty = true; 0 F N f n false; 1 T Y t y true; anything
  // else prints "Bad boolean value: " + line and answers false. Number kind:
  // signed 32-bit, decimal or hex ("$1F", "0x1F", "1Fh"); empty = 0; a bad
  // number prints "Bad number format: " + line and answers false. The
  // destination changes only when the answer is true.
  bool ReadValue(std::string_view section, std::string_view key, bool& dest);
  bool ReadValue(std::string_view section, std::string_view key, std::int32_t& dest);
  bool ReadValue(std::string_view section, std::string_view key, std::string& dest);

  // The string value, "" when not found.
  std::string ReadString(std::string_view section, std::string_view key);
  // The string value of the index-th (from 1) key of a '|'-separated list.
  std::string ReadIndexedString(std::string_view section, std::uint8_t index, std::string_view keyList);

  // Walks a section: true with the next stored line (whole, as stored),
  // false at the end, after which the next call starts the section again.
  bool NextValue(std::string_view section, std::string& dest);
  // Ends the current walk: its next NextValue answers false.
  void EndIteration();

  std::uint8_t Flags() const { return flags_; }
  const std::string& FileName() const { return fileName_; }

 private:
  struct Section {
    std::optional<std::string> name;  // none only for a nameless leading section
    std::vector<std::string> lines;
  };
  // A position in the lines: section index and line index; none when
  // section == kNone or past the section's last line.
  struct Position {
    std::size_t section = kNone;
    std::size_t line = 0;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  IniFile(FileSystem& fs, LocalScreen& console, std::uint8_t flags);

  void AddLine(std::string line, std::size_t& current);
  bool CursorOnLine() const;
  const std::string& CursorLine() const;
  void AdvanceCursor();
  // Finds the line of the value; false when not found.
  bool LocateValue(std::string_view section, std::string_view key, std::string& value, std::string& line);

  FileSystem& fs_;
  LocalScreen& console_;
  std::uint8_t flags_;
  std::string fileName_;  // empty once unloaded
  Position cursor_;
  std::optional<std::string> iterationSection_;
  std::vector<Section> sections_;
};

// Letters a..z compared as A..Z, nothing else folded. Exact mode: same
// length; prefix mode: the shorter length, which must be at least 1.
bool IniKeyMatches(std::string_view wanted, std::string_view stored, bool prefixMode);

}  // namespace vtvr
