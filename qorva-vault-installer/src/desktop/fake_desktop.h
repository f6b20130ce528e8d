#pragma once
// An in-memory desktop for tests: files and folders in a map, programs in a table, every
// call journaled, and any operation made to fail on demand.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop.h"

namespace qv {

class FakeDesktop : public Desktop {
 public:
  enum class Op { Exists, MakeDirs, WriteFile, StartDetached, RunCaptured };

  struct Program {
    std::uint32_t exitCode = 0;
    std::string output;
    std::optional<std::string> startError;  // the program is found but cannot start
    bool hangs = false;                      // never ends by itself: stopped at the time limit
  };
  struct ProcessCall {
    std::string program;
    std::vector<std::string> args;
    bool detached = false;
    unsigned limitSeconds = 0;  // of a captured run
  };
  struct Box {
    std::string caption;
    std::string text;
    bool isError = false;
  };
  struct Node {
    bool isDir = false;
    std::string bytes;
    unsigned perm = 0;
  };
  // Windows compares names without regard to case.
  struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  std::map<std::string, std::string> env;
  std::map<std::string, Node, Caseless> files;  // every drive root exists implicitly
  std::map<std::string, Program, Caseless> programs;  // found on PATH by these names
  std::vector<ProcessCall> processes;
  std::vector<Box> boxes;
  std::vector<std::string> journal;  // "exists P", "mkdir P", "write P", "start X", "run X", "box C"

  // The operation fails with this reason for the given path (any path when empty);
  // `afterCalls` lets that many matching calls succeed first.
  void fail(Op op, const std::string& path, const std::string& reason, int afterCalls = 0);

  void addFile(const std::string& path, const std::string& bytes);
  void addDir(const std::string& path);
  bool isFile(const std::string& path) const;
  bool isDir(const std::string& path) const;
  // The bytes of a file, or nullopt.
  std::optional<std::string> fileBytes(const std::string& path) const;
  // Paths of the files and folders written, in journal order.
  std::vector<std::string> written() const;

  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err writeFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                        unsigned limitSeconds) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;

 private:
  struct Failure {
    Op op;
    std::string path;
    std::string reason;
    int remaining;
  };
  std::optional<std::string> injected(Op op, const std::string& path);
  bool isRoot(const std::string& path) const;
  Err makeDirsUnjournaled(const std::string& path, unsigned perm);
  Err startProcess(const std::string& program, Op op);

  std::vector<Failure> failures_;
};

}  // namespace qv
