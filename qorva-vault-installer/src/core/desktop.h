#pragma once
// The only way the setup program reaches the operating system. Paths are Windows paths in
// UTF-8; every operation reports failure as a value and never throws.
#include <string>
#include <vector>

#include "error.h"

namespace qv {

// Whether this run may go on: only one setup run at a time in the user's session.
enum class RunLock {
  Acquired,       // this run holds the lock until the program ends
  HeldByAnother,  // another setup run is going
  Unavailable,    // no lock could be had at all; the run goes on unguarded
};

// Folders the user's shell knows by role, wherever policy or the user moved them.
enum class KnownFolder {
  Programs,  // the Start menu's Programs folder
};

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
  // The file's bytes. A file another program holds open without sharing reads gives an error
  // of kind InUse.
  virtual Err readFile(const std::string& path, std::string& bytes) = 0;
  // Creates the file, or truncates an existing one, and writes the bytes through to the disk.
  // For the setup program's own temporary files: no temporary file of its own.
  virtual Err createFile(const std::string& path, const std::string& bytes, unsigned perm) = 0;
  // Puts the file `source` in the place of `target` (which may exist, read-only too) in one step
  // for anyone who opens `target`. A target or source that another program holds open in a way
  // that forbids it gives an error of kind InUse; other refusals of access, kind Denied.
  virtual Err replaceFile(const std::string& source, const std::string& target) = 0;
  // Deletes the file.
  virtual Err removeFile(const std::string& path) = 0;
  // The names of the entries of a folder, without "." and "..".
  virtual Err listDir(const std::string& path, std::vector<std::string>& names) = 0;
  // Waits this long.
  virtual void sleepMs(unsigned ms) = 0;
  // Takes the lock of the setup program without waiting for it.
  virtual RunLock lockRun() = 0;
  // Brings the window or message box of the run that holds the lock to the front; false when
  // that run shows none or it could not be brought forward.
  virtual bool raiseOtherRun() = 0;
  // Starts the program found on PATH and returns without waiting.
  virtual Err startDetached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Runs the program found on PATH, with no window and input from the null device, until it
  // ends. Past `limitSeconds` it and every process it started are stopped, and the result is
  // a time-out error with the output gathered so far.
  virtual RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                                unsigned limitSeconds) = 0;
  // A modal box with one OK button; returns once dismissed.
  virtual void showMessage(const std::string& caption, const std::string& text, bool isError) = 0;
  // A modal question box with Yes and No; true for Yes. A box that cannot be shown answers No.
  virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
  // The folder's path as the shell gives it.
  virtual Err knownFolder(KnownFolder folder, std::string& path) = 0;
  // The setup program's own icon as the bytes of an .ico file, for the shortcuts.
  virtual Err programIcon(std::string& bytes) = 0;
};

}  // namespace qv
