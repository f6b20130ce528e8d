#pragma once
// The record an update keeps in the install directory while it replaces installed files, so
// that a run cut off halfway (power lost, a killed process) can be finished or undone by the
// next one. Pure text in, text out.
#include <string>
#include <vector>

namespace qv {

// In the install directory; not a temporary name, so leftovers clean-up never takes it.
inline constexpr const char* kJournalName = "QorvaVault-update.journal";

struct JournalEntry {
  std::string target;   // relative to the install directory
  std::string newCopy;  // where the new bytes wait until they replace the target
  std::string oldCopy;  // where the bytes it replaces are kept; empty for a file that is new
};

struct UpdateJournal {
  std::string version;       // the version the update installs
  bool puttingBack = false;  // the update failed and is being undone
  std::vector<JournalEntry> files;  // in the order they are replaced
};

std::string journalText(const UpdateJournal& journal);

// False for a text that is not a whole journal, or names a path outside the install directory.
bool parseJournal(const std::string& text, UpdateJournal& journal);

}  // namespace qv
