// Holds a file open the way another program might: read access, sharing reads only, so that
// it can be neither written, replaced nor deleted meanwhile.
// Usage: qv-holdfile.exe FILE READY RELEASE TIMEOUT_MS
// Writes READY once the file is open, then keeps it open until RELEASE exists or the time is up.
#include <windows.h>

#include <cwchar>

#include "json_out.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  if (!writeReport(argv[2], "open\n", false)) return 4;
  const DWORD timeout = static_cast<DWORD>(_wtoi(argv[4]));
  const DWORD started = GetTickCount();
  while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - started < timeout) Sleep(50);
  CloseHandle(file);
  return 0;
}
