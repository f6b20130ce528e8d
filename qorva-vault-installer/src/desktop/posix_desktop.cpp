/*
 * Carries out file, process and message-box requests with POSIX calls while its callers speak in
 * Windows paths. File methods first map the path through posixPathFor and, on failure, build an
 * error that names the Windows path as it was given. The two ways of starting a program share
 * lookPath and argvFor; runCaptured also collects the output, enforces a time limit and turns the
 * exit status into an error. Boxes are written as text to the stream handed to the constructor.
 */
#include "desktop/posix_desktop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/winpath.h"

extern char** environ;

namespace qv {

namespace {

// Returns a copy, because the buffer behind strerror may be overwritten by a later call.
std::string reason(int err) { return std::strerror(err); }

// Sorts an errno value into the kind that travels with a file error, so that a caller can tell a
// busy file or a refusal from other failures.
ErrorKind kindOf(int err) {
  if (err == ETXTBSY || err == EBUSY) return ErrorKind::InUse;
  if (err == EACCES || err == EPERM) return ErrorKind::Denied;
  return ErrorKind::Other;
}

// Writes all bytes to the descriptor; false with errno set on failure.
bool writeAll(int fd, const std::string& bytes) {
  // A write may take fewer bytes than asked, so `done` marks where the next one resumes. With 10
  // bytes and a first write of 4, the second starts at offset 4 and asks for 6. An interrupted
  // call is repeated from the same offset.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Looks the program up in the PATH folders only; a match through a relative folder would
// depend on the current folder and is refused.
Err lookPath(const std::string& program, std::string& found) {
  const std::string notFound = "exec: \"" + program + "\": executable file not found in $PATH";
  const char* pathVar = std::getenv("PATH");
  if (!pathVar) return Error(notFound);
  const std::string path = pathVar;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry, as between the colons in "/usr/bin::/bin", traditionally means the current
    // folder and is skipped. A match in a relative folder ends the search with an error, even if a
    // later absolute folder holds the program too.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        if (dir[0] != '/') {
          return Error("exec: \"" + program + "\": cannot run executable found relative to current directory");
        }
        found = candidate;
        return std::nullopt;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Error(notFound);
}

// The pointers borrow the characters of `program` and `args`, so both must outlive the returned
// vector and stay unchanged while it is in use. The first entry is the name as the caller gave it,
// not the path lookPath found, and the closing null marks the end of the list for posix_spawn.
std::vector<char*> argvFor(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// How long output is still read once the program has ended.
constexpr long long kDrainMs = 1000;

// The monotonic clock keeps deadlines right when the wall clock is set forward or back.
long long monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Expects a status filled in by waitpid. runCaptured calls it only for a program that ended by
// itself with something other than exit code 0.
Error waitError(int status) {
  if (WIFEXITED(status)) return Error::exitStatus(static_cast<std::uint32_t>(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return Error(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Error("process ended abnormally");
}

}  // namespace

Err posixPathFor(const std::string& windowsPath, std::string& out) {
  const std::size_t vol = winpath::volumeNameLength(windowsPath);
  // Only a volume of exactly two characters can be the mapped drive, so "Z:\a\b" becomes "/a/b"
  // and "C:\a" is refused. A path without a volume passes through with just its separators
  // changed, so a relative one stays relative.
  const bool onZ = vol == 2 && (windowsPath[0] == 'Z' || windowsPath[0] == 'z');
  if (vol > 0 && !onZ) {
    return Error("path " + windowsPath + " names a drive or server, which this system does not have");
  }
  out = windowsPath.substr(vol);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return std::nullopt;
}

std::string windowsPathFor(const std::string& posixPath) {
  std::string out = "Z:" + posixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string PosixDesktop::getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return "";
  // Only the first character decides, so other values come back unchanged. An unset variable and
  // an empty one both give "". lookPath reads PATH with std::getenv directly and so gets the list
  // unmapped.
  return value[0] == '/' ? windowsPathFor(value) : value;
}

bool PosixDesktop::exists(const std::string& path) {
  std::string p;
  struct stat st {};
  // A path that cannot be mapped counts as missing. stat follows links, so a link whose target is
  // gone counts as missing too.
  return !posixPathFor(path, p) && ::stat(p.c_str(), &st) == 0;
}

Err PosixDesktop::makeDirs(const std::string& path, unsigned perm) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("mkdir", path, e->text());
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return fileError("mkdir", path, reason(ENOTDIR));
  }
  const std::string parent = winpath::dir(path);
  // Parents are made first, since mkdir creates one level only. The recursion ends at a folder
  // that exists, and these tests stop it where no further parent is left to make. With only "/a"
  // present, "Z:\a\b\c" leads to b being made and then c.
  if (parent != path && parent != "." && parent != "\\") {
    if (Err e = makeDirs(parent, perm)) return e;
  }
  if (::mkdir(p.c_str(), static_cast<mode_t>(perm)) != 0) {
    // Saved at once because the stat below may overwrite errno, and the error should tell why
    // mkdir failed.
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return fileError("mkdir", path, reason(err));
  }
  return std::nullopt;
}

Err PosixDesktop::readFile(const std::string& path, std::string& bytes) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("open", path, e->text());
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileError("open", path, reason(errno), kindOf(errno));
  // Cleared only once the file is open, so a failed open leaves the caller's bytes alone; a failed
  // read leaves what was read up to then.
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fileError("read", path, reason(err), kindOf(err));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

Err PosixDesktop::createFile(const std::string& path, const std::string& bytes, unsigned perm) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("open", path, e->text());
  // An existing file is emptied right here, so a later write failure leaves it incomplete. `perm`
  // applies only when the file is newly created, and the process's umask still narrows it.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perm));
  if (fd < 0) return fileError("open", path, reason(errno), kindOf(errno));
  // fsync runs only if the write succeeded, so errno belongs to whichever step failed first. It is
  // saved before close can change it.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fileError("write", path, reason(err), kindOf(err));
  }
  if (::close(fd) != 0) return fileError("close", path, reason(errno));
  return std::nullopt;
}

Err PosixDesktop::replaceFile(const std::string& source, const std::string& target) {
  std::string from, to;
  if (Err e = posixPathFor(source, from)) return fileError("replace", target, e->text());
  if (Err e = posixPathFor(target, to)) return fileError("replace", target, e->text());
  // rename swaps the name in one step, so the target is either the old file or the new one. It
  // works only within one file system; across two it fails and the error is reported.
  if (::rename(from.c_str(), to.c_str()) != 0) return fileError("replace", target, reason(errno), kindOf(errno));
  return std::nullopt;
}

Err PosixDesktop::removeFile(const std::string& path) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("remove", path, e->text());
  if (::unlink(p.c_str()) != 0) return fileError("remove", path, reason(errno), kindOf(errno));
  return std::nullopt;
}

