/*
 * Holds the fixed texts of the command-line help and the version line, and writes the short help
 * to the local screen. The texts are arrays with one entry per screen line, so a caller loops over
 * them and adds the line ends itself. The long help and the version line are only data here;
 * ShowHelp writes the short list alone.
 */
#include "session/help_text.h"

#include "platform/screen.h"
#include "shared/version.h"

namespace vtvr {

// The count must match the header's extern declaration. A surplus entry does not compile, but a
// missing one leaves an empty view at the end, shown as a blank line.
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

// Wrapped by hand: a continuation is an entry of its own, indented 16 spaces to meet the
// description column, and counts towards the 22. The words on -SETUP and -D mirror SetupAsked in
// session_flow.cpp, so change both together.
const std::string_view kLongHelpLines[22] = {
    " VTVR Command Line Parameters: ('/' may be used instead of '-')",
    "",
    "    -D path     the drop file, or the directory that holds it (put it last)",
    "    -I name     another INI file instead of VTVR.INI",
    "    -TCP port   the caller is on 127.0.0.1:port (may come before -D): bytes",
    "                as they are, or telnet with the node key TcpTelnet=yes",
    "    -B speed    force the caller's speed [110..115200] (0: a local session)",
    "    -P port     force the port number [1..4]: COM1 is /dev/ttyS0 unless the",
    "                node's section of VTVR.INI names a ComDevice",
    "    -NODE n     read [Noden] of VTVR.INI, whatever node the drop file names",
    "    -X          switch on the byte-range locks between nodes (when the",
    "                current directory's file system has them)",
    "    -DEBUG      debug lines on the local screen (also -G)",
    "    -SETUP      the setup editor (also -INSTALL, -UPDATE; ignored with -D);",
    "                a run by hand at a terminal without VTVR.DAT starts it too",
    "    --help      this text; --version the version; -? the short list",
    "",
    "    Kept for old command lines and ignored: -NOEMS, -NOXMS.",
    "",
    "    '/' starts an option only as a word of its own that holds no other '/',",
    "    so Linux paths are safe; an option's value runs to the end of the line.",
    "    The settings: vtvrcfg(1); the files and the BBS packages: vtvr(1).",
};

// Joined at compile time, so both macros must be string literals.
const std::string_view kVersionLine = "VTVR " VTVR_VERSION " - Vantorel Call-Back, release " VTVR_RELEASE_DATE;

void ShowHelp(LocalScreen& screen) {
  for (std::string_view line : kHelpLines) screen.WriteLine(line);
  // One flush after the loop covers the whole list, closing blank line included.
  screen.Flush();
}

}  // namespace vtvr
