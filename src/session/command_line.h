#pragma once
// Placeholder: the command-line object (Has, Value); filled in with its Part.
namespace vtvr {
class CommandLine {};
}  // namespace vtvr
