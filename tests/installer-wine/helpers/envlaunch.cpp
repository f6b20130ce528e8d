// Starts a program with an environment block of our own making (Wine would otherwise reset
// LOCALAPPDATA from the prefix), waits for it and exits with its exit code.
// Usage: qv-envlaunch.exe [--unset NAME] [--set NAME HEXUTF8] ... -- PROGRAM
// Values are hex-encoded UTF-8 so that any character reaches the child unchanged.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "json_out.h"

namespace {

std::string fromHex(const std::wstring& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

std::wstring nameOf(const std::wstring& entry) {
  // Entries such as "=C:=C:\dir" begin with '='.
  const std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

bool sameName(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) env.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--") {
      ++i;
      break;
    }
    if ((arg == L"--unset" || arg == L"--set") && i + 1 < argc) {
      const std::wstring name = argv[++i];
      env.erase(std::remove_if(env.begin(), env.end(), [&](const std::wstring& e) { return sameName(nameOf(e), name); }),
                env.end());
      if (arg == L"--set" && i + 1 < argc) env.push_back(name + L"=" + utf16(fromHex(argv[++i])));
    } else {
      return 120;
    }
  }
  if (i >= argc) return 121;

  std::sort(env.begin(), env.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(nameOf(a).c_str(), nameOf(b).c_str()) < 0;
  });
  std::wstring block;
  for (const std::wstring& e : env) block += e + L'\0';
  block += L'\0';

  std::wstring commandLine = L"\"" + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[i], commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &si, &pi)) {
    return 122;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 123;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
