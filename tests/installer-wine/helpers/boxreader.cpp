// Finds the message box of a program by its image name, reports its caption and text as JSON,
// presses OK, then watches until that process has ended (reporting any further box of it).
// Icon handles differ between processes under Wine, so the icon is read from a relay trace.
// Usage: qv-boxreader.exe REPORT.json IMAGE_NAME TIMEOUT_MS [SEEN.json RELEASE]
// With SEEN and RELEASE, each box is written to SEEN when read and left open until the file
// RELEASE exists, so that a test can act while the box is up.
// A question box is answered as %QV_BOXREADER_ANSWER% says ("yes" or "no"); other boxes get OK.
// When the file named by %QV_BOXREADER_STOP% exists (the caller saw the program end), it stops
// waiting for a box: a program that ended without one is reported with no boxes at once.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "json_out.h"

namespace {

struct Found {
  HWND dialog = nullptr;
  DWORD pid = 0;
  DWORD onlyPid = 0;  // once a process is chosen, its boxes alone count
};

std::wstring imageName;

std::wstring baseName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  auto* found = reinterpret_cast<Found*>(param);
  if (found->onlyPid && pid != found->onlyPid) return TRUE;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return TRUE;
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (ok && _wcsicmp(baseName(path).c_str(), imageName.c_str()) == 0) {
    found->dialog = hwnd;
    found->pid = pid;
    return FALSE;
  }
  return TRUE;
}

std::wstring windowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::wstring dialogText(HWND dialog) {
  HWND item = GetDlgItem(dialog, 0xFFFF);
  return item ? windowText(item) : std::wstring();
}

}  // namespace

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 6) return 2;
  const std::wstring seenFile = argc == 6 ? argv[4] : L"";
  const std::wstring release = argc == 6 ? argv[5] : L"";
  const std::wstring report = argv[1];
  imageName = argv[2];
  const DWORD timeout = static_cast<DWORD>(_wtoi(argv[3]));
  const DWORD started = GetTickCount();
  wchar_t stopBuffer[MAX_PATH * 4] = {};
  const DWORD stopLength = GetEnvironmentVariableW(L"QV_BOXREADER_STOP", stopBuffer, MAX_PATH * 4);
  const std::wstring stopFile = stopLength && stopLength < MAX_PATH * 4 ? stopBuffer : L"";
  wchar_t answerBuffer[16] = {};
  const DWORD answerLength = GetEnvironmentVariableW(L"QV_BOXREADER_ANSWER", answerBuffer, 16);
  const std::wstring answer = answerLength && answerLength < 16 ? answerBuffer : L"";

  std::string json = "{\"boxes\":[";
  int boxes = 0;
  DWORD pid = 0;
  HANDLE process = nullptr;
  bool exited = false;
  std::vector<HWND> handled;
  while (GetTickCount() - started < timeout) {
    Found found;
    found.onlyPid = pid;
    EnumWindows(findDialog, reinterpret_cast<LPARAM>(&found));
    if (found.dialog) {
      bool seen = false;
      for (HWND h : handled) seen = seen || h == found.dialog;
      if (!seen) {
        handled.push_back(found.dialog);
        if (!process) {
          pid = found.pid;
          process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        }
        // Let the dialog finish laying out before it is read.
        Sleep(150);
        if (boxes++) json += ",";
        const std::string box = "{\"caption\":" + jsonString(windowText(found.dialog)) + ",\"text\":" +
                                jsonString(dialogText(found.dialog)) + "}";
        json += box;
        if (!seenFile.empty()) {
          writeReport(seenFile, box + "\n", true);
          while (!fileExists(release) && GetTickCount() - started < timeout) Sleep(50);
        }
        // A Yes/No box has no OK button; an OK box has neither Yes nor No.
        int button = IDOK;
        if (GetDlgItem(found.dialog, IDYES) && answer == L"yes") button = IDYES;
        if (GetDlgItem(found.dialog, IDNO) && answer == L"no") button = IDNO;
        PostMessageW(found.dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      }
    }
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
    if (!stopFile.empty() && fileExists(stopFile)) {
      exited = process && WaitForSingleObject(process, 2000) == WAIT_OBJECT_0;
      break;
    }
    Sleep(50);
  }
  DWORD code = 0;
  if (process) {
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
  }
  json += "],\"exited\":" + std::string(exited ? "true" : "false") + ",\"exitCode\":" + std::to_string(code) + "}\n";
  return writeReport(report, json, false) ? 0 : 3;
}
