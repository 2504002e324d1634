#pragma once
// The door console: everything the caller sees and types goes through it.
// Output goes to the caller's line as CP437 bytes and is mirrored on the
// local screen through the ANSI interpreter; input comes from the line and
// from the sysop's local keyboard. The console also watches the carrier,
// the keyboard time-out and the caller's minutes and reports them in
// `ExitRequest`.
//
// Which line it is and how it is opened is line_opener.h's; the console
// holds the lines opened and talks over them.
//
// Local screen layout: rows 1-4 are the header (row 1 the program title,
// row 2 the status line with caller, node, speed and time left, row 3 phone,
// level and ANSI, row 4 the double frame line that holds the status slot at
// column 3); rows 5-25 are the caller window.
//
// Input from the line: an ESC that starts an escape sequence (a control
// sequence, an operating system command or device control string, a keypad
// key) drops the sequence whole, so that none of it enters a text; a NUL is
// no key at all. Output to the line never carries three "+" in a row (the
// modem's escape): a third is sent as BS and "+" twice.
//
// Keyboard time-out: no key for ConsoleOptionA x 3 minutes (ConsoleOptionA
// of VTVR.DAT, default 1, so 3 minutes; 0 is taken as 1) sets ExitRequest 2.
// In a local session, the end of standard input counts as a time-out at once.
// Between HangUp and ResumeAfterCallBack neither the carrier nor the
// keyboard is watched (the dialler has the line).
// Time: the caller's MinutesLeft (door information), counted from Open, plus
// CreditTime; used up sets ExitRequest 3. A MinutesLeft of 0 or less at Open
// means the host set no limit: no time watch. PrepareExit hands the minutes
// left back in MinutesLeft.
//
// Long display files stop every 23 lines with "-- More -- (Enter, Space = go
// on, S or N = stop) ": S, N, Q or ESC end the file, any other key goes on.
#include "console/caller_line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

struct SessionContext;
struct HostDoorInfo;
class ModemLink;
class AnsiInterpreter;
class SerialPort;

class DoorConsole {
 public:
  // ExitRequest values.
  static constexpr std::uint16_t kExitNone = 0;
  static constexpr std::uint16_t kExitCarrierLost = 1;
  static constexpr std::uint16_t kExitKeyboardTimeOut = 2;
  static constexpr std::uint16_t kExitTimeUsedUp = 3;
  static constexpr std::uint16_t kExitDuplicateHotKey = 10;

  // Lines of a display file between two "more" prompts.
  static constexpr int kPageLines = 23;

  explicit DoorConsole(SessionContext& ctx);
  virtual ~DoorConsole();
  DoorConsole(const DoorConsole&) = delete;
  DoorConsole& operator=(const DoorConsole&) = delete;

  // Opens the caller's line (OpenCallerLine, line_opener.h) and lays out
  // the local screen; no line when the session is local. A caller on standard I/O takes the process's terminal from
  // the sysop (LocalTerminal::Detach); otherwise the held local screen is
  // shown. optionA: keyboard time-out in units of 3 minutes. False when
  // the line cannot be opened; OpenFailure then says which line and why.
  bool Open(int portIndex, std::uint8_t optionA, HostDoorInfo& door);
  const std::string& OpenFailure() const { return openFailure_; }

  // To the caller and the local screen.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);

  // Waits for a key of `keys` (letters in either case; "\r" for Enter);
  // no echo; LastKey gets the key as spelled in the set. False when
  // ExitRequest ended the wait.
  bool ReadKeyFromSet(std::string_view keys);
  // One line of input: CR or LF ends it (LF or NUL right after CR is
  // ignored: CR LF and telnet's CR NUL are one Enter),
  // BS/DEL delete, only printable bytes (32-126, 128-254) enter. Bit 0 of
  // InputFlags hides the echo and is cleared by the read.
  void ReadLine(std::string& text, std::size_t maxLength);
  void ReadName(std::string& text, std::size_t maxLength = 30);
  void ReadTerminalName(std::string& text, std::size_t maxLength = 30);
  // kind 2: phone number, digits only, dashes placed as AAA-EEE-NNNN;
  // kind 3: birth date, digits only, slashes placed as mm/dd/yy. Enter is
  // taken only when every digit is in (or none: the text is then "").
  // Other kinds read a plain line of up to 30 characters.
  void ReadFormatted(std::string& text, int kind);
  // Y or N in either case answers; Enter takes `preset`. The prompt is
  // followed by "(Y/n) " or "(y/N) ", the capital letter naming the preset.
  bool AskYesNo(bool preset, std::string_view prompt);

