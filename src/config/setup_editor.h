#pragma once
// The setup editor: the sysop's way to create and change VTVR.DAT. It is
// line-oriented (a menu of groups, numbered fields, a prompt for the new
// value), so it works the same on the local 80x25 screen and over a modem
// line. It edits a working copy; only "Save" writes VTVR.DAT, whole and
// safely (SaveConfigFile). Leaving without saving, or the end of input,
// changes nothing.
#include "config/config_record.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;
class Clock;
class HangupSignal;
class LocalKeyboard;
class LocalScreen;

// Where the editor writes and reads its lines.
class EditorIo {
 public:
  virtual ~EditorIo() = default;
  virtual void Write(std::string_view text) = 0;
  void WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
  }
  // One line of at most maxLength characters. False when input has ended
  // (or the console asks to end the session): the editor then leaves
  // without saving.
  virtual bool ReadLine(std::string& text, std::size_t maxLength) = 0;
};

// The local screen and keyboard. Keys are polled with short pauses on the
// clock; Enter ends the line, BS/DEL delete, ESC gives an empty line,
// extended keys are ignored; the end of standard input ends the editor.
class LocalEditorIo : public EditorIo {
 public:
  // `signals`: a request to end (SIGTERM, SIGINT) ends the input as its
  // end does; none when no signal can come.
  LocalEditorIo(LocalScreen& screen, LocalKeyboard& keyboard, Clock& clock, HangupSignal* signals = nullptr)
      : screen_(screen), keyboard_(keyboard), clock_(clock), signals_(signals) {}
  void Write(std::string_view text) override;
  bool ReadLine(std::string& text, std::size_t maxLength) override;

 private:
  LocalScreen& screen_;
  LocalKeyboard& keyboard_;
  Clock& clock_;
  HangupSignal* signals_;
  bool lastWasCr_ = false;
  bool ended_ = false;
};

// A heading of the editor's main menu and the fields under it, by name.
struct SetupGroup {
  const char* title;
  std::vector<const char*> fields;
};
// The groups in menu order. Every field of ConfigRecord except the reserved
// bytes is in exactly one group.
const std::vector<SetupGroup>& SetupGroups();

// The field's value as the editor shows it.
std::string SetupValueText(const ConfigField& field, const ConfigRecord& record);

// Applies one grid command ("MON 08:00 17:00 N", "HOL 13:30 Y",
// "ALL 0 24 Y") to a time slot mask: a row (SUN..SAT, HOL, or ALL for every
// row), a start time, an optional end time (exclusive; without it the one
// half hour at the start), and Y or N. Times are hh:mm or hh on a half
// hour, 0 to 24:00. False (mask unchanged) when the command is not valid;
// `why` (when given) then says which word is wrong and what it may be.
bool ApplyGridCommand(TimeSlotMask& mask, std::string_view command, std::string* why = nullptr);
// The grid as text lines: a header of hours, then one row per weekday and
// one for holidays, '#' = allowed, '.' = not.
std::vector<std::string> GridLines(const TimeSlotMask& mask);

enum class SetupResult {
  kSaved,        // VTVR.DAT written
  kLeft,         // the sysop left without saving
  kInputEnded,   // input ended or the console asked to end: nothing saved
};

// Runs the editor on `io`. The working copy starts from VTVR.DAT in the
// current directory when it can be read whole, otherwise from ctx.config.
// On save (SetupDate := today's day number when it is 0), ctx.config takes
// the saved settings (TraceLog stays on when the run had turned it on).
SetupResult RunSetupEditor(SessionContext& ctx, EditorIo& io);

}  // namespace vtvr
