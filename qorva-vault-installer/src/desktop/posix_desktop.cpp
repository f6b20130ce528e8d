#include "desktop/posix_desktop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/winpath.h"

extern char** environ;

namespace qv {

namespace {

std::string reason(int err) { return std::strerror(err); }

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

std::vector<char*> argvFor(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

Error waitError(int status) {
  if (WIFEXITED(status)) return Error::exitStatus(static_cast<std::uint32_t>(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return Error(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Error("process ended abnormally");
}

}  // namespace

Err posixPathFor(const std::string& windowsPath, std::string& out) {
  if (winpath::volumeNameLength(windowsPath) > 0) {
    return Error("path " + windowsPath + " names a drive or server, which this system does not have");
  }
  out = windowsPath;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return std::nullopt;
}

std::string PosixDesktop::getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

bool PosixDesktop::exists(const std::string& path) {
  std::string p;
  struct stat st {};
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
  if (parent != path && parent != "." && parent != "\\") {
    if (Err e = makeDirs(parent, perm)) return e;
  }
  if (::mkdir(p.c_str(), static_cast<mode_t>(perm)) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return fileError("mkdir", path, reason(err));
  }
  return std::nullopt;
}

Err PosixDesktop::writeFile(const std::string& path, const std::string& bytes, unsigned perm) {
  std::string p;
  if (Err e = posixPathFor(path, p)) return fileError("open", path, e->text());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perm));
  if (fd < 0) return fileError("open", path, reason(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fileError("write", path, reason(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fileError("close", path, reason(errno));
  return std::nullopt;
}

Err PosixDesktop::startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::string file;
  if (Err e = lookPath(program, file)) return e;
  std::vector<char*> argv = argvFor(program, args);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error("fork/exec " + file + ": " + reason(rc));
  return std::nullopt;
}

RunResult PosixDesktop::runCaptured(const std::string& program, const std::vector<std::string>& args) {
  RunResult result;
  std::string file;
  if (Err e = lookPath(program, file)) {
    result.error = e;
    return result;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.error = Error("pipe: " + reason(errno));
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv = argvFor(program, args);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    result.error = Error("fork/exec " + file + ": " + reason(rc));
    return result;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result.error = waitError(status);
  return result;
}

void PosixDesktop::showMessage(const std::string& caption, const std::string& text, bool isError) {
  std::fprintf(boxOut_, "Caption: %s\nIcon: %s\nText:\n%s\n", caption.c_str(),
               isError ? "error" : "information", text.c_str());
  std::fflush(boxOut_);
}

}  // namespace qv