  // Shows a display file from `directory`; a name without extension is
  // looked for as NAME.ANS (caller with ANSI), NAME.ASC, NAME. result = 1
  // and `missingText` shown (when not empty) when none exists, else 0. The
  // file streams through a small buffer (a log the sysop views may hold
  // years of lines) up to its end or a Ctrl-Z.
  void ShowFile(std::string_view directory, std::string_view name, std::uint8_t& result,
                std::string_view missingText);
  // Text as ShowFile shows a file's contents (line ends, "more" pauses).
  void ShowText(std::string_view content);

  // Always true in a local session; false on every line once SIGHUP came
  // (except while the line is hung up for the call-back).
  bool CarrierPresent();
  bool AnswerCall();      // answers an incoming call on the line
  // Through the modem link; nothing in a local session, nor on a line with
  // no modem (standard I/O, a socket): the BBS takes that caller back when
  // the door ends. False when the modem link cannot confirm that the call
  // ended: the local screen and the trace say so.
  bool HangUp(std::uint8_t option, std::uint8_t dtrDelay);

  void ResumeAfterCallBack();  // the line is back: clear the watchers, restart the timer
  void ResetAfterConnect();    // after the connection script: drop pending input
  void SpeedChanged();         // the line speed changed (status line)
  void CreditTime(int minutes);
  void PrepareExit();          // before the door information goes back to the host
  void Idle();                 // a wait loop's turn: watchers, status line

  void SetStatusTitle(std::string_view title, std::string_view shortName,
                      std::string_view version);
  const std::string& Title() const { return title_; }
  const std::string& ShortName() const { return shortName_; }
  const std::string& Version() const { return version_; }

  // "Press any key" and waits for one.
  virtual void Pause();
  void Close();
  bool IsOpen() const { return open_; }

  // The full path of `name` in the first of the ';'-separated `directories`
  // that holds it ("" = current directory); "" when absent.
  std::string FindFile(std::string_view directories, std::string_view name);

  ModemLink* Modem();   // nullptr in a local session
  SerialPort* Port();   // the caller's line; nullptr in a local session
  // The sysop at the local keyboard: a serial-mode session at speed 0. A
  // caller on standard I/O or a socket is always remote.
  bool IsLocal() const { return local_; }
  CallerLineKind LineKind() const { return lineKind_; }
  // The line in use has a modem: a serial line, which the call-back hangs up
  // and dials on, or the dial-out modem during a call-back over it.
  // Standard I/O and sockets have none.
  bool LineIsModem() const { return dialOut_ || lineKind_ == CallerLineKind::kSerial; }
  // The line for the trace: "standard I/O", "telnet socket 5",
  // "127.0.0.1 port 2000", the serial device.
  const std::string& LineDescription() const { return lineDescription_; }
  // A DOOR32.SYS line that was not taken, and why ("" when none).
  const std::string& LineNote() const { return lineNote_; }
  HostDoorInfo* Door() const { return door_; }  // the record given to Open
  // The node's section name in VTVR.INI: NodeLabel of host/host_data.h.
  std::string NodeLabel();

  // --- The call-back over a dial-out modem ---
  // A caller on standard I/O or a socket is called back on the modem of the
  // node key DialDevice, a device opened as a serial line is (a pseudo-
  // terminal without modem status lines included), at DialSpeed bps (300 to
  // 230400, default 19200), with the node's GuardTime, while the caller's
  // own line stays connected.
  //
  // DialDevice of the node section ("" when none).
  std::string DialOutDevice();
  // Opens and claims the modem (OpenForDialOut: one call-back on it at a
  // time, a refused one leaves the device untouched, DTR dropped when it is
  // closed), not yet in use; never the terminal of standard I/O. False with
  // `failure` saying which device and why.
  bool OpenDialOut(std::string& failure);
  // From now on the console's line is the opened modem, on-hook: what the
  // console writes and reads, Modem(), HangUp and the carrier are the
  // modem's, until EndDialOut. The caller's own line is watched meanwhile:
  // its end (or SIGHUP) is carrier loss at once, whatever the modem does;
  // what the caller types there is dropped.
  void SwitchToDialOut();
  bool OnDialOut() const { return dialOut_; }
  // The dial-out modem's port speed (while opened or in use).
  std::int32_t DialOutSpeed() const { return dialSpeed_; }
  // The call-back has nobody to call back for: the caller's own line has
  // ended, or SIGHUP came, while the dial-out modem is the console's line;
  // or, on every kind of line, the door was asked to end (SIGTERM,
  // SIGINT). The dialer stops at once then: nothing more is dialled.
  bool CallerLineLost();
  // The caller's own line as a wait source while the dial-out modem is the
  // console's line (its end wakes a wait at once); nullptr otherwise.
  WaitSource* CallerLineSource();
  struct DialOutEnd {
    bool hangUpConfirmed = true;  // HangUp confirmed the modem on-hook
    bool callDropped = false;     // the modem's call ended before the door ended it
    bool callerLineUp = true;     // the caller's own line is still there
  };
  // Hangs the modem up (HangUp with HangUpOption and DtrDelay, checked),
  // closes it and gives the console the caller's line back. The end of the
  // modem's call is no carrier loss of the session (ExitRequest is cleared
  // of it); the end of the caller's line is (ExitRequest 1). A modem opened
  // and never switched to is closed. Nothing when neither.
  DialOutEnd EndDialOut();

