#pragma once
// The end of the door, shared by the normal end and the fatal path: the INI
// released, the trace merged, the door information handed back, the goodbye,
// the port speed restored, the console closed.
#include "shared/door_exit.h"

#include <string_view>

namespace vtvr {

struct SessionContext;

// The goodbye, to a caller whose name is known.
inline constexpr std::string_view kExitingText = "\xFE Exiting to BBS...";

// Runs one step of the door's end. A run-time input/output error in it has
// already written its line; it is remembered in `firstError` (the first one
// wins) instead of leaving the end half done, so the caller's door
// information still goes back and the console still closes.
template <typename Step>
void RunEndStep(int& firstError, Step&& step) {
  try {
    step();
  } catch (const DoorExit& exit) {
    if (firstError == 0) firstError = exit.code;
  }
}

// End of the door: releases the INI, merges the node trace log into
// VTVR.LOG, and unless LastOutcome is 5..13 (no working console was ever
// had) hands the door information back, says goodbye, restores the port
// speed and closes the console. Every step runs even when an earlier one
// hits a run-time input/output error; the first such error then ends the
// program afterwards (throws DoorExit with its error number).
void DoorClose(SessionContext& ctx);

// After a failure the door has no exit code of its own for (an exception
// that reached main): the node's trace, when this run or an earlier one
// left one, is merged into VTVR.LOG, so that the session's lines are not
// left behind. Never throws.
void MergeTraceAfterFailure(SessionContext& ctx) noexcept;

// The steps of DoorClose without ending the program: 0 or the first
// run-time error number met. The fatal path runs them (its own code stays
// the exit code).
int DoorCloseSteps(SessionContext& ctx);

}  // namespace vtvr
