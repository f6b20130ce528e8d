#pragma once
// Versions of the kit as the marker names them.
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The dotted numbers of "Qorva Vault 0.3.0" on the marker's first line; nothing for a marker
// that names no version (an edited or empty one).
std::optional<std::vector<unsigned long>> markerVersion(const std::string& markerBytes);

// The same numbers as text again: {0, 3, 0} is "0.3.0".
std::string versionText(const std::vector<unsigned long>& version);

// Compares number by number; a missing number counts as 0, so 0.3 equals 0.3.0.
bool isNewer(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

}  // namespace qv
