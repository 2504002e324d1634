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
}

int SaveConfigFile(FileSystem& fs, std::string_view path, const ConfigRecord& record) {
  // Same directory as the target, so the rename replaces it in one step.
  const std::string temp = std::string(path) + ".new";
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes = EncodeConfig(record);

  // A temporary left by a save that was cut short goes first; the new one is
  // created afresh, never written through a link planted at its name, with
  // the old file's owner and permissions.
  int err = fs.Remove(temp);
  if (err != 0 && err != ENOENT) return err;
  std::unique_ptr<File> file;
  err = fs.CreateReplacement(temp, path, file);
  if (err != 0) return err;
  err = file->Write(bytes.data(), bytes.size());
  if (err == 0) err = file->Sync();
  file.reset();
  if (err == 0) err = fs.Rename(temp, path);
  if (err != 0) fs.Remove(temp);
  return err;
}

}  // namespace vtvr
