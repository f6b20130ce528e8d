#pragma once
// Errors are plain values: a text the user may see, optionally the error it wraps, for a
// process that ran, its exit code, and for a file operation, the system's reason alone and
// whether another program stood in the way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// What kind of refusal a file operation met; the install retries the first two for a while.
enum class ErrorKind {
  Other,
  InUse,   // another program has the file open without sharing what the operation needs
  Denied,  // access denied for any other reason
};

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, const Error& cause)
      : text_(std::move(text)), cause_(std::make_shared<const Error>(cause)) {}

  const std::string& text() const { return text_; }
  // The error this one wraps, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // Set only for "a process ended with a non-zero code".
  std::optional<std::uint32_t> exitCode() const { return exitCode_; }
  ErrorKind kind() const { return kind_; }
  // For a file operation, the system's reason without the operation and path; else the text.
  const std::string& reason() const { return reason_.empty() ? text_ : reason_; }

  static Error exitStatus(std::uint32_t code);
  // A program that was stopped because it ran past its time limit.
  static Error timedOut(const std::string& program, unsigned limitSeconds);

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::optional<std::uint32_t> exitCode_;
  ErrorKind kind_ = ErrorKind::Other;
  std::string reason_;

  friend Error fileError(const std::string&, const std::string&, const std::string&, ErrorKind);
};

// Nothing on success, else the first error.
using Err = std::optional<Error>;

// "OP PATH: REASON", the form every file-operation failure takes.
Error fileError(const std::string& op, const std::string& path, const std::string& reason,
                ErrorKind kind = ErrorKind::Other);

}  // namespace qv
