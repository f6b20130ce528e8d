#pragma once
// The only way the setup program reaches the operating system. Paths are Windows paths in
// UTF-8; every operation reports failure as a value and never throws.
#include <string>
#include <vector>

#include "error.h"

namespace qv {

struct RunResult {
  std::string output;  // standard output and standard error, in arrival order, as UTF-8
  Err error;           // failing to start, a non-zero exit code, or the time limit passed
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
  // The file then holds exactly these bytes. An existing file is replaced whole or, on
  // failure, left as it was; a read-only one is replaced too.
  virtual Err writeFile(const std::string& path, const std::string& bytes, unsigned perm) = 0;
  // Starts the program found on PATH and returns without waiting.
  virtual Err startDetached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Runs the program found on PATH, with no window and input from the null device, until it
  // ends. Past `limitSeconds` it and every process it started are stopped, and the result is
  // a time-out error with the output gathered so far.
  virtual RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                                unsigned limitSeconds) = 0;
  // A modal box with one OK button; returns once dismissed.
  virtual void showMessage(const std::string& caption, const std::string& text, bool isError) = 0;
};

}  // namespace qv
