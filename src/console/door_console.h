#pragma once
// Placeholder: the door console; filled in with its Part.
namespace vtvr {
class DoorConsole {};
}  // namespace vtvr
