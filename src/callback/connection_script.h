#pragma once
// What runs right after the call-back connected: the caller's terminal gets
// ReconnectWait seconds to settle (what it sends meanwhile is recorded in
// VTVR.RCT when CaptureIncoming is set, a line per received piece, control
// bytes in caret form: ESC as "^[", Ctrl-Z as "^Z"), then the door waits for the
// terminal's reconnect text or, without one, sends a probe line and looks
// for it coming back.
namespace vtvr {

struct SessionContext;

// Nothing in a local session.
void RunConnectionScript(SessionContext& ctx, bool localSession);

}  // namespace vtvr
