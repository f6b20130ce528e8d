#include "setup.h"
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

std::string successMessage(const std::string& installDir, bool askForReload, const Err& shortcutError) {
  std::string text = std::string("Qorva Vault v") + kVersion + " installed successfully!\n\nLocation: " +
                     installDir +
                     "\n\nThe archive viewer and browser capture files are ready. A browser extension "
                     "requires one-time user approval (see the getting-started page). No HWBOT capture "
                     "has started.";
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

void main(Desktop& desktop, const PayloadTree& payload) {
  // A second start does not wait for the first: it shows the first one's box, or says why it
  // does nothing.
  if (desktop.lockRun() == RunLock::HeldByAnother) {
    if (!desktop.raiseOtherRun()) desktop.showMessage(kSetupCaption, kAlreadyRunning, false);
    return;
  }
  const std::string localAppData = desktop.getEnv("LOCALAPPDATA");
  if (localAppData.empty()) {
    desktop.showMessage(kSetupCaption, kNoLocalAppData, true);
    return;
  }
  if (const std::string problem = localAppDataProblem(localAppData); !problem.empty()) {
    desktop.showMessage(kSetupCaption, unusableLocalAppData(localAppData, problem), true);
    return;
  }
  const std::string installDir = installDirFor(localAppData);
  // Decided before anything is written: the marker is the only memory of an earlier run.
  const bool isUpdate = desktop.exists(winpath::join(installDir, kMarkerName));

  if (Err e = desktop.makeDirs(installDir, kDirPerm)) {
    desktop.showMessage(kSetupCaption, e->text(), true);
    return;
  }
  removeLeftovers(desktop, payload, installDir);
  InstallOutcome outcome;
  if (Err e = installFiles(desktop, payload, installDir, &outcome)) {
    desktop.showMessage(kFailedCaption, e->text(), true);
    return;
  }
  if (Err e = makeLaunchers(desktop, installDir)) {
    desktop.showMessage(kFailedCaption, e->text(), true);
    return;
  }
  // Shortcuts are a convenience: the launchers already give the user a way in.
  const Err shortcutError = makeShortcuts(desktop, installDir);
  if (Err e = desktop.writeFile(winpath::join(installDir, kMarkerName), kMarkerBytes, kFilePerm)) {
    desktop.showMessage(kFailedCaption, e->text(), true);
    return;
  }

  const std::string page = isUpdate ? winpath::join({installDir, "site", "index.html"})
                                    : winpath::join(installDir, kGetStartedName);
  (void)desktop.startDetached("explorer.exe", {page});

  const bool askForReload = isUpdate && outcome.extensionChanged;
  desktop.showMessage(kReadyCaption, successMessage(installDir, askForReload, shortcutError), false);
}

}  // namespace qv
