// Stands in for powershell.exe, explorer.exe or a browser (copied under those names). Appends
// one JSON line to %QV_FAKE_LOG%\NAME.jsonl with its own path, the arguments exactly as Windows
// splits them and how its standard handles were set up; then prints %QV_FAKE_NAME_STDOUT% and
// %QV_FAKE_NAME_STDERR% and exits with %QV_FAKE_NAME_EXIT% (NAME in capitals, e.g. POWERSHELL).
//   %QV_FAKE_NAME_CODEPAGE% = oem   the output is written in the OEM code page, not UTF-8
//   %QV_FAKE_NAME_HANG% = 1         it never exits after printing
//   %QV_FAKE_NAME_HANG% = tree      it also starts a copy of itself, holding the same standard
//                                   handles, that never exits either (and logs to NAME-child.jsonl)
//   %QV_FAKE_NAME_RELEASE% = FILE   with HANG = 1, it exits once FILE exists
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

std::string encode(const std::wstring& text, bool oem) {
  if (!oem || text.empty()) return utf8(text);
  const int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

void writeTo(DWORD which, const std::string& bytes) {
  if (bytes.empty()) return;
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A copy of this program that holds the same standard handles and never exits.
void startChild(const wchar_t* self) {
  SetEnvironmentVariableW(L"QV_FAKE_CHILD", L"1");
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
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

  if (!envValue(L"QV_FAKE_CHILD").empty()) {
    writeReport(envValue(L"QV_FAKE_LOG") + L"\\" + name + L"-child.jsonl", "{\"self\":" + jsonString(self) + "}\n", true);
    Sleep(INFINITE);
  }

  const bool oem = envValue(L"QV_FAKE_" + upper + L"_CODEPAGE") == L"oem";
  const std::string outBytes = encode(envValue(L"QV_FAKE_" + upper + L"_STDOUT"), oem);
  const std::string errBytes = encode(envValue(L"QV_FAKE_" + upper + L"_STDERR"), oem);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string json = "{\"self\":" + jsonString(self) + ",\"argv\":[";
  for (int i = 1; i < argc; ++i) json += (i > 1 ? "," : "") + jsonString(argv[i]);
  wchar_t cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  json += "],\"commandLine\":" + jsonString(GetCommandLineW()) + ",\"cwd\":" + jsonString(cwd) +
          ",\"stdin\":" + jsonString(fileType(in)) + ",\"stdout\":" + jsonString(fileType(out)) +
          ",\"stdoutIsStderr\":" + (out == err ? "true" : "false") + ",\"stdoutHex\":\"" + hexOf(outBytes) +
          "\"}\n";
  writeReport(envValue(L"QV_FAKE_LOG") + L"\\" + name + L".jsonl", json, true);

  writeTo(STD_OUTPUT_HANDLE, outBytes);
  writeTo(STD_ERROR_HANDLE, errBytes);
  const std::wstring hang = envValue(L"QV_FAKE_" + upper + L"_HANG");
  if (hang == L"tree") startChild(self);
  const std::wstring release = envValue(L"QV_FAKE_" + upper + L"_RELEASE");
  if (hang == L"1" && !release.empty()) {
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  } else if (!hang.empty()) {
    Sleep(INFINITE);
  }
  const std::wstring code = envValue(L"QV_FAKE_" + upper + L"_EXIT");
  return code.empty() ? 0 : _wtoi(code.c_str());
}
