#include <algorithm>

#include "setup.h"
#include "version.h"
#include "winpath.h"

namespace qv {

namespace {

const char* const kSetupCaption = "Qorva Vault Setup";
const char* const kFailedCaption = "Qorva Vault - Install failed";
const char* const kReadyCaption = "Qorva Vault - Ready for launch";
const char* const kNoLocalAppData = "LOCALAPPDATA is not set. Please run as a normal Windows user.";
const char* const kAlreadyRunning = "Qorva Vault setup is already running.";
// A browser keeps running an unpacked extension's old files until it is reloaded.
const char* const kReloadLine =
    "If the capture extension is loaded in your browser, click Reload on its card in the extensions page to "
    "use the new version.";

std::string unusableLocalAppData(const std::string& value, const std::string& problem) {
  return "LOCALAPPDATA is set to \"" + value + "\", which is not a full path: " + problem +
         ". It must begin with a drive, as in C:\\Users\\you\\AppData\\Local, or with a network share. "
         "Please run as a normal Windows user.";
}

// What this run did first about an update that an earlier run left unfinished, as a paragraph.
std::string recoveryNote(const Recovery& r) {
  const std::string cutOff = "An earlier run of the setup was cut off while it replaced the installed files. ";
  if (r.done == Recovery::Done::Finished) {
    return cutOff + "This run first completed that update to version " + r.version + ".";
  }
  if (r.done == Recovery::Done::PutBack) return cutOff + "This run first put them back as they were before it.";
  return std::string();
}

std::string withNote(const std::string& text, const std::string& note) {
  return note.empty() ? text : text + "\n\n" + note;
}

std::string successMessage(const std::string& installDir, const std::string& note, bool askForReload,
                           const Err& shortcutError) {
  std::string text = std::string("Qorva Vault v") + kVersion + " installed successfully!\n\nLocation: " +
                     installDir +
                     "\n\nThe archive viewer and browser capture files are ready. A browser extension "
                     "requires one-time user approval (see the getting-started page). No HWBOT capture "
                     "has started.";
  text = withNote(text, note);
  if (askForReload) text += std::string("\n\n") + kReloadLine;
  if (shortcutError) {
    text += "\n\nWindows shortcuts could not be created automatically. Open the installed folder and "
            "run Open_Qorva_Vault.cmd.\n" +
            shortcutError->text();
  }
  return text;
}

}  // namespace

std::string localAppDataProblem(const std::string& value) {
  // Anything else lands beside the current folder (usually Downloads) or on a drive's current
  // folder. A '%' is an ordinary character of a folder name, as in a user name "50%off".
  if (winpath::isAbs(value)) return std::string();
  const auto sep = [&](std::size_t i) { return i < value.size() && winpath::isSeparator(value[i]); };
  if (winpath::volumeNameLength(value) == 2) {
    return "it is relative to the current folder of drive " + value.substr(0, 2);
  }
  if (sep(0) && sep(1)) return "it names no shared folder on a server";
  if (sep(0)) return "it names no drive";
  return "it is relative to the current folder";
}

std::string installDirFor(const std::string& localAppData) {
  return winpath::join(localAppData, "QorvaVault");
}

int main(Desktop& desktop, const PayloadTree& payload) {
  // A second start does not wait for the first: it shows the first one's box, or says why it
  // does nothing.
  if (desktop.lockRun() == RunLock::HeldByAnother) {
    if (!desktop.raiseOtherRun()) desktop.showMessage(kSetupCaption, kAlreadyRunning, false);
    return kExitAlreadyRunning;
  }
  const std::string localAppData = desktop.getEnv("LOCALAPPDATA");
  if (localAppData.empty()) {
    desktop.showMessage(kSetupCaption, kNoLocalAppData, true);
    return kExitFailed;
  }
  if (const std::string problem = localAppDataProblem(localAppData); !problem.empty()) {
    desktop.showMessage(kSetupCaption, unusableLocalAppData(localAppData, problem), true);
    return kExitFailed;
  }
  const std::string installDir = installDirFor(localAppData);
  const std::string markerPath = winpath::join(installDir, kMarkerName);

  // An update an earlier run left half done is made whole before anything else: this run's own
  // copies would otherwise take the place of the only copies of the old files.
  const Recovery recovery = recoverInterrupted(desktop, installDir);
  if (recovery.error) {
    desktop.showMessage(kFailedCaption, recovery.error->text(), true);
    return kExitFailed;
  }
  const std::string note = recoveryNote(recovery);
  const auto finishedAdded = [&](const std::string& relative) {
    return recovery.done == Recovery::Done::Finished &&
           std::find(recovery.added.begin(), recovery.added.end(), relative) != recovery.added.end();
  };
  // Decided before this run writes anything: the marker is the only memory of an earlier run,
  // and one that an interrupted first install brought is no earlier install.
  const bool isUpdate = desktop.exists(markerPath) && !finishedAdded(kMarkerName);

  if (isUpdate) {
    std::string marker;
    // A scanner's moment on the marker must not pass for a marker that names no version. One
    // that stays unreadable stops the update itself, which keeps a copy of it first.
    const Err unreadable = withRetry(desktop, kFileRetry, [&] { return desktop.readFile(markerPath, marker); });
    const auto installed = unreadable ? std::nullopt : markerVersion(marker);
    const std::vector<unsigned long> ours = *markerVersion(kMarkerBytes);
    if (installed && isNewer(*installed, ours)) {
      const std::string question = "A newer Qorva Vault (" + versionText(*installed) + ") is installed. Replace it with " +
                                   kVersion + "?";
      if (!desktop.askYesNo(kSetupCaption, note.empty() ? question : note + "\n\n" + question)) return kExitDeclined;
    }
  }

  if (Err e = desktop.makeDirs(installDir, kDirPerm)) {
    desktop.showMessage(kSetupCaption, e->text(), true);
    return kExitFailed;
  }
  removeLeftovers(desktop, payload, installDir);
  InstallOutcome outcome;
  if (Err e = installFiles(desktop, payload, installDir, &outcome)) {
    desktop.showMessage(kFailedCaption, withNote(e->text(), note), true);
    return kExitFailed;
  }
  // Shortcuts are a convenience: the launchers already give the user a way in.
  const Err shortcutError = makeShortcuts(desktop, installDir);

  const std::string page = isUpdate ? winpath::join({installDir, "site", "index.html"})
                                    : winpath::join(installDir, kGetStartedName);
  (void)desktop.startDetached("explorer.exe", {page});

  // The browser may still run the extension as it was before the interrupted update too.
  const bool recoveryChangedExtension =
      recovery.done == Recovery::Done::Finished && !finishedAdded(kMarkerName) &&
      std::any_of(recovery.changed.begin(), recovery.changed.end(), isExtensionFile);
  const bool askForReload = isUpdate && (outcome.extensionChanged || recoveryChangedExtension);
  desktop.showMessage(kReadyCaption, successMessage(installDir, note, askForReload, shortcutError), false);
  return kExitInstalled;
}

}  // namespace qv