Err PosixDesktop::listDir(const std::string& path, std::vector<std::string>& names) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("readdir", path, e->text());
  DIR* dir = ::opendir(p.c_str());
  if (!dir) return fileError("readdir", path, reason(errno));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Bare names are appended in the order the system returns them. `names` is not cleared first
    // and nothing is sorted.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return std::nullopt;
}

void PosixDesktop::sleepMs(unsigned ms) {
  // nanosleep wants less than a second in the nanosecond part: 1500 ms becomes 1 s and 500000000
  // ns. When a signal interrupts it, the remaining time is written back to `left`, so the loop
  // sleeps only for the rest.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Err PosixDesktop::startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::string file;
  if (Err e = lookPath(program, file)) return e;
  std::vector<char*> argv = argvFor(program, args);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, which is why `rc` and not errno goes to reason.
  // The call does not wait for the program, so only a failure to start is reported.
  const int rc = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error("fork/exec " + file + ": " + reason(rc));
  return std::nullopt;
}

RunResult PosixDesktop::runCaptured(const std::string& program, const std::vector<std::string>& args,
                                    unsigned limitSeconds) {
  // The lowered limit is also the one named in the timeout error: with a cap of 2, a request for
  // 60 runs and reports as 2.
  if (maxLimitSeconds_ > 0 && limitSeconds > maxLimitSeconds_) limitSeconds = maxLimitSeconds_;
  RunResult result;
  std::string file;
  if (Err e = lookPath(program, file)) {
    result.error = e;
    return result;
  }
  int fds[2];
  // Close-on-exec keeps both original ends out of the child, which gets only the copies made on
  // descriptors 1 and 2. A stray write end there would delay the end of the output.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = Error("pipe: " + reason(errno));
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input meets the end at once instead of waiting for somebody to type.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // A process group of its own, so that everything it starts can be stopped with it.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid; the kill of `-pid` at the end
  // depends on that.
  posix_spawnattr_setpgroup(&attrs, 0);
  std::vector<char*> argv = argvFor(program, args);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // Our write end had to be closed before reading starts: while it is open, read would never
  // report the end of the output.
  if (rc != 0) {
    ::close(fds[0]);
    result.error = Error("fork/exec " + file + ": " + reason(rc));
    return result;
  }

  // Output is read until every writer has gone and the program has ended, or until the limit.
  // The program's exit is only observed here (not reaped), so its group stays ours to stop.
  long long deadline = monotonicMs() + limitSeconds * 1000LL;
  // The two flags are independent: a program can close its output and run on, or end while a child
  // of its own still holds the pipe. After the exit the deadline can only move closer. With a 60 s
  // limit, an exit at 5 s moves it to 6 s, and one at 59.5 s leaves it at 60 s.
  bool eof = false, exited = false;
  char buf[4096];
  for (;;) {
    if (!exited) {
      // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended yet; only a
      // matching si_pid proves the exit.
      siginfo_t info{};
      exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      // Something it left behind may hold the output open: take what is there, not more.
      if (exited) deadline = std::min(deadline, monotonicMs() + kDrainMs);
    }
    if (eof && exited) break;
    const long long left = deadline - monotonicMs();
    if (left <= 0) break;
    // Waits are cut to 100 ms at most so that an exit is noticed even when the pipe stays open and
    // silent. With 250 ms left the wait is 100, with 40 left it is 40.
    const int wait = static_cast<int>(std::min<long long>(left, 100));
    // Polling a pipe whose writers have all gone returns immediately, which would make this loop
    // spin, so it just sleeps until the next check for the exit.
    if (eof) {
      ::poll(nullptr, 0, wait);
      continue;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where exit and deadline are checked
    // again.
    if (::poll(&pfd, 1, wait) <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      eof = true;
    }
  }
  ::close(fds[0]);
  // Whatever is left of the group goes: the program itself when it ran past the limit.
  ::kill(-pid, SIGKILL);
  // Reaping must follow the kill: until then the ended child still occupies its pid, so the group
  // id cannot pass to unrelated processes.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // `exited` decides, not `status`, which after a timeout may show only our own SIGKILL. A program
  // that had already ended keeps its real status despite the kill. Output gathered so far stays in
  // the result either way.
  if (!exited) {
    result.error = Error::timedOut(program, limitSeconds);
  } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    result.error = waitError(status);
  }
  return result;
}

void PosixDesktop::showMessage(const std::string& caption, const std::string& text, bool isError) {
  std::fprintf(boxOut_, "Caption: %s\nIcon: %s\nText:\n%s\n", caption.c_str(),
               isError ? "error" : "information", text.c_str());
  // Flushed so that the text is out before the program goes on, even when the stream is a buffered
  // file or pipe.
  std::fflush(boxOut_);
}

bool PosixDesktop::askYesNo(const std::string& caption, const std::string& text) {
  const char* answer = std::getenv("QV_STANDIN_ANSWER");
  // The comparison is exact, so "YES" or "y" counts as no, as does an unset variable.
  const bool yes = answer && std::string(answer) == "yes";
  std::fprintf(boxOut_, "Caption: %s\nIcon: question\nText:\n%s\nAnswer: %s\n", caption.c_str(), text.c_str(),
               yes ? "yes" : "no");
  std::fflush(boxOut_);
  return yes;
}

// Fails for every folder and leaves the output argument untouched.
Err PosixDesktop::knownFolder(KnownFolder, std::string&) { return Error("no shell folders on this system"); }

Err PosixDesktop::programIcon(std::string&) { return Error("the stand-in carries no icon"); }

}  // namespace qv
