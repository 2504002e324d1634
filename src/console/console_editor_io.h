#pragma once
// The setup editor on the door console: a remote sysop edits the settings
// from the sysop menu over the caller's line while the local screen mirrors it.
#include "config/setup_editor.h"

namespace vtvr {

class DoorConsole;
struct SessionContext;

// The door console, so that a remote sysop can use the editor from the
// sysop menu (the local screen mirrors it). A non-zero ExitRequest (carrier
// lost, keyboard time-out, time used up) ends the editor.
class ConsoleEditorIo : public EditorIo {
 public:
  explicit ConsoleEditorIo(DoorConsole& console) : console_(console) {}
  void Write(std::string_view text) override;
  bool ReadLine(std::string& text, std::size_t maxLength) override;

 private:
  DoorConsole& console_;
};

// Runs the editor through the door console when it is open on a remote
// caller's line, otherwise on the local screen and keyboard. True when
// VTVR.DAT was saved.
bool RunSetupEditor(SessionContext& ctx);

}  // namespace vtvr
