#include "setup.h"
#include "text.h"
#include "winpath.h"

namespace qv {

// Batch files need CR LF on every line, the last one included.
const Launcher kLaunchers[2] = {
    {kOpenLauncherName,
     "@echo off\r\n"
     "start \"\" \"%~dp0site\\index.html\"\r\n"},
    {kSetupLauncherName,
     "@echo off\r\n"
     "start \"\" \"%~dp0extension\"\r\n"
     "if exist \"%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe\" (\r\n"
     " start \"\" \"%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe\" \"chrome://extensions\"\r\n"
     ") else if exist \"%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe\" (\r\n"
     " start \"\" \"%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe\" \"chrome://extensions\"\r\n"
     // A Chrome installed without administrator rights lives in the profile. It comes after
     // the machine-wide ones, which keep winning as before, and ahead of Edge, which every
     // Windows 10/11 has.
     ") else if exist \"%LOCALAPPDATA%\\Google\\Chrome\\Application\\chrome.exe\" (\r\n"
     " start \"\" \"%LOCALAPPDATA%\\Google\\Chrome\\Application\\chrome.exe\" \"chrome://extensions\"\r\n"
     ") else if exist \"%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe\" (\r\n"
     " start \"\" \"%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe\" \"edge://extensions\"\r\n"
     ") else if exist \"%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe\" (\r\n"
     " start \"\" \"%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe\" \"edge://extensions\"\r\n"
     ")\r\n"
     "start \"\" \"%~dp0GET_STARTED.html\"\r\n"},
};

const char* const kShortcutScriptPrefix =
    "$ErrorActionPreference='Stop';"
    "$s=New-Object -ComObject WScript.Shell;"
    "$desktop=[Environment]::GetFolderPath('Desktop');"
    "$programs=";

namespace {

// Where the shell could not say, the folder's usual place in the roaming profile.
const char* const kProgramsFallback = "Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs'";

}  // namespace

std::string shortcutScript(const std::string& installDir, const std::string& programsFolder,
                           const std::string& iconFile) {
  const std::string open = qPS(winpath::join(installDir, kOpenLauncherName));
  const std::string setup = qPS(winpath::join(installDir, kSetupLauncherName));
  std::string script = kShortcutScriptPrefix;
  script += programsFolder.empty() ? std::string(kProgramsFallback) : qPS(programsFolder);
  script += ";function MkShortcut($dir,$name,$target) { "
            "if(-not(Test-Path $dir)){New-Item -ItemType Directory -Force -Path $dir|Out-Null};"
            "$l=$s.CreateShortcut((Join-Path $dir ($name+'.lnk')));"
            "$l.TargetPath=$target;"
            "$l.WorkingDirectory=";
  script += qPS(installDir);
  if (!iconFile.empty()) script += ";$l.IconLocation=" + qPS(iconFile + ",0");
  script += ";$l.Save() };";
  script += "MkShortcut $desktop 'Qorva Vault' " + open + ";";
  script += "MkShortcut $programs 'Qorva Vault' " + open + ";";
  script += "MkShortcut $programs 'Qorva Vault - Set up HWBOT Capture' " + setup + ";";
  return script;
}

Err makeShortcuts(Desktop& desktop, const std::string& installDir) {
  // A Start menu that policy moved elsewhere is found only through the shell.
  std::string programs;
  if (desktop.knownFolder(KnownFolder::Programs, programs)) programs.clear();
  const std::string icon = winpath::join(installDir, kIconName);
  const RunResult run = desktop.runCaptured(
      "powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", shortcutScript(installDir, programs, desktop.exists(icon) ? icon : "")},
      kShortcutTimeLimitSeconds);
  if (!run.error) return std::nullopt;
  return Error("shortcuts: " + run.error->text() + ": " + trimSpace(run.output), *run.error);
}

}  // namespace qv
