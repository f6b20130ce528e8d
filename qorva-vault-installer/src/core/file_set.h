#pragma once
// Replaces a set of installed files all or nothing, even across a run that is cut off: the
// new bytes and the replaced ones wait beside their targets as files, and a journal in the
// install directory says which is which, until the set is whole again.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "error.h"

namespace qv {

// How long a file that another program holds is waited for: virus scanners, indexers and
// sync tools hold a file for a moment after it changed.
struct RetryPolicy {
  unsigned retries;  // further attempts after the first
  unsigned waitMs;   // pause before each of them
};
inline constexpr RetryPolicy kFileRetry{8, 250};

struct NewFile {
  std::string relative;  // to the install directory
  std::string bytes;
  std::optional<std::string> before;  // set by replaceSet: the bytes replaced; none for a new file
};

// Every file of the set gets its new bytes, or, when one cannot be replaced, every file is as
// it was. The error's text is the whole message for the user.
Err replaceSet(Desktop& desktop, const std::string& installDir, const std::string& version,
               std::vector<NewFile>& files, RetryPolicy retry = kFileRetry);

// What a run did about an update that an earlier run left unfinished.
struct Recovery {
  enum class Done { Nothing, Finished, PutBack };
  Done done = Done::Nothing;
  std::string version;  // the version that interrupted update installed
  // Of a finished update: the files whose bytes it changed, and those that did not exist before.
  std::vector<std::string> changed;
  std::vector<std::string> added;
  Err error;  // neither finishing nor putting back left one whole version; the journal stays
};

// Finishes the update a journal in the install directory tells of, or, when a file cannot be
// replaced, puts back every file it replaced.
Recovery recoverInterrupted(Desktop& desktop, const std::string& installDir, RetryPolicy retry = kFileRetry);

// Temporary files beside a target, and how any of them is recognised (the desktop's own
// replacement files too).
std::string stagedPath(const std::string& target);
std::string restorePath(const std::string& target);
bool isTemporaryName(const std::string& name);

// Runs `op` until it succeeds, fails with an error that is not a refusal of access, or the
// policy's attempts are spent; returns its last result.
Err withRetry(Desktop& desktop, RetryPolicy retry, const std::function<Err()>& op);

// What stands in the way of a file, as a sentence, and what the user can do about it.
std::string blockedText(const std::string& target, const Error& e);
std::string adviceFor(const Error& e);

}  // namespace qv
