#pragma once
// The help text of option -?, --help and --version: the lines the start-up
// (session/start_up.h) shows.
#include <string_view>

namespace vtvr {

class LocalScreen;

// The help lines, in order, without line ends.
extern const std::string_view kHelpLines[12];
// What --help shows: the options that work on Linux, and apart those kept
// for old command lines and ignored.
extern const std::string_view kLongHelpLines[22];
// What --version shows.
extern const std::string_view kVersionLine;

// Writes the help lines to the local screen.
void ShowHelp(LocalScreen& screen);

}  // namespace vtvr
