#include "setup.h"
#include "winpath.h"

namespace qv {

namespace {

const char* const kSetupCaption = "Qorva Vault Setup";
const char* const kFailedCaption = "Qorva Vault - Install failed";
const char* const kReadyCaption = "Qorva Vault - Ready for launch";
const char* const kNoLocalAppData = "LOCALAPPDATA is not set. Please run as a normal Windows user.";

std::string successMessage(const std::string& installDir, const Err& shortcutError) {
  std::string text = std::string("Qorva Vault v") + kVersion + " installed successfully!\n\nLocation: " +
                     installDir +
                     "\n\nThe archive viewer and browser capture files are ready. A browser extension "
                     "requires one-time user approval (see the getting-started page). No HWBOT capture "
                     "has started.";
  if (shortcutError) {
    text += "\n\nWindows shortcuts could not be created automatically. Open the installed folder and "
            "run Open_Qorva_Vault.cmd.\n" +
            shortcutError->text();
  }
  return text;
}

}  // namespace

bool usableLocalAppData(const std::string& localAppData) {
  // Anything else lands beside the current folder (usually Downloads) or on a drive's
  // current folder; a '%' is a variable that nobody expanded.
  return winpath::isAbs(localAppData) && localAppData.find('%') == std::string::npos;
}

std::string installDirFor(const std::string& localAppData) {
  return winpath::join(localAppData, "QorvaVault");
}

void main(Desktop& desktop, const PayloadTree& payload) {
  const std::string localAppData = desktop.getEnv("LOCALAPPDATA");
  if (!usableLocalAppData(localAppData)) {
    desktop.showMessage(kSetupCaption, kNoLocalAppData, true);
    return;
  }
  const std::string installDir = installDirFor(localAppData);
  // Decided before anything is written: the marker is the only memory of an earlier run.
  const bool isUpdate = desktop.exists(winpath::join(installDir, kMarkerName));

  if (Err e = desktop.makeDirs(installDir, kDirPerm)) {
    desktop.showMessage(kSetupCaption, e->text(), true);
    return;
  }
  if (Err e = installFiles(desktop, payload, installDir)) {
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

  desktop.showMessage(kReadyCaption, successMessage(installDir, shortcutError), false);
}

}  // namespace qv
