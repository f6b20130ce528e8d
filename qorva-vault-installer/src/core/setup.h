#pragma once
// The setup program's install steps. Each returns nothing on success or the first error.
#include <string>

#include "desktop.h"
#include "error.h"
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
inline constexpr const char* kExtensionPathPlaceholder = "{{EXTENSION_PATH}}";

// A PowerShell that hangs (say, on a Desktop redirected to an unreachable share) must not
// keep the user from ever hearing that the kit is installed.
inline constexpr unsigned kShortcutTimeLimitSeconds = 120;

inline constexpr unsigned kDirPerm = 0755;
inline constexpr unsigned kFilePerm = 0644;

// The whole run: one message box at the end, whatever happens. The process then exits with 0.
void main(Desktop& desktop, const PayloadTree& payload);

// True for a LOCALAPPDATA value the install directory can be built on: an absolute path
// with a drive or UNC root and no unexpanded variable.
bool usableLocalAppData(const std::string& localAppData);

// The install directory for a LOCALAPPDATA value.
std::string installDirFor(const std::string& localAppData);

// Copies the payload into the install directory, filling in the getting-started page.
Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir);

// Writes the two launcher batch files.
Err makeLaunchers(Desktop& desktop, const std::string& installDir);

// Has PowerShell create the three shortcuts; the error text begins with "shortcuts: ".
Err makeShortcuts(Desktop& desktop, const std::string& installDir);

// The PowerShell script that makeShortcuts runs.
std::string shortcutScript(const std::string& installDir);

// The fixed start of that script, up to the quoted install directory.
extern const char* const kShortcutScriptPrefix;

struct Launcher {
  const char* name;
  const char* content;
};
extern const Launcher kLaunchers[2];

}  // namespace qv
