/*
 * Reads the dotted version out of a marker, writes it as text and compares two of them. A version
 * is a list of numbers, most significant first and of no fixed length, so isNewer has to cope with
 * lists of different sizes.
 */
#include "version.h"

#include <algorithm>

namespace qv {

std::optional<std::vector<unsigned long>> markerVersion(const std::string& markerBytes) {
  const std::string prefix = "Qorva Vault ";
  if (markerBytes.rfind(prefix, 0) != 0) return std::nullopt;
  std::vector<unsigned long> numbers;
  std::size_t i = prefix.size();
  for (;;) {
    const std::size_t start = i;
    unsigned long n = 0;
    // Nine digits at most keep n below 1000000000, which fits a 32-bit unsigned long. A tenth
    // digit stays unread and fails the check of the ending character.
    while (i < markerBytes.size() && markerBytes[i] >= '0' && markerBytes[i] <= '9' && i - start < 9) {
      n = n * 10 + static_cast<unsigned long>(markerBytes[i] - '0');
      ++i;
    }
    // A number without digits, as in "0..3" or "0.3.", refuses the whole marker.
    if (i == start) return std::nullopt;
    numbers.push_back(n);
    if (i < markerBytes.size() && markerBytes[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  // The number ends the word: "0.3.0\r\n", "0.3.0 " or "0.3.0-beta", not "0.3.0x".
  if (i < markerBytes.size()) {
    const char c = markerBytes[i];
    if (c != '\r' && c != '\n' && c != ' ' && c != '-' && c != '+') return std::nullopt;
  }
  return numbers;
}

std::string versionText(const std::vector<unsigned long>& version) {
  std::string text;
  for (std::size_t i = 0; i < version.size(); ++i) text += (i ? "." : "") + std::to_string(version[i]);
  return text;
}

bool isNewer(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const unsigned long x = i < a.size() ? a[i] : 0;
    const unsigned long y = i < b.size() ? b[i] : 0;
    // The first difference decides, by value and not as text: 0.10 is newer than 0.9.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace qv
