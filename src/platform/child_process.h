#pragma once
// A program the door keeps running beside itself and talks to through its
// standard input and output (the voice call's user agent), and the private
// files such a program is given. Pipes have no name another user could
// open: only the door and the program hold them.
#include "platform/wait_source.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class ChildProcess : public WaitSource {
 public:
  // Bytes for its standard input; false once it no longer reads them.
  virtual bool Write(std::string_view bytes) = 0;
  // Appends what it wrote (standard output and error) since the last call;
  // never blocks. False once both are closed and nothing is left.
  virtual bool Read(std::string& out) = 0;
  // Ends it and its process group: SIGTERM, SIGKILL after `graceSeconds`;
  // reaped when this returns. Also done by the destructor.
  virtual void Stop(double graceSeconds) = 0;
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Starts argv[0] (a path, or looked up in PATH) with standard input and
  // output on pipes to the door, nothing else of the door's open files.
  // Null with the error number when it cannot be started.
  virtual std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, int& error) = 0;
  // The path of a program that can be run ("" when none): `name` itself
  // when it holds a "/", else the first match in PATH.
  virtual std::string FindProgram(std::string_view name) = 0;
  // A new directory under `parent` that only the door's user can enter
  // (mode 0700, a name nobody could have made before, with the machine's
  // name and the door's process id in it).
  virtual int MakePrivateDirectory(std::string_view parent, std::string& path) = 0;
  // Removes from `parent` the private directories of doors that ended
  // without removing their own (killed): only directories of the name
  // MakePrivateDirectory gives, of this machine, of a process that no
  // longer runs, owned by the door's user; never a link, nor anything a
  // link inside points to. `removed` counts them.
  virtual int RemoveLeftPrivateDirectories(std::string_view parent, int& removed) = 0;
  // A new file only the door's user can read (mode 0600 from its creation;
  // an existing file is an error, never followed as a link).
  virtual int WritePrivateFile(std::string_view path, std::string_view bytes) = 0;
  // Removes a directory made above with the files in it (no sub-folders).
  virtual int RemovePrivateDirectory(std::string_view path) = 0;
  // Whether the file is the door's user's own and nobody else may read or
  // write it (no group or other bits, a regular file, not a link).
  virtual int OwnerOnly(std::string_view path, bool& ownerOnly) = 0;
};

}  // namespace vtvr
