// Stands in for powershell.exe and explorer.exe (copied under those names). Appends one JSON
// line to %QV_FAKE_LOG%\NAME.jsonl with the arguments exactly as Windows splits them and how its
// standard handles were set up; then prints %QV_FAKE_NAME_STDOUT% and %QV_FAKE_NAME_STDERR%
// and exits with %QV_FAKE_NAME_EXIT% (NAME in capitals, e.g. POWERSHELL).
#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <string>

#include "json_out.h"

namespace {

std::wstring envValue(const std::wstring& name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 32768);
  return n && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

const wchar_t* fileType(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return L"none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return L"char";
    case FILE_TYPE_PIPE: return L"pipe";
    case FILE_TYPE_DISK: return L"disk";
    default: return L"unknown";
  }
}

void writeTo(DWORD which, const std::wstring& text) {
  if (text.empty()) return;
  const std::string bytes = utf8(text);
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring name = self;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.rfind(L'.'));
  std::wstring upper = name;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string json = "{\"argv\":[";
  for (int i = 1; i < argc; ++i) json += (i > 1 ? "," : "") + jsonString(argv[i]);
  wchar_t cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  json += "],\"commandLine\":" + jsonString(GetCommandLineW()) + ",\"cwd\":" + jsonString(cwd) +
          ",\"stdin\":" + jsonString(fileType(in)) + ",\"stdout\":" + jsonString(fileType(out)) +
          ",\"stdoutIsStderr\":" + (out == err ? "true" : "false") + "}\n";
  writeReport(envValue(L"QV_FAKE_LOG") + L"\\" + name + L".jsonl", json, true);

  writeTo(STD_OUTPUT_HANDLE, envValue(L"QV_FAKE_" + upper + L"_STDOUT"));
  writeTo(STD_ERROR_HANDLE, envValue(L"QV_FAKE_" + upper + L"_STDERR"));
  const std::wstring code = envValue(L"QV_FAKE_" + upper + L"_EXIT");
  return code.empty() ? 0 : _wtoi(code.c_str());
}
