#include "desktop/win32_run_lock.h"

#include <windows.h>

namespace qv {

namespace {

// Local\: the session's namespace, which needs no privilege. No version in the names: any two
// versions write the same files.
const wchar_t* const kMutexName = L"Local\\OndrelWorks.QorvaVault.Setup";
const wchar_t* const kHolderName = L"Local\\OndrelWorks.QorvaVault.Setup.Holder";

// user32.dll is loaded by name only when needed, from the system folder alone.
template <typename Fn>
Fn user32Function(HMODULE user32, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

struct WindowSearch {
  DWORD pid = 0;
  HWND found = nullptr;
  BOOL(WINAPI* isVisible)(HWND) = nullptr;
  DWORD(WINAPI* threadProcessId)(HWND, LPDWORD) = nullptr;
};

BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  search->threadProcessId(hwnd, &pid);
  if (pid != search->pid || !search->isVisible(hwnd)) return TRUE;
  search->found = hwnd;
  return FALSE;
}

DWORD holderProcessId() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kHolderName);
  if (!mapping) return 0;
  DWORD pid = 0;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof pid)) {
    pid = *static_cast<const volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return pid;
}

}  // namespace

RunLock RunGuard::acquire() {
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  // Without the mutex (the name taken by another user's object, say) the run goes on alone:
  // installing unguarded beats not installing.
  if (!mutex_) return RunLock::Unavailable;
  const DWORD r = WaitForSingleObject(mutex_, 0);
  if (r == WAIT_TIMEOUT) return RunLock::HeldByAnother;
  // Abandoned: the earlier run died holding it. The lock is ours all the same.
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return RunLock::Unavailable;
  owned_ = true;
  holderInfo_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), kHolderName);
  if (holderInfo_) {
    if (void* view = MapViewOfFile(holderInfo_, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
      UnmapViewOfFile(view);
    }
  }
  return RunLock::Acquired;
}

bool RunGuard::raiseHolder() const {
  const DWORD pid = holderProcessId();
  if (!pid) return false;
  HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!user32) return false;
  WindowSearch search;
  search.pid = pid;
  search.isVisible = user32Function<BOOL(WINAPI*)(HWND)>(user32, "IsWindowVisible");
  search.threadProcessId = user32Function<DWORD(WINAPI*)(HWND, LPDWORD)>(user32, "GetWindowThreadProcessId");
  const auto enumWindows = user32Function<BOOL(WINAPI*)(WNDENUMPROC, LPARAM)>(user32, "EnumWindows");
  const auto isIconic = user32Function<BOOL(WINAPI*)(HWND)>(user32, "IsIconic");
  const auto showWindow = user32Function<BOOL(WINAPI*)(HWND, int)>(user32, "ShowWindow");
  const auto setForeground = user32Function<BOOL(WINAPI*)(HWND)>(user32, "SetForegroundWindow");
  if (!search.isVisible || !search.threadProcessId || !enumWindows || !isIconic || !showWindow || !setForeground) {
    return false;
  }
  enumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  if (isIconic(search.found)) showWindow(search.found, SW_RESTORE);
  // A program the user has just started may take the foreground; when Windows refuses, the
  // caller says in a box of its own that setup is already running.
  return setForeground(search.found) != FALSE;
}

RunGuard::~RunGuard() {
  if (holderInfo_) CloseHandle(holderInfo_);
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

}  // namespace qv
