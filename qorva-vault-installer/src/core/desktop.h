#pragma once
// The only way the setup program reaches the operating system. Paths are Windows paths in
// UTF-8; every operation reports failure as a value and never throws.
#include <string>
#include <vector>

#include "error.h"

namespace qv {

struct RunResult {
  std::string output;  // standard output and standard error, in arrival order
  Err error;           // failing to start, or a non-zero exit code
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Unset and empty both give "".
  virtual std::string getEnv(const std::string& name) = 0;
  // True when the path's status can be read (file or folder).
  virtual bool exists(const std::string& path) = 0;
  // Creates every missing folder on the path; an existing folder is success.
  virtual Err makeDirs(const std::string& path, unsigned perm) = 0;
  // Creates or truncates the file, which then holds exactly these bytes.
  virtual Err writeFile(const std::string& path, const std::string& bytes, unsigned perm) = 0;
  // Starts the program found on PATH and returns without waiting.
  virtual Err startDetached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Runs the program found on PATH to completion with input from the null device.
  virtual RunResult runCaptured(const std::string& program, const std::vector<std::string>& args) = 0;
  // A modal box with one OK button; returns once dismissed.
  virtual void showMessage(const std::string& caption, const std::string& text, bool isError) = 0;
};

}  // namespace qv
