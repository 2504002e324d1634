/*
 * Keeps the fixed texts of the help and version options, and writes the first table to the local
 * screen. ShowHelp covers kHelpLines only and flushes once at the end.
 */
#include "session/help_text.h"

#include "platform/screen.h"
#include "shared/version.h"

namespace vtvr {

// The bound repeats the one in the header: a longer list does not compile, while a shorter one
// compiles and leaves empty views, shown as blank lines.
const std::string_view kHelpLines[12] = {
    " VTVR Command Line Parameters: ('/' may be used instead of '-')",
    "",
    "    -B Force baud rate [110..115200]",
    "    -D Door file path  [and name.]",
    "    -DEBUG mode, for testing purposes",
    "    -I Alternate name of INI file to be used",
    "    -NODE (use only as directed)",
    "    -NOEMS don't use EMS for overlay",
    "    -NOXMS don't use XMS for overlay",
    "    -P Force comm port [1..4]",
    "    -X Allow auto detection (DesqView, 4Dos, Share, Fossil)",
    "",
};

const std::string_view kLongHelpLines[8] = {
    "    -SETUP run the setup editor (so does a run by hand without VTVR.DAT)",
    "    -TCP port: the caller is on 127.0.0.1:port; may come before -D",
    "       bytes as they are, or telnet with the node key TcpTelnet=yes",
    "    --help this text, --version the version",
    "",
    "    '/' starts an option only as a word of its own that holds no other '/',",
    "    so Linux paths are safe; an option's value runs to the end of the line:",
    "    put -D last.",
};

// Joined at compile time, so both macros must be string literals.
const std::string_view kVersionLine = "VTVR " VTVR_VERSION " - Vantorel Call-Back, release " VTVR_RELEASE_DATE;

void ShowHelp(LocalScreen& screen) {
  for (std::string_view line : kHelpLines) screen.WriteLine(line);
  screen.Flush();
}

}  // namespace vtvr
