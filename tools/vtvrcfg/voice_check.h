#pragma once
// vtvrcfg's commands for the voice call-back:
//   voice-check [VTVR.INI]   checks the [Voice] set-up the door will use
//                            (the dial plan, the user agent and its modules,
//                            the account file's owner and mode, the prompt)
//                            and says what to fix;
//   voice-prompt IN OUT      turns a 16-bit mono WAV of any rate (espeak-ng
//                            writes 22050 Hz) into the 8 kHz WAV the user
//                            agent plays.
#include <iosfwd>
#include <string>
#include <vector>

namespace vtvr {

class ChildProcesses;
class FileSystem;

// -1 when args[0] is neither command; else the exit code (0 ready, 1 a
// problem found, 2 a bad command line).
int RunVoiceCommand(const std::vector<std::string>& args, FileSystem& fs, ChildProcesses& children,
                    std::ostream& out, std::ostream& err);

}  // namespace vtvr
