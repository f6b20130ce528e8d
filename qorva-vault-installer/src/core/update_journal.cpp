/*
 * Turns an update's record into lines of text and back. journalText writes a header, the version,
 * the state, one tab-separated line for each file and a closing line; parseJournal takes just that
 * shape and puts the paths through staysInside before it hands anything over. Both sides must
 * change together, because the fixed words are compared exactly.
 */
#include "update_journal.h"

#include "winpath.h"

namespace qv {

namespace {

const char* const kHeader = "Qorva Vault update journal 1";
const char* const kEnd = "end";

// A journal is only ever written by the setup program, but it is read back from a folder the
// user owns: a path that leaves the install directory is never followed.
bool staysInside(const std::string& relative) {
  if (relative.empty() || winpath::volumeNameLength(relative) > 0 || winpath::isSeparator(relative[0])) return false;
  // A colon past the start names a data stream of a file on NTFS, not a plain path.
  if (relative.find(':') != std::string::npos) return false;
  // Cleaning comes first so that an inner ".." counts: "a\..\..\b" becomes "..\b" and is refused,
  // while "a\..\b" becomes "b" and passes.
  const std::string cleaned = winpath::clean(relative);
  return cleaned != ".." && cleaned.rfind("..\\", 0) != 0 && cleaned != ".";
}

// Keeps empty pieces: "a\n" split at the newline gives "a" and "". parseJournal relies on this for
// the final newline and for an empty oldCopy, which still counts as the fourth field.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

std::string journalText(const UpdateJournal& journal) {
  std::string text = std::string(kHeader) + "\n";
  text += "version " + journal.version + "\n";
  text += std::string("state ") + (journal.puttingBack ? "putting back" : "replacing") + "\n";
  for (const JournalEntry& f : journal.files) {
    text += "file\t" + f.target + "\t" + f.newCopy + "\t" + f.oldCopy + "\n";
  }
  // Written last: a journal without it was cut off and is no journal.
  return text + kEnd + "\n";
}

bool parseJournal(const std::string& text, UpdateJournal& journal) {
  std::vector<std::string> lines = split(text, '\n');
  // Four pieces leave at least three after the pop, so lines[1] and lines[2] exist below.
  if (lines.size() < 4 || !lines.back().empty()) return false;
  lines.pop_back();
  if (lines.front() != kHeader || lines.back() != kEnd) return false;
  UpdateJournal out;
  const std::string versionWord = "version ";
  if (lines[1].rfind(versionWord, 0) != 0) return false;
  out.version = lines[1].substr(versionWord.size());
  if (lines[2] == "state replacing") {
    out.puttingBack = false;
  } else if (lines[2] == "state putting back") {
    out.puttingBack = true;
  } else {
    return false;
  }
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> fields = split(lines[i], '\t');
    if (fields.size() != 4 || fields[0] != "file") return false;
    JournalEntry entry{fields[1], fields[2], fields[3]};
    if (!staysInside(entry.target) || !staysInside(entry.newCopy)) return false;
    if (!entry.oldCopy.empty() && !staysInside(entry.oldCopy)) return false;
    out.files.push_back(std::move(entry));
  }
  // The caller's journal changes only here, so a refused text leaves it as it was.
  journal = std::move(out);
  return true;
}

}  // namespace qv
