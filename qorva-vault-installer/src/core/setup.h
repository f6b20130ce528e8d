#pragma once
// The setup program's install steps. Each returns nothing on success or the first error.
#include <functional>
#include <string>

#include "desktop.h"
#include "error.h"
#include "file_set.h"
#include "payload_tree.h"

namespace qv {

// Version 0.2.0 as the user sees it.
inline constexpr const char* kVersion = "0.2.0";

inline constexpr const char* kPayloadRoot = "assets";
inline constexpr const char* kMarkerName = "installed-version.txt";
inline constexpr const char* kMarkerBytes =
    "Qorva Vault 0.2.0\r\nInstalled per-user. No background services.\r\n";
inline constexpr const char* kOpenLauncherName = "Open_Qorva_Vault.cmd";
inline constexpr const char* kSetupLauncherName = "Setup_HWBOT_Capture.cmd";
inline constexpr const char* kGetStartedName = "GET_STARTED.html";
// The kit's icon for its shortcuts: a shortcut can show only an .ico, .exe or .dll.
inline constexpr const char* kIconName = "QorvaVault.ico";
inline constexpr const char* kExtensionPathPlaceholder = "{{EXTENSION_PATH}}";
// The payload folder the browser loads the extension from.
inline constexpr const char* kExtensionFolder = "extension";

// A PowerShell that hangs (say, on a Desktop redirected to an unreachable share) must not
// keep the user from ever hearing that the kit is installed.
inline constexpr unsigned kShortcutTimeLimitSeconds = 120;

inline constexpr unsigned kDirPerm = 0755;
inline constexpr unsigned kFilePerm = 0644;

// The exit status of a run, for scripts and managed installs.
enum ExitStatus : int {
  kExitInstalled = 0,
  kExitFailed = 1,          // any failure box
  kExitDeclined = 2,        // the user kept the newer version that is installed
  kExitAlreadyRunning = 3,  // another setup run is going; this one did nothing
};

// The whole run: one message box at the end, whatever happens, except for a second start that
// brought the running one's box to the front. Returns the process's exit status.
int main(Desktop& desktop, const PayloadTree& payload);

// Why a set LOCALAPPDATA value cannot hold the install directory, as the end of a sentence;
// empty for a usable value: an absolute path with a drive or a network share.
std::string localAppDataProblem(const std::string& localAppData);

// The install directory for a LOCALAPPDATA value.
std::string installDirFor(const std::string& localAppData);

struct InstallOutcome {
  bool extensionChanged = false;  // a file of the extension folder is new or has new bytes
};

// Installs the kit: the payload (filling in the getting-started page), the two launchers and,
// last, the version marker, all or nothing (replaceSet). The error's text is the whole message
// for the user.
Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir,
                 InstallOutcome* outcome = nullptr, RetryPolicy retry = kFileRetry);

// Whether a path relative to the install directory lies in the extension's folder.
bool isExtensionFile(const std::string& relative);

// Deletes the temporary files that a run which was killed left in the install directory and
// in the payload's folders in it. What cannot be deleted stays for the next run.
void removeLeftovers(Desktop& desktop, const PayloadTree& payload, const std::string& installDir);

// Has PowerShell create the three shortcuts; the error text begins with "shortcuts: ".
Err makeShortcuts(Desktop& desktop, const std::string& installDir);

// The PowerShell script that makeShortcuts runs.
// The PowerShell script that makeShortcuts runs; without a Programs folder from the shell, the
// script looks for it in the roaming profile; without an icon file the shortcuts show the
// launcher's.
std::string shortcutScript(const std::string& installDir, const std::string& programsFolder,
                           const std::string& iconFile);

// The fixed start of that script, up to the Programs folder.
extern const char* const kShortcutScriptPrefix;

struct Launcher {
  const char* name;
  const char* content;
};
extern const Launcher kLaunchers[2];

}  // namespace qv
