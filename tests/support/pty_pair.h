/*
 * Gives a test the master end of a pseudo-terminal and the path under which other code can open
 * the slave. The object owns the master descriptor, hence no copying.
 */
#pragma once
// A pseudo-terminal for tests: the master end and the slave's path.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vtvr {

class PtyPair {
 public:
  PtyPair() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ::ptsname(master_);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // -1 marks it closed, so a test can hang up early and the destructor then closes nothing.
    master_ = -1;
  }
  void Send(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the pseudo-terminal");
    }
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace vtvr
