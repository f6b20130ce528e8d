#include <algorithm>

#include "setup.h"
#include "text.h"
#include "winpath.h"

namespace qv {

namespace {

const char* const kUnchangedNote = "\n\nNo installed file was changed.";

// One payload file on its way into the install directory.
struct PlannedFile {
  std::string target;
  std::string bytes;
  bool inExtension = false;
  std::optional<std::string> before;  // the bytes it replaces; none for a file that is new
  bool staged = false;                // its staged copy may exist beside it
  bool replaced = false;              // the target holds the new bytes
};

bool isRefusal(const Error& e) { return e.kind() == ErrorKind::InUse || e.kind() == ErrorKind::Denied; }

// What the user reads when a file of the kit cannot be read or replaced: which file, and what
// to do about it. Browsers with the extension loaded are the likeliest holders.
std::string blockedText(const std::string& target, const Error& e) {
  if (e.kind() == ErrorKind::InUse) {
    return target +
           " is in use by another program. Close Chrome and Edge (they may have the capture extension "
           "loaded) and run the setup again.";
  }
  if (e.kind() == ErrorKind::Denied) {
    return target + " could not be replaced: " + e.reason() +
           " Close Chrome, Edge and any other program that may have it open, and run the setup again.";
  }
  return e.text();
}

// The payload's first-level folder that a relative path lies in, or "".
std::string topFolder(const std::string& relative) {
  const auto sep = std::find_if(relative.begin(), relative.end(), winpath::isSeparator);
  return sep == relative.end() ? std::string() : std::string(relative.begin(), sep);
}

// The install directory's path for a payload path; an error for one that would leave it.
Err targetFor(const std::string& installDir, const std::string& path, std::string& relative, std::string& target) {
  const Err relError = winpath::rel(kPayloadRoot, path, relative);
  // A name such as "..\x" would otherwise climb out of the install directory.
  if (relError || relative.rfind("..", 0) == 0) return Error("invalid embedded path " + quoted(path));
  target = winpath::join(installDir, relative);
  return std::nullopt;
}

// Walks the payload: creates its folders and gathers its files with their final bytes. Writes
// no file, so every failure here leaves the installed files as they were.
Err planFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir,
              std::vector<PlannedFile>& files) {
  const std::string root = kPayloadRoot;
  const std::string pagePath = htmlText(winpath::join(installDir, kExtensionFolder));
  return walkTree(payload, root, [&](const std::string& path, bool isDir, const Err& error) -> Err {
    if (error) return error;
    if (path == root) return std::nullopt;
    std::string relative, target;
    if (Err e = targetFor(installDir, path, relative, target)) return e;
    if (isDir) return desktop.makeDirs(target, kDirPerm);

    if (Err e = desktop.makeDirs(winpath::dir(target), kDirPerm)) return e;
    PlannedFile file;
    file.target = target;
    file.inExtension = equalFold(topFolder(relative), kExtensionFolder);
    if (Err e = payload.read(path, file.bytes)) return e;
    if (equalFold(winpath::base(target), kGetStartedName)) {
      file.bytes = replaceAll(file.bytes, kExtensionPathPlaceholder, pagePath);
    }
    files.push_back(std::move(file));
    return std::nullopt;
  });
}

// Keeps each target's present bytes (to put back on failure) and writes its new bytes beside it.
Err stageFiles(Desktop& desktop, std::vector<PlannedFile>& files, RetryPolicy retry) {
  for (PlannedFile& file : files) {
    if (desktop.exists(file.target)) {
      std::string before;
      if (Err e = withRetry(desktop, retry, [&] { return desktop.readFile(file.target, before); })) {
        return Error(blockedText(file.target, *e));
      }
      file.before = std::move(before);
    }
    file.staged = true;
    if (Err e = desktop.createFile(stagedPath(file.target), file.bytes, kFilePerm)) {
      return fileError("write", file.target, e->reason(), e->kind());
    }
  }
  return std::nullopt;
}

// Puts the bytes from before back into every replaced target, the last replaced first.
Err rollBack(Desktop& desktop, std::vector<PlannedFile>& files, RetryPolicy retry) {
  Err first;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    PlannedFile& file = *it;
    if (!file.replaced) continue;
    Err e;
    if (file.before) {
      const std::string temp = restorePath(file.target);
      e = desktop.createFile(temp, *file.before, kFilePerm);
      if (!e) e = withRetry(desktop, retry, [&] { return desktop.replaceFile(temp, file.target); });
      if (e) (void)desktop.removeFile(temp);
    } else {
      e = withRetry(desktop, retry, [&] { return desktop.removeFile(file.target); });
    }
    if (!e) {
      file.replaced = false;
    } else if (!first) {
      first = Error(blockedText(file.target, *e));
    }
  }
  return first;
}

void discardStaged(Desktop& desktop, std::vector<PlannedFile>& files, RetryPolicy retry) {
  for (PlannedFile& file : files) {
    if (!file.staged) continue;
    const std::string temp = stagedPath(file.target);
    (void)withRetry(desktop, retry, [&] { return desktop.removeFile(temp); });
    file.staged = false;
  }
}

Err replaceTargets(Desktop& desktop, std::vector<PlannedFile>& files, RetryPolicy retry) {
  for (PlannedFile& file : files) {
    Err e = withRetry(desktop, retry, [&] { return desktop.replaceFile(stagedPath(file.target), file.target); });
    if (!e) {
      file.staged = false;
      file.replaced = true;
      continue;
    }
    const std::string text = blockedText(file.target, *e);
    const Err restoreError = rollBack(desktop, files, retry);
    discardStaged(desktop, files, retry);
    if (!restoreError) return Error(text + kUnchangedNote);
    return Error(text + "\n\nSome files could not be put back, so the installed files are partly of this version: " +
                 restoreError->text() + " Run the setup again once nothing holds them.");
  }
  return std::nullopt;
}

}  // namespace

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

Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir,
                 InstallOutcome* outcome, RetryPolicy retry) {
  std::vector<PlannedFile> files;
  if (Err e = planFiles(desktop, payload, installDir, files)) return e;
  if (Err e = stageFiles(desktop, files, retry)) {
    discardStaged(desktop, files, retry);
    return Error(e->text() + kUnchangedNote);
  }
  if (Err e = replaceTargets(desktop, files, retry)) return e;
  if (outcome) {
    outcome->extensionChanged = std::any_of(files.begin(), files.end(), [](const PlannedFile& f) {
      return f.inExtension && (!f.before || *f.before != f.bytes);
    });
  }
  return std::nullopt;
}

void removeLeftovers(Desktop& desktop, const PayloadTree& payload, const std::string& installDir) {
  std::vector<std::string> folders = {installDir};
  (void)walkTree(payload, kPayloadRoot, [&](const std::string& path, bool isDir, const Err& error) -> Err {
    std::string relative, target;
    if (!error && isDir && path != kPayloadRoot && !targetFor(installDir, path, relative, target)) {
      folders.push_back(target);
    }
    return std::nullopt;
  });
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    if (desktop.listDir(folder, names)) continue;
    for (const std::string& name : names) {
      if (isTemporaryName(name)) (void)desktop.removeFile(winpath::join(folder, name));
    }
  }
}

}  // namespace qv
