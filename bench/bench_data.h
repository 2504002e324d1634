#pragma once
// Deterministic data for the benchmarks: a host user file, a phone number
// index, a long VTVR.INI and BBS-style ANSI screens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtvr::bench {

// A phone number of the host's form that no generated record carries. It
// shares the area code with every one, so each comparison looks past it.
inline constexpr const char* kAbsentPhone = "300-199-5678";
// The caller's user-record number, which no generated VTVR.LST entry or
// VTVR.VAL line names (an entry of the caller's record is the caller's,
// under any name, and its number would replace the caller's).
inline constexpr std::int32_t kAbsentRecord = 99999999;

// The i-th generated number (AAA-EEE-NNNN, area codes 300 and up).
std::string GeneratedPhone(std::size_t i);

// Writes `count` 315-byte user records to `path`: every one validated-level
// and live, none with kAbsentPhone, so a duplicate scan reads the whole
// file. Throws when the file cannot be written.
void WriteUserFile(const std::string& path, std::size_t count);

// Writes `count` 13-byte index entries (GeneratedPhone numbers) to `path`.
void WriteIndexFile(const std::string& path, std::size_t count);

// A board's history of `count` validations: VTVR.VAL lines as the door
// writes them ("AAA-EEE-NNNN at hh:mm:ss on mm-dd-yy : CALLER i #i", after
// the two heading lines), VTVR.LST entries of 144 bytes (callers named
// "CALLER i #i", dated `day`), and a VTVR.BAD of one number a line. None
// holds kAbsentPhone, the name "ADA CALLER" or the record kAbsentRecord.
void WriteValidatedLog(const std::string& path, std::size_t count);
void WriteCallerList(const std::string& path, std::size_t count, std::int32_t day);
void WriteBadList(const std::string& path, std::size_t count);

// A VTVR.INI of `lines` lines: the sections the door reads, then numbered
// sections of keys, the last of them [Bench] with keys Key0001.. up to the
// end. `lastKeys` gets the names of the last 100 keys of [Bench].
std::string IniText(std::size_t lines, std::vector<std::string>& lastKeys);

// About `bytes` bytes of screens as BBS display files draw them: clear,
// colour changes, box drawing in CP437 (0xB0..0xDF, no C1 codes), text
// lines ended by CR LF, cursor positioning, save/restore and line erasure.
std::string AnsiScreens(std::size_t bytes);

}  // namespace vtvr::bench
