#pragma once
// Runs the setup program on a POSIX system: the core's Windows paths are mapped onto the
// POSIX file system the way Wine does it (drive Z: is the root, '\' becomes '/'), programs
// are looked up in PATH as Windows would, and the message box is printed to standard output.
#include <cstdio>

#include "core/desktop.h"

namespace qv {

class PosixDesktop : public Desktop {
 public:
  // `maxLimitSeconds` caps the time limit of captured runs (0: no cap), so that tests of the
  // stand-in need not wait out the real limit.
  explicit PosixDesktop(std::FILE* boxOut = stdout, unsigned maxLimitSeconds = 0)
      : boxOut_(boxOut), maxLimitSeconds_(maxLimitSeconds) {}

  // A value that is an absolute POSIX path comes back as a Windows path on drive Z:.
  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err readFile(const std::string& path, std::string& bytes) override;
  Err createFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err replaceFile(const std::string& source, const std::string& target) override;
  Err removeFile(const std::string& path) override;
  Err listDir(const std::string& path, std::vector<std::string>& names) override;
  void sleepMs(unsigned ms) override;
  // Stand-ins run side by side in tests, each in a profile of its own: no lock is taken.
  RunLock lockRun() override { return RunLock::Acquired; }
  bool raiseOtherRun() override { return false; }
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                        unsigned limitSeconds) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;
  // Printed like a box; the answer is Yes only when QV_STANDIN_ANSWER is "yes".
  bool askYesNo(const std::string& caption, const std::string& text) override;
  // There is no shell here: the shortcut script falls back to its own guess.
  Err knownFolder(KnownFolder folder, std::string& path) override;
  // The stand-in carries no icon.
  Err programIcon(std::string& bytes) override;

 private:
  std::FILE* boxOut_;
  unsigned maxLimitSeconds_;
};

// The POSIX path for a Windows path on drive Z: (or on no drive), or an error for one on
// another drive or a server.
Err posixPathFor(const std::string& windowsPath, std::string& out);

// The Windows path of an absolute POSIX path: "/a/b" is "Z:\a\b".
std::string windowsPathFor(const std::string& posixPath);

}  // namespace qv
