#pragma once
// Windows path rules, done on text so they behave the same on every build host.
// Both '\' and '/' separate; results use '\'. Names compare without regard to ASCII case.
#include <string>
#include <vector>

#include "error.h"

namespace qv::winpath {

bool isSeparator(char c);
// Length of the leading volume: "C:" or "\\server\share"; 0 when there is none.
std::size_t volumeNameLength(const std::string& path);
// True for a path Windows reads the same from any current folder: a drive followed by a
// separator ("C:\\x") or a UNC share ("\\\\server\\share").
bool isAbs(const std::string& path);
// Lexical cleaning: no doubled or trailing separators, "." and ".." resolved.
std::string clean(const std::string& path);
// Joins the non-empty elements with one separator and cleans the result.
std::string join(const std::vector<std::string>& elems);
inline std::string join(const std::string& a, const std::string& b) { return join({a, b}); }
// The last element of the path.
std::string base(const std::string& path);
// All but the last element of the path, cleaned.
std::string dir(const std::string& path);
// The path of target relative to basePath; an error when there is none.
Err rel(const std::string& basePath, const std::string& target, std::string& out);

}  // namespace qv::winpath
