/*
 * Plays the desktop in memory, so that install steps can run and fail without touching a real
 * machine. File and process calls first add a line to the journal, so refused calls show up there
 * too, and then ask injected whether a test wants them to fail. Calls that change files also ask
 * dead before that, and call countChange once they have succeeded. The files map is the only
 * record of what exists, apart from roots and ".", which isDir accepts without an entry.
 */
#include "desktop/fake_desktop.h"

#include <algorithm>

#include "core/text.h"
#include "core/winpath.h"

namespace qv {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Orders by ASCII letters in lower case, so "C:\A" and "c:\a" are one key. Assigning to a key that
// is present keeps its first spelling.
bool FakeDesktop::Caseless::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

void FakeDesktop::fail(Op op, const std::string& path, const std::string& reason, int afterCalls, int times,
                       ErrorKind kind) {
  failures_.push_back({op, path, reason, afterCalls, times, kind});
}

// Goes through the rules in the order they were added, and the first one that is due decides. With
// afterCalls 1 and times 2, the first matching call passes, the second and third fail and the
// fourth passes.
std::optional<FakeDesktop::Injected> FakeDesktop::injected(Op op, const std::string& path) {
  for (Failure& f : failures_) {
    if (f.op != op || !(f.path.empty() || equalFold(f.path, path))) continue;
    // A rule that still lets calls through uses one up and leaves the decision to later rules, so
    // one call can count against several of them.
    if (f.remaining > 0) {
      --f.remaining;
      continue;
    }
    if (f.times == 0) continue;
    // A negative times is never counted down, so such a rule keeps failing.
    if (f.times > 0) --f.times;
    return Injected{f.reason, f.kind};
  }
  return std::nullopt;
}

void FakeDesktop::addFile(const std::string& path, const std::string& bytes) {
  files[path] = Node{false, bytes, 0644};
}

void FakeDesktop::addDir(const std::string& path) { files[path] = Node{true, {}, 0755}; }

bool FakeDesktop::isRoot(const std::string& path) const {
  const std::size_t vol = winpath::volumeNameLength(path);
  // Takes the bare volume and the volume with one separator: both "C:" and "C:\".
  return vol > 0 && (path.size() == vol || (path.size() == vol + 1 && winpath::isSeparator(path[vol])));
}

bool FakeDesktop::isFile(const std::string& path) const {
  const auto it = files.find(path);
  return it != files.end() && !it->second.isDir;
}

bool FakeDesktop::isDir(const std::string& path) const {
  if (isRoot(path) || path == ".") return true;
  const auto it = files.find(path);
  return it != files.end() && it->second.isDir;
}

std::optional<std::string> FakeDesktop::fileBytes(const std::string& path) const {
  const auto it = files.find(path);
  if (it == files.end() || it->second.isDir) return std::nullopt;
  return it->second.bytes;
}

std::vector<std::string> FakeDesktop::entries(const std::string& word) const {
  std::vector<std::string> out;
  // The space ends the word, so a word is not matched by a longer one that starts with it. Entries
  // without an argument, "lock" and "raise", are therefore not found here.
  const std::string prefix = word + " ";
  for (const std::string& entry : journal) {
    if (entry.rfind(prefix, 0) == 0) out.push_back(entry.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> FakeDesktop::filePaths() const {
  std::vector<std::string> out;
  for (const auto& [path, node] : files) {
    if (!node.isDir) out.push_back(path);
  }
  return out;
}

std::string FakeDesktop::getEnv(const std::string& name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

bool FakeDesktop::exists(const std::string& path) {
  journal.push_back("exists " + path);
  // exists has no error to return, so an injected failure looks like a missing path and its reason
  // is dropped.
  if (injected(Op::Exists, path)) return false;
  return isDir(path) || files.count(path) > 0;
}

// Only looks at the counter; countChange lowers it. With killAfterChanges 2, two changes succeed
// and bring it to 0, and the third is refused.
Err FakeDesktop::dead(const std::string& op, const std::string& path) {
  if (killAfterChanges == 0) return fileError(op, path, "the process was killed");
  return std::nullopt;
}

void FakeDesktop::countChange() {
  // Stops at 0 and leaves -1 alone, so a process that is never to be killed cannot reach 0.
  if (killAfterChanges > 0) --killAfterChanges;
}

Err FakeDesktop::makeDirs(const std::string& path, unsigned perm) {
  journal.push_back("mkdir " + path);
  if (Err e = dead("mkdir", path)) return e;
  // A folder that is already there is no change and is not counted, but the call still goes
  // through the injected failures.
  if (isDir(path)) return makeDirsUnjournaled(path, perm);
  Err e = makeDirsUnjournaled(path, perm);
  // Counts one change for the whole call, however many parent folders it made.
  if (!e) countChange();
  return e;
}

// Makes missing parents first, from the top down. Each level is checked for injected failures
// under its own path, so a rule for a parent also stops the creation of its children.
Err FakeDesktop::makeDirsUnjournaled(const std::string& path, unsigned perm) {
  if (auto f = injected(Op::MakeDirs, path)) return fileError("mkdir", path, f->reason, f->kind);
  if (isDir(path)) return std::nullopt;
  // isDir has said no, so an entry here is a file in the way of the folder.
  if (files.count(path)) return fileError("mkdir", path, "not a directory");
  const std::string parent = winpath::dir(path);
  // Ends the recursion at a path that is its own parent.
  if (parent != path) {
    if (Err e = makeDirsUnjournaled(parent, perm)) return e;
  }
  files[path] = Node{true, {}, perm};
  return std::nullopt;
}

Err FakeDesktop::readFile(const std::string& path, std::string& bytes) {
  journal.push_back("read " + path);
  if (auto f = injected(Op::ReadFile, path)) return fileError("open", path, f->reason, f->kind);
  const auto it = files.find(path);
  if (it == files.end()) return fileError("open", path, "The system cannot find the file specified.");
  if (it->second.isDir) return fileError("read", path, "Access is denied.", ErrorKind::Denied);
  bytes = it->second.bytes;
  return std::nullopt;
}

Err FakeDesktop::createFile(const std::string& path, const std::string& bytes, unsigned perm) {
  journal.push_back("create " + path);
  // Comes before injected, so calls after the kill use up none of a rule's counts.
  if (Err e = dead("open", path)) return e;
  if (auto f = injected(Op::CreateFile, path)) return fileError("open", path, f->reason, f->kind);
  if (!isDir(winpath::dir(path))) return fileError("open", path, "The system cannot find the path specified.");
  if (isDir(path)) return fileError("open", path, "Access is denied.", ErrorKind::Denied);
  // An existing file is overwritten, with the new permissions. The parent folder must exist
  // already; it is not created here.
  files[path] = Node{false, bytes, perm};
  countChange();
  return std::nullopt;
}

Err FakeDesktop::replaceFile(const std::string& source, const std::string& target) {
  journal.push_back("replace " + source + " > " + target);
  if (Err e = dead("replace", target)) return e;
  // Rules match the target; a rule that names the source has no effect.
  if (auto f = injected(Op::ReplaceFile, target)) return fileError("replace", target, f->reason, f->kind);
  const auto it = files.find(source);
  if (it == files.end() || it->second.isDir) {
    return fileError("replace", target, "The system cannot find the file specified.");
  }
  if (isDir(target)) return fileError("replace", target, "Access is denied.", ErrorKind::Denied);
  // A copy, because erasing the source ends the life of the node that the iterator points to.
  const Node node = it->second;
  files.erase(it);
  // Written after the erase, so replacing a file by itself keeps it. An existing target file is
  // overwritten.
  files[target] = node;
  countChange();
  return std::nullopt;
}

Err FakeDesktop::removeFile(const std::string& path) {
  journal.push_back("remove " + path);
  if (Err e = dead("remove", path)) return e;
  if (auto f = injected(Op::RemoveFile, path)) return fileError("remove", path, f->reason, f->kind);
  const auto it = files.find(path);
  if (it == files.end()) return fileError("remove", path, "The system cannot find the file specified.");
  if (it->second.isDir) return fileError("remove", path, "Access is denied.", ErrorKind::Denied);
  files.erase(it);
  countChange();
  return std::nullopt;
}

Err FakeDesktop::listDir(const std::string& path, std::vector<std::string>& names) {
  journal.push_back("list " + path);
  if (auto f = injected(Op::ListDir, path)) return fileError("readdir", path, f->reason, f->kind);
  if (!isDir(path)) return fileError("readdir", path, "The system cannot find the path specified.");
  for (const auto& [p, node] : files) {
    // Takes direct children only, files and folders alike, and adds them to names without clearing
    // it first.
    if (p != path && equalFold(winpath::dir(p), path)) names.push_back(winpath::base(p));
  }
  return std::nullopt;
}

// Does not wait, so retries cost a test no time; the journal shows the pauses asked for.
void FakeDesktop::sleepMs(unsigned ms) { journal.push_back("sleep " + std::to_string(ms)); }

RunLock FakeDesktop::lockRun() {
  journal.push_back("lock");
  return runLock;
}

bool FakeDesktop::raiseOtherRun() {
  journal.push_back("raise");
  return otherRunRaised;
}

// Shared by both ways to start a program. An injected failure comes first and works even for a
// program missing from the table; then the program must be listed and have no startError.
Err FakeDesktop::startProcess(const std::string& program, Op op) {
  if (auto f = injected(op, program)) return Error("exec: \"" + program + "\": " + f->reason);
  const auto it = programs.find(program);
  if (it == programs.end()) return Error("exec: \"" + program + "\": executable file not found in %PATH%");
  if (it->second.startError) return Error("exec: \"" + program + "\": " + *it->second.startError);
  return std::nullopt;
}

Err FakeDesktop::startDetached(const std::string& program, const std::vector<std::string>& args) {
  journal.push_back("start " + program);
  // Recorded before the start is tried, so processes also holds the calls that failed.
  processes.push_back({program, args, true});
  return startProcess(program, Op::StartDetached);
}

RunResult FakeDesktop::runCaptured(const std::string& program, const std::vector<std::string>& args,
                                   unsigned limitSeconds) {
  journal.push_back("run " + program);
  processes.push_back({program, args, false, limitSeconds});
  RunResult result;
  if (Err e = startProcess(program, Op::RunCaptured)) {
    result.error = e;
    return result;
  }
  // startProcess has found the program, so this lookup adds no entry to the table.
  const Program& p = programs[program];
  result.output = p.output;
  // A hang wins over the exit code. The output set above is returned in every case, as what the
  // program wrote before it was stopped or failed.
  if (p.hangs) {
    result.error = Error::timedOut(program, limitSeconds);
  } else if (p.exitCode != 0) {
    result.error = Error::exitStatus(p.exitCode);
  }
  return result;
}

void FakeDesktop::showMessage(const std::string& caption, const std::string& text, bool isError) {
  journal.push_back("box " + caption);
  boxes.push_back({caption, text, isError});
}

bool FakeDesktop::askYesNo(const std::string& caption, const std::string& text) {
  journal.push_back("ask " + caption);
  // The number of questions asked so far is the index of this one's answer, so the question must
  // be added after this line.
  const bool yes = questions.size() < answers.size() && answers[questions.size()];
  questions.push_back({caption, text, false});
  return yes;
}

Err FakeDesktop::knownFolder(KnownFolder folder, std::string& path) {
  // Unlike the file calls, this leaves no journal entry and takes no injected failure; a test
  // makes it fail by removing the folder from knownFolders.
  const auto it = knownFolders.find(folder);
  if (it == knownFolders.end()) return Error("SHGetKnownFolderPath: The system cannot find the file specified.");
  path = it->second;
  return std::nullopt;
}

Err FakeDesktop::programIcon(std::string& bytes) {
  if (!icon) return Error("no icon resource");
  bytes = *icon;
  return std::nullopt;
}

}  // namespace qv
