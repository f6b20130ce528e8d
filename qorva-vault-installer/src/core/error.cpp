/*
 * Composes the Error values whose text is built from parts: a process's exit code, a passed time
 * limit, or a failed file operation.
 */
#include "error.h"

#include <cstdio>
#include <string>

namespace qv {

Error Error::exitStatus(std::uint32_t code) {
  char buf[32];
  // Large codes are NTSTATUS-like values; hex is how people look them up.
  if (code >= 65536u) {
    std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(code));
  } else {
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(code));
  }
  Error e("exit status " + std::string(buf));
  // The number is kept beside the text, so a caller can test the code without parsing the message.
  e.exitCode_ = code;
  return e;
}

Error Error::timedOut(const std::string& program, unsigned limitSeconds) {
  // Only whole minutes are told as minutes: 120 gives "2 minutes", 60 "1 minute", 90 stays "90
  // seconds".
  const bool minutes = limitSeconds >= 60 && limitSeconds % 60 == 0;
  const unsigned n = minutes ? limitSeconds / 60 : limitSeconds;
  const std::string unit = std::string(minutes ? " minute" : " second") + (n == 1 ? "" : "s");
  return Error(program + " timed out after " + std::to_string(n) + unit + " and was stopped");
}

Error fileError(const std::string& op, const std::string& path, const std::string& reason, ErrorKind kind) {
  Error e(op + " " + path + ": " + reason);
  e.kind_ = kind;
  e.reason_ = reason;
  return e;
}

}  // namespace qv