  // Extra keys that end a menu run (their LastKey is the key, MenuChoice 0).
  void SetMenuKeys(std::string_view keys) { menuKeys_ = std::string(keys); }
  const std::string& MenuKeys() const { return menuKeys_; }

  // Keyboard time-out in seconds, and the caller's seconds left (watchers).
  double KeyboardTimeOutSeconds() const { return keyboardTimeOut_; }
  double SecondsLeft();

  // Waits for one key from the line or the local keyboard, running the
  // watchers. 0 when ExitRequest ended the wait. It blocks on the line and
  // the keyboard, waking for a key at once and otherwise once a second.
  char ReadKey();
  // Runs the watchers once; true when ExitRequest is set.
  bool CheckWatchers();

  std::uint16_t InputFlags = 0;
  std::uint16_t MenuResult = 0;
  std::uint16_t ExitRequest = 0;
  char LastKey = 0;
  std::uint8_t DisplayMode = 0;

 private:
  // Where ShowText is in its text, kept from one part of a file to the next.
  struct ShowState {
    int lines = 0;
    std::string chunk;  // the line being gathered
    char previous = 0;
  };
  // Shows `part` as ShowText does; false once the viewer has stopped it.
  bool ShowPart(std::string_view part, ShowState& state);
  // The line part of Open; false with openFailure_ set.
  bool OpenLine(int portIndex, const HostDoorInfo& door);
  void Hurry(ModemLink& modem);  // the modem's hang-ups hurried once the caller is gone
  bool PollKey(std::uint8_t& ch);
  bool PollLine(std::uint8_t& ch);
  bool SkipControlSequence();
  // Blocks until the line (while it is the caller's) or the local keyboard
  // has input, or `seconds` pass.
  void WaitForKey(double seconds);
  bool NextSequenceByte(std::uint8_t& b);
  void SendToLine(std::string_view bytes);
  void ShowLocal(std::string_view bytes);
  // pattern: "" for free text, else '#' = a digit, anything else a literal.
  void ReadEdited(std::string& text, std::size_t maxLength, std::string_view pattern, bool hidden);
  void DrawFrame();
  void UpdateStatusLine();
  double NowSeconds();

  SessionContext& ctx_;
  HostDoorInfo* door_ = nullptr;
  std::unique_ptr<AnsiInterpreter> ansi_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<ModemLink> modem_;  // over port_, destroyed first
  bool open_ = false;
  bool local_ = true;
  CallerLineKind lineKind_ = CallerLineKind::kLocal;
  std::string lineDescription_;
  std::string lineNote_;
  // The call-back over a dial-out modem: the modem opened (dialPort_,
  // dialModem_) until SwitchToDialOut; while dialOut_ it is port_ and
  // modem_, and the caller's own line waits in callerPort_ and callerModem_.
  std::unique_ptr<SerialPort> dialPort_;
  std::unique_ptr<ModemLink> dialModem_;  // over dialPort_, destroyed first
  std::unique_ptr<SerialPort> callerPort_;
  std::unique_ptr<ModemLink> callerModem_;  // over callerPort_, destroyed first
  std::int32_t dialSpeed_ = 0;
  bool dialOut_ = false;
  bool dialCallDropped_ = false;
  bool lastWasCr_ = false;
  bool lineDown_ = false;     // hung up: no carrier watch until ResumeAfterCallBack
  bool timeLimited_ = false;  // MinutesLeft > 0 at Open
  int pushedBack_ = -1;       // a byte from the line read ahead
  int linePluses_ = 0;        // "+" sent to the line last, in a row
  std::string title_;
  std::string shortName_;
  std::string version_;
  std::string menuKeys_;
  double keyboardTimeOut_ = 180.0;
  double startSeconds_ = 0;     // when the door started (seconds on the clock)
  double lastKeySeconds_ = 0;   // last key seen
  double creditSeconds_ = 0;    // minutes granted by CreditTime, in seconds
  std::string statusLine_;  // the header rows last written
  std::string openFailure_;  // why the last Open failed
};

}  // namespace vtvr
