#include "config/load_config.h"

#include "logs/run_time_error.h"
#include "shared/door_exit.h"
#include "shared/exit_codes.h"
#include "shared/session_context.h"

#include <array>
#include <cerrno>
#include <memory>
#include <string>

namespace vtvr {

void PrepareConfigBlock(std::uint8_t* /*block*/, std::uint32_t /*length*/) {}

std::string OldConfigAdvice(std::size_t size, unsigned version) {
  const std::string what = size < ConfigRecord::kSize ? "has " + std::to_string(size) + " bytes, not 510"
                                                      : "is layout " + std::to_string(version) + ", before 141";
  return "\xFE VTVR.DAT " + what + ": make a new one with vtvrcfg init --force";
}

void LoadConfig(SessionContext& ctx) {
  std::unique_ptr<File> file;
  const int opened = ctx.env.fs.Open(kConfigFileName, OpenMode::kRead, file);
  if (opened == ENOENT) return;  // the built-in settings; the editor follows
  // A VTVR.DAT that is there but cannot be read (a pipe, no permission) is
  // never run over with the built-in settings.
  if (opened != 0) RunTimeIoError(ctx, opened, kConfigFileName);

  // Up to 510 bytes; a longer file is accepted and the rest ignored.
  std::array<std::uint8_t, ConfigRecord::kSize> block{};
  std::size_t total = 0;
  while (total < block.size()) {
    std::size_t got = 0;
    const int err = file->Read(block.data() + total, block.size() - total, got);
    if (err != 0) {
      file.reset();
      RunTimeIoError(ctx, err, kConfigFileName);
    }
    if (got == 0) break;
    total += got;
  }
  file.reset();

  PrepareConfigBlock(block.data(), static_cast<std::uint32_t>(ConfigRecord::kSize));

  const unsigned version = static_cast<unsigned>(block[5]) | (static_cast<unsigned>(block[6]) << 8);
  if (total < ConfigRecord::kSize || version <= 140) {
    ctx.env.screen.WriteLine("\xFE New version detected, run CONVERT.EXE to update VTVR.DAT");
    ctx.env.screen.WriteLine(OldConfigAdvice(total, version));
    throw DoorExit{kExitOldConfig};
  }
  ctx.config = DecodeConfig(block.data());
  if (int rc = ReadLongPaths(ctx.env.fs, kConfigFileName, ctx.config)) {
    RunTimeIoError(ctx, rc, LongPathsFileBeside(kConfigFileName));
  }
}

namespace {

constexpr std::string_view kLongPathsHeading = "; Paths longer than their fields in VTVR.DAT (vtvrcfg, vtvr -SETUP)";

}  // namespace

std::string LongPathsFileBeside(std::string_view configPath) {
  const std::size_t slash = configPath.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? std::string_view() : configPath.substr(0, slash + 1)) +
         std::string(kLongPathsFileName);
}

int ReadLongPaths(FileSystem& fs, std::string_view configPath, ConfigRecord& record) {
  std::string text;
  const int rc = ReadWholeFile(fs, LongPathsFileBeside(configPath), text);
  if (rc == ENOENT) return 0;
  if (rc != 0) return rc;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;  // the heading, a blank line
    const ConfigField* f = FindConfigField(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);
    // Only where VTVR.DAT leaves the field empty, as a save does: a value set
    // in VTVR.DAT since (by a tool that knows no VTVR.PTH) is the one in effect.
    if (f == nullptr || !f->longPath || !f->getText(record).empty() || !CheckConfigText(*f, value).empty()) continue;
    f->setText(record, value);
  }
  return 0;
}

int SaveConfigFile(FileSystem& fs, std::string_view path, const ConfigRecord& record) {
  // The paths VTVR.DAT cannot hold go first, so that the settings file never
  // names a side file that is not there yet.
  std::string longPaths;
  for (const ConfigField& f : ConfigFields()) {
    if (f.longPath && f.getText(record).size() > f.capacity) {
      longPaths += std::string(f.name) + "=" + std::string(f.getText(record)) + "\r\n";
    }
  }
  const std::string side = LongPathsFileBeside(path);
  if (!longPaths.empty()) {
    longPaths = std::string(kLongPathsHeading) + "\r\n" + longPaths;
    if (int err = ReplaceWholeFile(fs, side, longPaths)) return err;
  }
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes = EncodeConfig(record);
  const std::string_view block(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (int err = ReplaceWholeFile(fs, path, block)) return err;
  if (longPaths.empty()) {
    const int err = fs.Remove(side);
    if (err != 0 && err != ENOENT) return err;
  }
  return 0;
}

}  // namespace vtvr
