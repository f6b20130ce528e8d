/*
 * Converts between UTF-16 and UTF-8, quotes text as JSON strings and writes finished reports to
 * disk. Callers assemble the JSON around the quoted strings themselves, then pass the bytes to the
 * writer, which adds nothing.
 */
#pragma once
// Tiny JSON writer for the helpers' reports (UTF-16 in, UTF-8 JSON out).
#include <windows.h>

#include <cstdio>
#include <string>

inline std::string utf8(const std::wstring& s) {
  // The conversion call rejects a length of zero, so empty text returns early.
  if (s.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::wstring utf16(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string jsonString(const std::wstring& w) {
  const std::string s = utf8(w);
  std::string out = "\"";
  char buf[8];
  // Unsigned, so UTF-8 bytes from 0x80 up don't compare as negative and get escaped as control
  // characters.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Appends (or writes) bytes to a file named by a Windows path.
inline bool writeReport(const std::wstring& path, const std::string& text, bool append) {
  // FILE_APPEND_DATA without GENERIC_WRITE puts each write at the end of the file, keeping earlier
  // lines; CREATE_ALWAYS empties an existing file first.
  HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size();
}
