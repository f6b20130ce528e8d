#include <algorithm>

#include "setup.h"
#include "text.h"
#include "winpath.h"

namespace qv {

namespace {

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
              std::vector<NewFile>& files) {
  const std::string root = kPayloadRoot;
  const std::string pagePath = htmlText(winpath::join(installDir, kExtensionFolder));
  return walkTree(payload, root, [&](const std::string& path, bool isDir, const Err& error) -> Err {
    if (error) return error;
    if (path == root) return std::nullopt;
    std::string relative, target;
    if (Err e = targetFor(installDir, path, relative, target)) return e;
    if (isDir) return desktop.makeDirs(target, kDirPerm);

    if (Err e = desktop.makeDirs(winpath::dir(target), kDirPerm)) return e;
    NewFile file;
    file.relative = relative;
    if (Err e = payload.read(path, file.bytes)) return e;
    if (equalFold(winpath::base(target), kGetStartedName)) {
      file.bytes = replaceAll(file.bytes, kExtensionPathPlaceholder, pagePath);
    }
    files.push_back(std::move(file));
    return std::nullopt;
  });
}

}  // namespace

bool isExtensionFile(const std::string& relative) { return equalFold(topFolder(relative), kExtensionFolder); }

Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir,
                 InstallOutcome* outcome, RetryPolicy retry) {
  std::vector<NewFile> files;
  if (Err e = planFiles(desktop, payload, installDir, files)) return e;
  // Where the program carries no icon, the shortcuts go without.
  std::string icon;
  if (!desktop.programIcon(icon)) files.push_back({kIconName, icon, std::nullopt});
  for (const Launcher& launcher : kLaunchers) files.push_back({launcher.name, launcher.content, std::nullopt});
  // Last: the marker says a version is installed only once all its files are.
  files.push_back({kMarkerName, kMarkerBytes, std::nullopt});
  if (Err e = replaceSet(desktop, installDir, kVersion, files, retry)) return e;
  if (outcome) {
    outcome->extensionChanged = std::any_of(files.begin(), files.end(), [](const NewFile& f) {
      return isExtensionFile(f.relative) && (!f.before || *f.before != f.bytes);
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
