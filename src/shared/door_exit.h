#pragma once
// The one way a run "ends the program": fatal error, run-time input/output
// error, help text, setup editor, old VTVR.DAT. Thrown and caught in main,
// which restores the terminal and exits with `code`. Nothing else uses
// exceptions for control flow.
namespace vtvr {

struct DoorExit {
  int code;
};

}  // namespace vtvr
