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
  enum class Op {
    Exists, MakeDirs, ReadFile, CreateFile, ReplaceFile, RemoveFile, ListDir, StartDetached, RunCaptured
  };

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
  // "exists P", "mkdir P", "read P", "create P", "replace S > T", "remove P", "list P",
  // "sleep MS", "lock", "raise", "start X", "run X", "box C"
  std::vector<std::string> journal;
  RunLock runLock = RunLock::Acquired;  // what lockRun answers
  bool otherRunRaised = true;           // what raiseOtherRun answers
  std::vector<bool> answers;            // what the questions are answered, in turn; No after them
  std::vector<Box> questions;
  // What knownFolder gives; a folder not listed is an error.
  std::map<KnownFolder, std::string> knownFolders = {{KnownFolder::Programs,
                                                      "C:\\Users\\u\\Start Menu\\Programs"}};

  std::optional<std::string> icon;  // what programIcon gives; none is an error

  // The process is killed once this many changes to files or folders have been made: every
  // later change fails and changes nothing, as if the program had stopped there. -1: never.
  int killAfterChanges = -1;
  bool killed() const { return killAfterChanges == 0; }

  // The operation fails with this reason and kind for the given path (any path when empty; the
  // target of a replace); `afterCalls` lets that many matching calls succeed first, and `times`
  // limits how many fail after them (-1: all).
  void fail(Op op, const std::string& path, const std::string& reason, int afterCalls = 0, int times = -1,
            ErrorKind kind = ErrorKind::Other);

  void addFile(const std::string& path, const std::string& bytes);
  void addDir(const std::string& path);
  bool isFile(const std::string& path) const;
  bool isDir(const std::string& path) const;
  // The bytes of a file, or nullopt.
  std::optional<std::string> fileBytes(const std::string& path) const;
  // Journal entries that begin with this word, without it.
  std::vector<std::string> entries(const std::string& word) const;
  // Paths of the files, without folders.
  std::vector<std::string> filePaths() const;

  std::string getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  Err makeDirs(const std::string& path, unsigned perm) override;
  Err readFile(const std::string& path, std::string& bytes) override;
  Err createFile(const std::string& path, const std::string& bytes, unsigned perm) override;
  Err replaceFile(const std::string& source, const std::string& target) override;
  Err removeFile(const std::string& path) override;
  Err listDir(const std::string& path, std::vector<std::string>& names) override;
  void sleepMs(unsigned ms) override;
  RunLock lockRun() override;
  bool raiseOtherRun() override;
  Err startDetached(const std::string& program, const std::vector<std::string>& args) override;
  RunResult runCaptured(const std::string& program, const std::vector<std::string>& args,
                        unsigned limitSeconds) override;
  void showMessage(const std::string& caption, const std::string& text, bool isError) override;
  bool askYesNo(const std::string& caption, const std::string& text) override;
  Err knownFolder(KnownFolder folder, std::string& path) override;
  Err programIcon(std::string& bytes) override;

 private:
  // An error once the process counts as killed; otherwise counts the change about to be made.
  Err dead(const std::string& op, const std::string& path);
  void countChange();
  struct Failure {
    Op op;
    std::string path;
    std::string reason;
    int remaining;
    int times;
    ErrorKind kind;
  };
  struct Injected {
    std::string reason;
    ErrorKind kind;
  };
  std::optional<Injected> injected(Op op, const std::string& path);
  bool isRoot(const std::string& path) const;
  Err makeDirsUnjournaled(const std::string& path, unsigned perm);
  Err startProcess(const std::string& program, Op op);

  std::vector<Failure> failures_;
};

}  // namespace qv
