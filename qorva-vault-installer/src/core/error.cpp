#include "error.h"

#include <cstdio>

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
  e.exitCode_ = code;
  return e;
}

Error fileError(const std::string& op, const std::string& path, const std::string& reason) {
  return Error(op + " " + path + ": " + reason);
}

}  // namespace qv
