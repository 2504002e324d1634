#pragma once
// Placeholder: the lock table of the region locks; filled in with its Part.
namespace vtvr {
struct LockTable {};
}  // namespace vtvr
