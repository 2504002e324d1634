// VTVR.DAT: the 510-byte block decoded field by field, loaded at start-up,
// and shown and set by name with the configuration tool. Properties:
// encoding a decoded block keeps every byte except the documented
// normalisations (texts cut to their capacity with zeros after them,
// booleans as 0/1); encoding is stable; LoadConfig accepts exactly the
// blocks of the current layout; the text form sets back the record it
// shows; a refused setting changes nothing.
#include "config/config_record.h"
#include "config/config_tool.h"
#include "config/load_config.h"
#include "fuzz_support.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vtvr::fuzz {
namespace {

using Block = std::array<std::uint8_t, ConfigRecord::kSize>;

void CheckFieldTable() {
  std::array<int, ConfigRecord::kSize> owners{};
  for (const ConfigField& f : ConfigFields()) {
    FUZZ_CHECK(f.offset + f.size <= ConfigRecord::kSize);
    for (std::size_t i = 0; i < f.size; ++i) ++owners[f.offset + i];
    FUZZ_CHECK(FindConfigField(f.name) == &f);
  }
  for (int n : owners) FUZZ_CHECK(n == 1);
}

void CheckEncoding(const Block& in, const Block& out) {
  for (const ConfigField& f : ConfigFields()) {
    const std::uint8_t* a = in.data() + f.offset;
    const std::uint8_t* b = out.data() + f.offset;
    switch (f.kind) {
      case FieldKind::kBoolean:
        FUZZ_CHECK(b[0] == (a[0] != 0 ? 1 : 0));
        break;
      case FieldKind::kString: {
        const std::size_t len = a[0] < f.capacity ? a[0] : f.capacity;
        FUZZ_CHECK(b[0] == len);
        FUZZ_CHECK(std::memcmp(a + 1, b + 1, len) == 0);
        for (std::size_t i = 1 + len; i < f.size; ++i) FUZZ_CHECK(b[i] == 0);
        break;
      }
      default:
        FUZZ_CHECK(std::memcmp(a, b, f.size) == 0);
        break;
    }
  }
}

bool TextsOnOneLine(const ConfigRecord& record) {
  for (const ConfigField& f : ConfigFields()) {
    if (f.kind != FieldKind::kString) continue;
    const std::string_view text = f.getText(record);
    if (text.find('\n') != std::string_view::npos) return false;
  }
  return true;
}

// Reserved bytes are left out of the text form; everything else counts.
Block WithoutReserved(const ConfigRecord& record) {
  Block b = EncodeConfig(record);
  for (const ConfigField& f : ConfigFields()) {
    if (f.kind == FieldKind::kReserved) std::memset(b.data() + f.offset, 0, f.size);
  }
  return b;
}

}  // namespace
}  // namespace vtvr::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vtvr;
  using namespace vtvr::fuzz;
  static const bool tableChecked = (CheckFieldTable(), true);
  (void)tableChecked;

  Block block{};
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  const ConfigRecord record = DecodeConfig(block.data());
  const Block encoded = EncodeConfig(record);
  CheckEncoding(block, encoded);
  FUZZ_CHECK(EncodeConfig(DecodeConfig(encoded.data())) == encoded);

  // Start-up: the file as given, shorter or longer than a block.
  TestEnv& t = FuzzEnv::Reset();
  t.WriteFile("VTVR.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    SessionContext ctx(t.env());
    const int code = RunDoorCode([&] { LoadConfig(ctx); }, [](int c) { return c == 1; });
    const unsigned version = static_cast<unsigned>(block[5]) | (static_cast<unsigned>(block[6]) << 8);
    const bool current = size >= ConfigRecord::kSize && version > 140;
    FUZZ_CHECK((code == -1) == current);
    if (current) FUZZ_CHECK(EncodeConfig(ctx.config) == encoded);
  }

  // The text form sets back what it shows, except the values the editors
  // refuse (out of range, a directory without its separator, an area code
  // that is no three digits, a blank dial command): exactly those
  // lines are refused, and their fields keep the defaults.
  if (TextsOnOneLine(record)) {
    const std::string shown = FormatConfig(record);
    ConfigRecord rebuilt;
    Block expected = EncodeConfig(record);
    const Block defaults = EncodeConfig(ConfigRecord{});
    std::size_t start = 0;
    while (start < shown.size()) {
      const std::size_t end = shown.find('\n', start);
      const std::string line = shown.substr(start, end - start);
      const std::string name = line.substr(0, line.find_first_of(".="));
      const ConfigField* f = FindConfigField(name);
      FUZZ_CHECK(f != nullptr);
      std::string why;
      if (f->IsNumeric()) why = CheckConfigNumber(*f, f->getNumber(record));
      if (f->kind == FieldKind::kString) why = CheckConfigText(*f, f->getText(record));
      const std::string refused = ApplyConfigSetting(rebuilt, line);
      if (refused.empty() != why.empty()) std::fprintf(stderr, "%s: refused: %s\n", line.c_str(), refused.c_str());
      FUZZ_CHECK(refused.empty() == why.empty());
      if (!why.empty()) std::memcpy(expected.data() + f->offset, defaults.data() + f->offset, f->size);
      start = end + 1;
    }
    FUZZ_CHECK(WithoutReserved(rebuilt) == WithoutReserved(DecodeConfig(expected.data())));
  }

  // Settings from the rest of the input: one per line; a refused one leaves
  // the record as it was.
  if (size > ConfigRecord::kSize) {
    ConfigRecord target = record;
    const std::string rest(reinterpret_cast<const char*>(data) + ConfigRecord::kSize, size - ConfigRecord::kSize);
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t end = rest.find('\n', start);
      if (end == std::string::npos) end = rest.size();
      const Block before = EncodeConfig(target);
      if (!ApplyConfigSetting(target, std::string_view(rest).substr(start, end - start)).empty()) {
        FUZZ_CHECK(EncodeConfig(target) == before);
      }
      start = end + 1;
    }
    const Block targetBytes = EncodeConfig(target);
    FUZZ_CHECK(EncodeConfig(DecodeConfig(targetBytes.data())) == targetBytes);
  }
  return 0;
}
