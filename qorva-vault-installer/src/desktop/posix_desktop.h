#pragma once
// Runs the setup program on a POSIX system: the core's Windows paths are mapped onto the
// POSIX file system ('\' becomes '/'), programs are looked up in PATH as Windows would, and
// the message box is printed to standard output.
#include <cstdio>

#include "core/desktop.h"

namespace qv {

class PosixDesktop : public Desktop {
 public:
  explicit PosixDesktop(std::FILE* boxOut = stdout) : boxOut_(boxOut) {}

  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err writeFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;

 private:
  std::FILE* boxOut_;
};

// The POSIX path for a Windows path, or an error for one with a drive or server name.
Err posixPathFor(const std::string& windowsPath, std::string& out);

}  // namespace qv
