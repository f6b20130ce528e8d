// Holds a file open the way another program might: read access, sharing what SHARE says (r:
// reads; rw: reads and writes, as editors and indexers do; rwd: also deletion, as virus scanners
// do), so that it cannot be replaced meanwhile unless deletion is shared.
// Usage: qv-holdfile.exe FILE SHARE READY RELEASE TIMEOUT_MS [WATCH HOLD_MS]
// A FILE that does not exist yet, or that its writer still holds, is opened as soon as it can be:
// tried every 2 ms. Writes "waiting" to READY once it tries, then appends "open" once the file is
// open, and keeps it open until RELEASE exists or the time is up. With WATCH, it lets go HOLD_MS after the file WATCH appears, and first appends to
// READY whether WATCH was still there at that moment ("watched present" or "watched gone").
#include <windows.h>

#include <cwchar>
#include <string>

#include "json_out.h"

namespace {

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6 && argc != 8) return 2;
  const std::wstring share = argv[2];
  DWORD mode = 0;
  if (share == L"r") {
    mode = FILE_SHARE_READ;
  } else if (share == L"rw") {
    mode = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (share == L"rwd") {
    mode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  } else {
    return 2;
  }
  const DWORD timeout = static_cast<DWORD>(_wtoi(argv[5]));
  if (!writeReport(argv[3], "waiting\n", false)) return 4;
  const DWORD opening = GetTickCount();
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE && GetTickCount() - opening < timeout && !exists(argv[4])) {
    file = CreateFileW(argv[1], GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Sleep(2);
  }
  if (file == INVALID_HANDLE_VALUE) return 3;
  if (!writeReport(argv[3], "open\n", true)) return 4;
  const wchar_t* watch = argc == 8 ? argv[6] : nullptr;
  const DWORD hold = argc == 8 ? static_cast<DWORD>(_wtoi(argv[7])) : 0;
  const DWORD started = GetTickCount();
  while (!exists(argv[4]) && GetTickCount() - started < timeout) {
    if (watch && exists(watch)) {
      Sleep(hold);
      writeReport(argv[3], exists(watch) ? "watched present\n" : "watched gone\n", true);
      break;
    }
    Sleep(20);
  }
  CloseHandle(file);
  return 0;
}
