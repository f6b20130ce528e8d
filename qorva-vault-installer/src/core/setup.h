#pragma once
// The setup program's install steps. Each returns nothing on success or the first error.
#include <functional>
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
// The payload folder the browser loads the extension from.
inline constexpr const char* kExtensionFolder = "extension";

// A PowerShell that hangs (say, on a Desktop redirected to an unreachable share) must not
// keep the user from ever hearing that the kit is installed.
inline constexpr unsigned kShortcutTimeLimitSeconds = 120;

// How long a file that another program holds is waited for: virus scanners, indexers and
// sync tools hold a file for a moment after it changed.
struct RetryPolicy {
  unsigned retries;  // further attempts after the first
  unsigned waitMs;   // pause before each of them
};
inline constexpr RetryPolicy kFileRetry{8, 250};

inline constexpr unsigned kDirPerm = 0755;
inline constexpr unsigned kFilePerm = 0644;

// The whole run: one message box at the end, whatever happens, except for a second start that
// brought the running one's box to the front. The process then exits with 0.
void main(Desktop& desktop, const PayloadTree& payload);

// Why a set LOCALAPPDATA value cannot hold the install directory, as the end of a sentence;
// empty for a usable value: an absolute path with a drive or a network share.
std::string localAppDataProblem(const std::string& localAppData);

// The install directory for a LOCALAPPDATA value.
std::string installDirFor(const std::string& localAppData);

struct InstallOutcome {
  bool extensionChanged = false;  // a file of the extension folder is new or has new bytes
};

// Copies the payload into the install directory, filling in the getting-started page. All or
// nothing: every file is first written beside its target, and only then are the targets
// replaced; when one cannot be, those already replaced are put back. The error's text is the
// whole message for the user.
Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir,
                 InstallOutcome* outcome = nullptr, RetryPolicy retry = kFileRetry);

// Temporary files the install writes beside a target, and how any of them is recognised
// (the desktop's own replacement files too).
std::string stagedPath(const std::string& target);
std::string restorePath(const std::string& target);
bool isTemporaryName(const std::string& name);

// Deletes the temporary files that a run which was killed left in the install directory and
// in the payload's folders in it. What cannot be deleted stays for the next run.
void removeLeftovers(Desktop& desktop, const PayloadTree& payload, const std::string& installDir);

// Runs `op` until it succeeds, fails with an error that is not a refusal of access, or the
// policy's attempts are spent; returns its last result.
Err withRetry(Desktop& desktop, RetryPolicy retry, const std::function<Err()>& op);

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
