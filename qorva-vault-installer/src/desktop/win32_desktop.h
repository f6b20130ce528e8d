#pragma once
// The desktop operations on Windows itself.
#include "core/desktop.h"
#include "desktop/win32_run_lock.h"

namespace qv {

class Win32Desktop : public Desktop {
 public:
  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err readFile(const std::string& path, std::string& bytes) override;
  Err createFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err replaceFile(const std::string& source, const std::string& target) override;
  Err removeFile(const std::string& path) override;
  Err listDir(const std::string& path, std::vector<std::string>& names) override;
  void sleepMs(unsigned ms) override;
  RunLock lockRun() override { return guard_.acquire(); }
  bool raiseOtherRun() override { return guard_.raiseHolder(); }
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                        unsigned limitSeconds) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;
  bool askYesNo(const std::string& caption, const std::string& text) override;
  Err knownFolder(KnownFolder folder, std::string& path) override;
  // Rebuilt from the icon group resource 1.
  Err programIcon(std::string& bytes) override;

 private:
  // Held from lockRun until the program ends, its box dismissed.
  RunGuard guard_;
};

}  // namespace qv
