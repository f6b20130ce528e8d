#include "desktop/win32_desktop.h"

#include <windows.h>

#include <algorithm>
#include <new>

#include "core/winpath.h"
#include "desktop/win_cmdline.h"

namespace qv {

namespace {

// How long output is still read once the program has ended.
constexpr ULONGLONG kDrainMs = 1000;

std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Text in a code page, as UTF-8.
std::string fromCodePage(const std::string& bytes, UINT codePage) {
  if (bytes.empty()) return std::string();
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return narrow(text);
}

// The system's own sentence for an error code, without the trailing line end.
std::string reason(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

// Past this length the file functions refuse a path unless it is an extended-length one.
constexpr std::size_t kShortPathLimit = 248;

// A path for the file functions; one holding NUL can name nothing. A long one becomes an
// extended-length path, which Windows takes as it is: the core's paths are already clean.
bool filePath(const std::string& path, std::wstring& out) {
  if (path.find('\0') != std::string::npos) return false;
  out = wide(path);
  if (out.size() < kShortPathLimit || out.rfind(L"\\\\?\\", 0) == 0) return true;
  const bool unc = out.size() > 2 && out[0] == L'\\' && out[1] == L'\\';
  const bool drive = out.size() > 2 && out[1] == L':' && out[2] == L'\\';
  if (unc) {
    out = L"\\\\?\\UNC\\" + out.substr(2);
  } else if (drive) {
    out = L"\\\\?\\" + out;
  }
  return true;
}

bool isFile(const std::string& path) {
  std::wstring w;
  if (!filePath(path, w)) return false;
  const DWORD attrs = GetFileAttributesW(w.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string envValue(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  while (size > 0) {
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
    if (n < size) {
      value.resize(n);
      return narrow(value);
    }
    size = n;  // grew meanwhile
  }
  return std::string();
}

// Searches the PATH folders only: Windows would otherwise look in the current folder first,
// where a downloaded file could pose as the program.
Err lookPath(const std::string& program, std::string& found) {
  const std::string prefix = "exec: \"" + program + "\": ";
  // A name with an extension is looked for as it is, otherwise with each of PATHEXT's.
  std::vector<std::string> names;
  if (program.find('.') != std::string::npos) {
    names.push_back(program);
  } else {
    std::string extensions = envValue(L"PATHEXT");
    if (extensions.empty()) extensions = ".COM;.EXE;.BAT;.CMD";
    std::size_t from = 0;
    for (;;) {
      const std::size_t end = extensions.find(';', from);
      const std::string ext = extensions.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (!ext.empty()) names.push_back(program + ext);
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }

  const std::string path = envValue(L"PATH");
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(';', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      for (const std::string& name : names) {
        const std::string candidate = winpath::join(dir, name);
        if (!isFile(candidate)) continue;
        if (!winpath::isAbs(candidate)) {
          return Error(prefix + "cannot run executable found relative to current directory");
        }
        found = candidate;
        return std::nullopt;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Error(prefix + "executable file not found in %PATH%");
}

// Refusals the install waits out for a while: another program holds the file (sharing or lock
// violation), or access is denied, which is also what a rename over an open file meets.
ErrorKind kindOf(DWORD err) {
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return ErrorKind::InUse;
  if (err == ERROR_ACCESS_DENIED) return ErrorKind::Denied;
  return ErrorKind::Other;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Writes all bytes and flushes them to the disk: after a power cut a name must not point at
// missing data. False with the error in GetLastError.
bool writeAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return FlushFileBuffers(file) != FALSE;
}

// A name beside the target for moving it out of the way; unique within this run.
std::wstring asideName(const std::wstring& target) {
  static unsigned counter = 0;
  return target + L".~qvaside" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
}

// Puts `source` in the place of `target`; ERROR_SUCCESS or the error that stood in the way.
// Windows refuses to rename over a file that is open, even by a program that shares deletion
// (as virus scanners and indexers do), but it lets such a file itself be renamed: then the
// target is moved aside first and deleted once the new file is in its place.
DWORD replaceOver(const std::wstring& source, const std::wstring& target) {
  // A read-only file (as copied back from a backup or a sync tool) would refuse the move.
  const DWORD attrs = GetFileAttributesW(target.c_str());
  const bool readOnly = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
                        !(attrs & FILE_ATTRIBUTE_DIRECTORY);
  if (readOnly) {
    const DWORD cleared = attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(target.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
  }
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  DWORD err = GetLastError();
  if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && attrs != INVALID_FILE_ATTRIBUTES &&
      !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::wstring aside = asideName(target);
    if (MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // Gone once its holder lets go; a later run removes it should it stay.
        DeleteFileW(aside.c_str());
        return ERROR_SUCCESS;
      }
      err = GetLastError();
      MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    } else {
      err = GetLastError();
    }
  }
  if (readOnly) SetFileAttributesW(target.c_str(), attrs);
  return err;
}

Err start(const std::string& program, const std::vector<std::string>& args, bool inherit, DWORD flags,
          STARTUPINFOW& si, PROCESS_INFORMATION& pi) {
  std::string file;
  if (Err e = lookPath(program, file)) return e;
  std::wstring commandLine = wide(windowsCommandLine(program, args));
  const std::wstring application = wide(file);
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags,
                      nullptr, nullptr, &si, &pi)) {
    return Error("exec: \"" + program + "\": " + reason(GetLastError()));
  }
  return std::nullopt;
}

}  // namespace

std::string Win32Desktop::getEnv(const std::string& name) {
  try {
    return envValue(wide(name).c_str());
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

bool Win32Desktop::exists(const std::string& path) {
  try {
    std::wstring w;
    return filePath(path, w) && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Err Win32Desktop::makeDirs(const std::string& path, unsigned perm) {
  try {
    std::wstring w;
    if (!filePath(path, w)) return fileError("mkdir", path, reason(ERROR_INVALID_NAME));
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
      return fileError("mkdir", path, reason(ERROR_DIRECTORY));
    }
    const std::string parent = winpath::dir(path);
    if (parent != path && parent != "." && !winpath::isSeparator(parent.back())) {
      if (Err e = makeDirs(parent, perm)) return e;
    }
    if (!CreateDirectoryW(w.c_str(), nullptr)) {
      const DWORD err = GetLastError();
      const DWORD now = GetFileAttributesW(w.c_str());
      if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
      return fileError("mkdir", path, reason(err));
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fileError("mkdir", path, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::readFile(const std::string& path, std::string& bytes) {
  try {
    std::wstring w;
    if (!filePath(path, w)) return fileError("open", path, reason(ERROR_INVALID_NAME));
    // Every sharing mode: reading must not stand in the way of anybody else.
    Handle file(CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      return fileError("open", path, reason(err), kindOf(err));
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) {
        const DWORD err = GetLastError();
        return fileError("read", path, reason(err), kindOf(err));
      }
      if (n == 0) break;
      bytes.append(buffer, n);
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fileError("read", path, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::createFile(const std::string& path, const std::string& bytes, unsigned) {
  try {
    std::wstring w;
    if (!filePath(path, w)) return fileError("open", path, reason(ERROR_INVALID_NAME));
    // A read-only or hidden file of an earlier run would refuse to be truncated.
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    Handle file(CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      return fileError("open", path, reason(err), kindOf(err));
    }
    if (!writeAll(file.h, bytes)) {
      const DWORD err = GetLastError();
      return fileError("write", path, reason(err), kindOf(err));
    }
    const HANDLE h = file.h;
    file.h = nullptr;
    if (!CloseHandle(h)) return fileError("close", path, reason(GetLastError()));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fileError("write", path, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::replaceFile(const std::string& source, const std::string& target) {
  try {
    std::wstring from, to;
    if (!filePath(source, from) || !filePath(target, to)) {
      return fileError("replace", target, reason(ERROR_INVALID_NAME));
    }
    const DWORD err = replaceOver(from, to);
    if (err != ERROR_SUCCESS) return fileError("replace", target, reason(err), kindOf(err));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fileError("replace", target, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::removeFile(const std::string& path) {
  try {
    std::wstring w;
    if (!filePath(path, w)) return fileError("remove", path, reason(ERROR_INVALID_NAME));
    if (DeleteFileW(w.c_str())) return std::nullopt;
    DWORD err = GetLastError();
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      const DWORD cleared = attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      SetFileAttributesW(w.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(w.c_str())) return std::nullopt;
      err = GetLastError();
      SetFileAttributesW(w.c_str(), attrs);
    }
    return fileError("remove", path, reason(err), kindOf(err));
  } catch (const std::bad_alloc&) {
    return fileError("remove", path, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::listDir(const std::string& path, std::vector<std::string>& names) {
  try {
    std::wstring w;
    if (!filePath(path, w)) return fileError("readdir", path, reason(ERROR_INVALID_NAME));
    std::wstring pattern;
    filePath(winpath::join(path, "*"), pattern);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return fileError("readdir", path, reason(err), kindOf(err));
    }
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (FindNextFileW(find, &data));
    const DWORD err = GetLastError();
    FindClose(find);
    if (err != ERROR_NO_MORE_FILES) return fileError("readdir", path, reason(err), kindOf(err));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return fileError("readdir", path, reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

void Win32Desktop::sleepMs(unsigned ms) { Sleep(ms); }

Err Win32Desktop::startDetached(const std::string& program, const std::vector<std::string>& args) {
  try {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (Err e = start(program, args, false, 0, si, pi)) return e;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return Error("exec: \"" + program + "\": " + reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

RunResult Win32Desktop::runCaptured(const std::string& program, const std::vector<std::string>& args,
                                    unsigned limitSeconds) {
  RunResult result;
  try {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.h, &writeEnd.h, &inheritable, 0)) {
      result.error = Error("pipe: " + reason(GetLastError()));
      return result;
    }
    SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (nul.h == INVALID_HANDLE_VALUE) {
      result.error = fileError("open", "NUL", reason(GetLastError()));
      return result;
    }
    // Everything the program starts joins this job, so that the limit can stop all of it; the
    // job also goes down with this process.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.h) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    }

    // Without explicit standard handles a console child may wait on a console input.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul.h;
    si.hStdOutput = writeEnd.h;
    si.hStdError = writeEnd.h;
    PROCESS_INFORMATION pi{};
    // No console window: a console program started from a GUI one would get a new one.
    // Suspended until it is in the job, so that nothing it starts escapes.
    const Err started = start(program, args, true, CREATE_NO_WINDOW | CREATE_SUSPENDED, si, pi);
    // The child holds its own copies; ours must go for the pipe to end with the child.
    writeEnd.reset();
    nul.reset();
    if (started) {
      result.error = started;
      return result;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    if (job.h && !AssignProcessToJobObject(job.h, process.h)) job.reset();
    ResumeThread(thread.h);

    // Output is read until every writer has gone and the program has ended, or until the
    // limit; peeking first keeps every read from blocking past it.
    std::string bytes;
    ULONGLONG deadline = GetTickCount64() + limitSeconds * 1000ULL;
    bool eof = false, exited = false;
    for (;;) {
      if (!exited && WaitForSingleObject(process.h, 0) == WAIT_OBJECT_0) {
        exited = true;
        // Something it left behind may hold the output open: take what is there, not more.
        deadline = std::min(deadline, GetTickCount64() + kDrainMs);
      }
      while (!eof) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd.h, nullptr, 0, nullptr, &available, nullptr)) {
          eof = true;  // every writer has gone
        } else if (available == 0) {
          break;
        } else {
          char buffer[4096];
          DWORD n = 0;
          if (!ReadFile(readEnd.h, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) {
            eof = true;
          } else {
            bytes.append(buffer, n);
          }
        }
      }
      if (eof && exited) break;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50));
      if (exited) {
        Sleep(wait);
      } else {
        WaitForSingleObject(process.h, wait);
      }
    }
    // Whatever is left goes: the program itself when it ran past the limit.
    if (job.h) {
      TerminateJobObject(job.h, 1);
    } else if (!exited) {
      TerminateProcess(process.h, 1);
    }
    // Windows PowerShell writes redirected output in the console code page, which for a
    // process without a console is the OEM one.
    result.output = fromCodePage(bytes, GetOEMCP());

    DWORD code = 0;
    if (!exited) {
      WaitForSingleObject(process.h, 5000);
      result.error = Error::timedOut(program, limitSeconds);
    } else if (!GetExitCodeProcess(process.h, &code)) {
      result.error = Error("wait: " + reason(GetLastError()));
    } else if (code != 0) {
      result.error = Error::exitStatus(code);
    }
  } catch (const std::bad_alloc&) {
    result.error = Error("exec: \"" + program + "\": " + reason(ERROR_NOT_ENOUGH_MEMORY));
  }
  return result;
}

void Win32Desktop::showMessage(const std::string& caption, const std::string& text, bool isError) {
  try {
    using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    // Only the system folder: a user32.dll beside a downloaded setup program must not load.
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return;
    const auto messageBox =
        reinterpret_cast<MessageBoxWFn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "MessageBoxW")));
    if (!messageBox) return;
    const bool captionHasNul = caption.find('\0') != std::string::npos;
    const bool textHasNul = text.find('\0') != std::string::npos;
    const std::wstring wideCaption = wide(caption);
    const std::wstring wideText = wide(text);
    messageBox(nullptr, textHasNul ? nullptr : wideText.c_str(), captionHasNul ? nullptr : wideCaption.c_str(),
               isError ? MB_ICONERROR : MB_ICONINFORMATION);
  } catch (const std::bad_alloc&) {
  }
}

namespace {

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// Only the system folder: a DLL of the same name beside a downloaded setup program must not load.
FARPROC systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace

bool Win32Desktop::askYesNo(const std::string& caption, const std::string& text) {
  try {
    const auto messageBox = reinterpret_cast<MessageBoxWFn>(
        reinterpret_cast<void (*)()>(systemFunction(L"user32.dll", "MessageBoxW")));
    if (!messageBox) return false;
    const std::wstring wideCaption = wide(caption);
    const std::wstring wideText = wide(text);
    // No is the default button: Enter pressed by habit keeps what is installed.
    return messageBox(nullptr, wideText.c_str(), wideCaption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Err Win32Desktop::knownFolder(KnownFolder folder, std::string& path) {
  // FOLDERID_Programs
  static const GUID kPrograms = {0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
  using GetKnownFolderFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
  using FreeFn = void(WINAPI*)(LPVOID);
  try {
    const GUID* id = folder == KnownFolder::Programs ? &kPrograms : nullptr;
    const auto getPath = reinterpret_cast<GetKnownFolderFn>(
        reinterpret_cast<void (*)()>(systemFunction(L"shell32.dll", "SHGetKnownFolderPath")));
    const auto release = reinterpret_cast<FreeFn>(
        reinterpret_cast<void (*)()>(systemFunction(L"ole32.dll", "CoTaskMemFree")));
    if (!id || !getPath || !release) return Error("SHGetKnownFolderPath: " + reason(ERROR_PROC_NOT_FOUND));
    PWSTR found = nullptr;
    const HRESULT hr = getPath(*id, 0, nullptr, &found);
    if (FAILED(hr)) {
      if (found) release(found);
      return Error("SHGetKnownFolderPath: " + reason(static_cast<DWORD>(hr)));
    }
    path = narrow(found);
    release(found);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return Error("SHGetKnownFolderPath: " + reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

Err Win32Desktop::programIcon(std::string& bytes) {
  // The resource keeps the .ico file's directory with resource ids where the file has offsets.
  const auto resource = [](LPCWSTR name, LPCWSTR type, std::string& out) {
    HRSRC found = FindResourceW(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    out.assign(static_cast<const char*>(data), SizeofResource(nullptr, found));
    return true;
  };
  try {
    std::string group;
    if (!resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14), group) || group.size() < 6) {
      return Error("icon: " + reason(ERROR_RESOURCE_DATA_NOT_FOUND));
    }
    const auto word = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(group[at]) | static_cast<unsigned char>(group[at + 1]) << 8);
    };
    const unsigned count = word(4);
    if (group.size() < 6 + 14 * static_cast<std::size_t>(count)) return Error("icon: " + reason(ERROR_INVALID_DATA));
    std::string directory = group.substr(0, 6);
    std::string images;
    const auto appendDword = [](std::string& out, std::size_t value) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t entry = 6 + 14 * static_cast<std::size_t>(i);
      std::string image;
      if (!resource(MAKEINTRESOURCEW(word(entry + 12)), MAKEINTRESOURCEW(3), image)) {
        return Error("icon: " + reason(ERROR_RESOURCE_DATA_NOT_FOUND));
      }
      directory += group.substr(entry, 8);
      appendDword(directory, image.size());
      appendDword(directory, 6 + 16 * static_cast<std::size_t>(count) + images.size());
      images += image;
    }
    bytes = directory + images;
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return Error("icon: " + reason(ERROR_NOT_ENOUGH_MEMORY));
  }
}

}  // namespace qv
