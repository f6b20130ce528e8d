#pragma once
// The desktop operations on Windows itself.
#include "core/desktop.h"

namespace qv {

class Win32Desktop : public Desktop {
 public:
  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err writeFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                        unsigned limitSeconds) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;
};

}  // namespace qv
