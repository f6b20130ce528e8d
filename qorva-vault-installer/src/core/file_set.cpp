#include "file_set.h"

#include "setup.h"
#include "text.h"
#include "update_journal.h"
#include "winpath.h"

namespace qv {

namespace {

const char* const kUnchangedNote = "\n\nNo installed file was changed.";
const char* const kStillMixed =
    "An earlier run of the setup was cut off while it replaced the installed files, and they could not yet be made "
    "all of one version again.";

bool isRefusal(const Error& e) { return e.kind() == ErrorKind::InUse || e.kind() == ErrorKind::Denied; }

// The fact and, when there is one, what to do about it.
std::string stopText(const std::string& target, const Error& e) {
  const std::string advice = adviceFor(e);
  return blockedText(target, e) + (advice.empty() ? "" : " " + advice);
}

struct Blocked {
  std::string target;
  Error error;
};

std::string journalPath(const std::string& installDir) { return winpath::join(installDir, kJournalName); }

// Written beside the journal and moved over it: a journal is always whole, the old one or the new.
Err writeJournal(Desktop& desktop, const std::string& installDir, const UpdateJournal& journal, RetryPolicy retry) {
  const std::string path = journalPath(installDir);
  const std::string temp = stagedPath(path);
  Err e = desktop.createFile(temp, journalText(journal), kFilePerm);
  if (!e) e = withRetry(desktop, retry, [&] { return desktop.replaceFile(temp, path); });
  if (e) (void)desktop.removeFile(temp);
  return e;
}

Err removeIfThere(Desktop& desktop, const std::string& path, RetryPolicy retry) {
  if (!desktop.exists(path)) return std::nullopt;
  return withRetry(desktop, retry, [&] { return desktop.removeFile(path); });
}

// Ends an update whose files are all of one version: the journal goes first, so that a run cut
// off now leaves mere leftovers, then every copy beside the targets. A journal that stays keeps
// its copies too: without them the next run could not tell which side the files are on.
void closeUpdate(Desktop& desktop, const std::string& installDir, const UpdateJournal& journal, RetryPolicy retry) {
  if (removeIfThere(desktop, journalPath(installDir), retry)) return;
  for (const JournalEntry& f : journal.files) {
    (void)removeIfThere(desktop, winpath::join(installDir, f.newCopy), retry);
    if (!f.oldCopy.empty()) (void)removeIfThere(desktop, winpath::join(installDir, f.oldCopy), retry);
  }
}

// A file put back has neither its new copy nor its old one beside it (a new file: is gone).
// A run whose journal could not be told that it puts back leaves only this mark.
bool anyPutBack(Desktop& desktop, const std::string& installDir, const UpdateJournal& journal) {
  for (const JournalEntry& f : journal.files) {
    if (desktop.exists(winpath::join(installDir, f.newCopy))) continue;
    const std::string kept = f.oldCopy.empty() ? f.target : f.oldCopy;
    if (!desktop.exists(winpath::join(installDir, kept))) return true;
  }
  return false;
}

// Gives every replaced file of the journal its old bytes back, or removes it when it is new, the
// last replaced first. What the disk holds tells what was done: a file whose new copy still
// waits was never replaced, and an old copy is used up when it goes back.
std::optional<Blocked> putBack(Desktop& desktop, const std::string& installDir, const UpdateJournal& journal,
                               RetryPolicy retry) {
  std::optional<Blocked> first;
  for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
    const std::string target = winpath::join(installDir, it->target);
    if (desktop.exists(winpath::join(installDir, it->newCopy))) continue;
    Err e;
    if (!it->oldCopy.empty()) {
      const std::string old = winpath::join(installDir, it->oldCopy);
      if (!desktop.exists(old)) continue;
      e = withRetry(desktop, retry, [&] { return desktop.replaceFile(old, target); });
    } else if (desktop.exists(target)) {
      e = withRetry(desktop, retry, [&] { return desktop.removeFile(target); });
    }
    if (e && !first) first = Blocked{target, *e};
  }
  return first;
}

// Replaces every target whose new copy still waits, in order; the first that cannot be is returned.
std::optional<Blocked> finish(Desktop& desktop, const std::string& installDir, const UpdateJournal& journal,
                              RetryPolicy retry) {
  for (const JournalEntry& f : journal.files) {
    const std::string staged = winpath::join(installDir, f.newCopy);
    if (!desktop.exists(staged)) continue;
    const std::string target = winpath::join(installDir, f.target);
    if (Err e = withRetry(desktop, retry, [&] { return desktop.replaceFile(staged, target); })) {
      return Blocked{target, *e};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string blockedText(const std::string& target, const Error& e) {
  if (e.kind() == ErrorKind::InUse) return target + " is in use by another program.";
  if (e.kind() == ErrorKind::Denied) return target + " could not be replaced: " + e.reason();
  return e.text();
}

// Browsers with the extension loaded are the likeliest holders.
std::string adviceFor(const Error& e) {
  if (e.kind() == ErrorKind::InUse) {
    return "Close Chrome and Edge (they may have the capture extension loaded) and run the setup again.";
  }
  if (e.kind() == ErrorKind::Denied) {
    return "Close Chrome, Edge and any other program that may have it open, and run the setup again.";
  }
  return std::string();
}

std::string stagedPath(const std::string& target) { return target + ".~qvnew.tmp"; }

std::string restorePath(const std::string& target) { return target + ".~qvold.tmp"; }

bool isTemporaryName(const std::string& name) {
  const std::string suffix = ".tmp";
  return name.find(".~qv") != std::string::npos && name.size() >= suffix.size() &&
         equalFold(name.substr(name.size() - suffix.size()), suffix);
}

Err withRetry(Desktop& desktop, RetryPolicy retry, const std::function<Err()>& op) {
  Err e = op();
  for (unsigned attempt = 0; e && isRefusal(*e) && attempt < retry.retries; ++attempt) {
    desktop.sleepMs(retry.waitMs);
    e = op();
  }
  return e;
}

Err replaceSet(Desktop& desktop, const std::string& installDir, const std::string& version,
               std::vector<NewFile>& files, RetryPolicy retry) {
  UpdateJournal journal{version, false, {}};
  // Before the journal exists nothing is replaced: the copies written so far simply go.
  const auto unchanged = [&](const std::string& text) {
    closeUpdate(desktop, installDir, journal, retry);
    return Error(text + kUnchangedNote);
  };
  for (NewFile& file : files) {
    const std::string target = winpath::join(installDir, file.relative);
    if (desktop.exists(target)) {
      std::string before;
      if (Err e = withRetry(desktop, retry, [&] { return desktop.readFile(target, before); })) {
        return unchanged(stopText(target, *e));
      }
      file.before = std::move(before);
    }
    JournalEntry entry{file.relative, stagedPath(file.relative), file.before ? restorePath(file.relative) : ""};
    journal.files.push_back(entry);
    Err e = desktop.createFile(winpath::join(installDir, entry.newCopy), file.bytes, kFilePerm);
    if (!e && file.before) e = desktop.createFile(winpath::join(installDir, entry.oldCopy), *file.before, kFilePerm);
    if (e) return unchanged(fileError("write", target, e->reason(), e->kind()).text());
  }
  if (Err e = writeJournal(desktop, installDir, journal, retry)) return unchanged(e->text());

  for (const JournalEntry& entry : journal.files) {
    const std::string target = winpath::join(installDir, entry.target);
    const std::string staged = winpath::join(installDir, entry.newCopy);
    const Err e = withRetry(desktop, retry, [&] { return desktop.replaceFile(staged, target); });
    if (!e) continue;
    // Should this run be cut off while it puts files back, the next one goes on putting back.
    journal.puttingBack = true;
    (void)writeJournal(desktop, installDir, journal, retry);
    const std::optional<Blocked> restore = putBack(desktop, installDir, journal, retry);
    if (!restore) return unchanged(stopText(target, *e));
    std::string advice = adviceFor(restore->error);
    if (advice.empty()) advice = adviceFor(*e);
    if (advice.empty()) advice = "Run the setup again.";
    return Error(blockedText(target, *e) +
                 "\n\nSome files could not be put back, so the installed files are partly of this version: " +
                 blockedText(restore->target, restore->error) + "\n\n" + advice +
                 " It will then finish this update or undo it.");
  }
  closeUpdate(desktop, installDir, journal, retry);
  return std::nullopt;
}

Recovery recoverInterrupted(Desktop& desktop, const std::string& installDir, RetryPolicy retry) {
  Recovery r;
  const std::string path = journalPath(installDir);
  if (!desktop.exists(path)) return r;
  const auto stillMixed = [&](const std::string& target, const Error& e) {
    std::string advice = adviceFor(e);
    if (advice.empty()) advice = "Run the setup again.";
    r.error = Error(blockedText(target, e) + "\n\n" + kStillMixed + " " + advice);
    return r;
  };
  std::string text;
  if (Err e = withRetry(desktop, retry, [&] { return desktop.readFile(path, text); })) return stillMixed(path, *e);
  UpdateJournal journal;
  // Journals are moved into place whole: one that is not whole was written by no setup run.
  if (!parseJournal(text, journal)) {
    (void)desktop.removeFile(path);
    return r;
  }
  r.version = journal.version;
  if (!journal.puttingBack && anyPutBack(desktop, installDir, journal)) journal.puttingBack = true;

  if (!journal.puttingBack) {
    if (!finish(desktop, installDir, journal, retry)) {
      for (const JournalEntry& f : journal.files) {
        std::string after, before;
        const bool hasAfter = !desktop.readFile(winpath::join(installDir, f.target), after);
        if (f.oldCopy.empty()) {
          r.added.push_back(f.target);
          r.changed.push_back(f.target);
        } else if (!hasAfter || desktop.readFile(winpath::join(installDir, f.oldCopy), before) || before != after) {
          r.changed.push_back(f.target);
        }
      }
      closeUpdate(desktop, installDir, journal, retry);
      r.done = Recovery::Done::Finished;
      return r;
    }
    journal.puttingBack = true;
    if (Err e = writeJournal(desktop, installDir, journal, retry)) return stillMixed(path, *e);
  }
  if (const std::optional<Blocked> b = putBack(desktop, installDir, journal, retry)) return stillMixed(b->target, b->error);
  closeUpdate(desktop, installDir, journal, retry);
  r.done = Recovery::Done::PutBack;
  return r;
}

}  // namespace qv
