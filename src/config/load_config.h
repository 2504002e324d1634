#pragma once
// Reading VTVR.DAT over the built-in settings at start-up, and writing it
// safely for the tools that change it.
#include "config/config_record.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

inline constexpr std::string_view kConfigFileName = "VTVR.DAT";

// Reads VTVR.DAT (and VTVR.PTH, below) from the current directory over ctx.config. A missing file
// keeps the defaults; one that cannot be opened (not a regular file, no
// permission) or read ends the program through the run-time I/O error path; a file shorter than 510 bytes or of layout
// version 140 or less shows the "New version detected" line and ends the
// program with exit code 1 (throws DoorExit). Bytes after 510 are ignored.
// The file is opened for reading only: the door never writes it. After the
// "New version" line comes OldConfigAdvice.
void LoadConfig(SessionContext& ctx);

// What was wrong with a refused VTVR.DAT and what mends it (vtvrcfg).
std::string OldConfigAdvice(std::size_t size, unsigned version);

// Hook called once on the freshly read block with its length (510). The
// file already holds the block exactly as laid out, so it does nothing.
void PrepareConfigBlock(std::uint8_t* block, std::uint32_t length);

// VTVR.PTH, beside VTVR.DAT: the path settings longer than their fields in
// VTVR.DAT, a line each, "Name=value" (CR LF), after a heading line. The
// field in VTVR.DAT is then empty; LoadConfig and the tool read the path
// from here, SaveConfigFile writes it here (and removes the file when no
// path needs it).
inline constexpr std::string_view kLongPathsFileName = "VTVR.PTH";
std::string LongPathsFileBeside(std::string_view configPath);
// Reads the side file of the settings at `configPath` over `record`: each
// path whose field `record` has empty. A missing file is none; 0 or the error
// number of the read.
int ReadLongPaths(FileSystem& fs, std::string_view configPath, ConfigRecord& record);

// Writes the record as a new 510-byte file beside `path`, syncs it and
// renames it over `path`, so an interrupted or failed write never leaves a
// half-written file; the paths longer than their fields go to VTVR.PTH the
// same way first. Returns 0, or the error number (the temporary file is
// removed and `path` is untouched).
int SaveConfigFile(FileSystem& fs, std::string_view path, const ConfigRecord& record);

}  // namespace vtvr
