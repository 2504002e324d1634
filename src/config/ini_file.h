#pragma once
// Placeholder: the loaded VTVR.INI; filled in with its Part.
namespace vtvr {
class IniFile {};
}  // namespace vtvr
