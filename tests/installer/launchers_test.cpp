// Launcher files and the PowerShell shortcut step.
#include <gtest/gtest.h>

#include "core/setup.h"
#include "core/text.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using Op = FakeDesktop::Op;

// The apostrophe in the user name matters: inside a single-quoted PowerShell string it has to be
// doubled, so a path that skips the quoting step breaks the script.
const std::string kDir = "C:\\Users\\O'Neil\\AppData\\Local\\QorvaVault";

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

FakeDesktop desktopWithDir() {
  FakeDesktop d;
  d.makeDirs(kDir, 0755);
  d.programs["powershell.exe"] = {};
  return d;
}

// The launchers belong to the kit's files and are written with them.
TEST(Launchers, BothBatchFilesAreInstalledExactly) {
  // %~dp0 is the batch file's own folder and already ends in a backslash, so none stands before
  // "site". The empty "" is the window title for start, which would otherwise take the quoted path
  // as the title.
  const std::string open = crlfLines({"@echo off", R"(start "" "%~dp0site\index.html")"});
  // The else-if chain opens at most one browser: Chrome is looked for in three places, then Edge
  // in two, and the first hit wins. Without a hit only the extension folder and the
  // getting-started page open.
  const std::string setup = crlfLines({
      "@echo off",
      R"(start "" "%~dp0extension")",
      R"(if exist "%ProgramFiles%\Google\Chrome\Application\chrome.exe" ()",
      R"( start "" "%ProgramFiles%\Google\Chrome\Application\chrome.exe" "chrome://extensions")",
      R"() else if exist "%ProgramFiles(x86)%\Google\Chrome\Application\chrome.exe" ()",
      R"( start "" "%ProgramFiles(x86)%\Google\Chrome\Application\chrome.exe" "chrome://extensions")",
      R"() else if exist "%LOCALAPPDATA%\Google\Chrome\Application\chrome.exe" ()",
      R"( start "" "%LOCALAPPDATA%\Google\Chrome\Application\chrome.exe" "chrome://extensions")",
      R"() else if exist "%ProgramFiles(x86)%\Microsoft\Edge\Application\msedge.exe" ()",
      R"( start "" "%ProgramFiles(x86)%\Microsoft\Edge\Application\msedge.exe" "edge://extensions")",
      R"() else if exist "%ProgramFiles%\Microsoft\Edge\Application\msedge.exe" ()",
      R"( start "" "%ProgramFiles%\Microsoft\Edge\Application\msedge.exe" "edge://extensions")",
      ")",
      R"(start "" "%~dp0GET_STARTED.html")",
  });
  // The fixed size catches a slip in the expected text itself: 9 + 2 bytes for the echo line and
  // 31 + 2 for the start line make 44.
  ASSERT_EQ(open.size(), 44u);
  ASSERT_EQ(setup.size(), 888u);

  FakeDesktop d = desktopWithDir();
  // These 57 bytes outlast the 44 of the new launcher, so writing over the file without cutting it
  // would leave 13 old bytes at the end.
  d.addFile(kDir + "\\Open_Qorva_Vault.cmd", "old launcher from an earlier run, longer than the new one");
  ASSERT_FALSE(installFiles(d, testing::FakeTree({}), kDir));
  EXPECT_EQ(d.fileBytes(kDir + "\\Open_Qorva_Vault.cmd"), open);
  EXPECT_EQ(d.fileBytes(kDir + "\\Setup_HWBOT_Capture.cmd"), setup);
  EXPECT_EQ(d.files.at(kDir + "\\Setup_HWBOT_Capture.cmd").perm, 0644u);
}

// With 'Stop' a cmdlet error such as a failed New-Item ends the script instead of being printed
// and passed over. The text breaks off at "$programs=" because that value differs from case to
// case.
const std::string kPrefix =
    "$ErrorActionPreference='Stop';$s=New-Object -ComObject WScript.Shell;"
    "$desktop=[Environment]::GetFolderPath('Desktop');"
    "$programs=";
// The leading semicolon closes the $programs assignment, and the text breaks off where the quoted
// install folder follows.
const std::string kFunction =
    ";function MkShortcut($dir,$name,$target) { if(-not(Test-Path $dir)){New-Item -ItemType Directory -Force "
    "-Path $dir|Out-Null};$l=$s.CreateShortcut((Join-Path $dir ($name+'.lnk')));$l.TargetPath=$target;"
    "$l.WorkingDirectory=";

// The Start menu's Programs folder comes from the shell, which knows where policy moved it;
// only without it does the script guess its usual place.
TEST(MakeShortcuts, RunsPowerShellWithTheScriptQuotingEveryPath) {
  EXPECT_EQ(std::string(kShortcutScriptPrefix), kPrefix);
  // Holds the opening quote but no closing one, so that each use can add a file name before it
  // closes the string.
  const std::string q = "'C:\\Users\\O''Neil\\AppData\\Local\\QorvaVault";
  const std::string calls = q + "';$l.Save() };" +
                            "MkShortcut $desktop 'Qorva Vault' " + q + "\\Open_Qorva_Vault.cmd';" +
                            "MkShortcut $programs 'Qorva Vault' " + q + "\\Open_Qorva_Vault.cmd';" +
                            "MkShortcut $programs 'Qorva Vault - Set up HWBOT Capture' " + q +
                            "\\Setup_HWBOT_Capture.cmd';";
  struct Case {
    const char* name;
    std::optional<std::string> known;
    std::string programs;
  };
  // A known folder goes in as a quoted literal with its apostrophe doubled. The fallback has no
  // quotes around the whole, since PowerShell must evaluate $env:APPDATA.
  const std::vector<Case> cases = {
      {"the shell's folder", "\\\\corp\\menus\\O'Neil\\Programs", "'\\\\corp\\menus\\O''Neil\\Programs'"},
      {"no folder from the shell", std::nullopt, "Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs'"},
  };
  for (const Case& c : cases) {
    FakeDesktop d = desktopWithDir();
    d.knownFolders.clear();
    if (c.known) d.knownFolders[KnownFolder::Programs] = *c.known;
    // Output counts only for a failed run; with exit status 0 it must not turn into an error.
    d.programs["powershell.exe"].output = "noise that a successful run may print";
    ASSERT_FALSE(makeShortcuts(d, kDir)) << c.name;
    ASSERT_EQ(d.processes.size(), 1u);
    EXPECT_EQ(d.processes[0].program, "powershell.exe");
    EXPECT_FALSE(d.processes[0].detached);
    EXPECT_EQ(d.processes[0].limitSeconds, 120u);
    // The whole script is one argument after -Command, at index 3, where the icon test picks it
    // up.
    EXPECT_EQ(d.processes[0].args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                                             kPrefix + c.programs + kFunction + calls}))
        << c.name;
  }
}

// The shortcuts show the kit's icon, installed with the kit: a shortcut cannot point into the
// setup program, which stays in Downloads or goes.
TEST(MakeShortcuts, ShowTheKitsIconInstalledWithTheKit) {
  FakeDesktop d = desktopWithDir();
  // The length is needed because the bytes start with NUL and a bare literal would give an empty
  // string. 13 is 4 leading bytes, 8 of text and the literal's closing NUL.
  d.icon = std::string("\0\0\1\0 an icon", 13);
  ASSERT_FALSE(installFiles(d, testing::FakeTree({}), kDir));
  EXPECT_EQ(d.fileBytes(kDir + "\\QorvaVault.ico"), d.icon);
  ASSERT_FALSE(makeShortcuts(d, kDir));
  const std::string& script = d.processes.at(0).args.at(3);
  // IconLocation has to come before Save, which writes the shortcut file. The ",0" picks the first
  // icon in the .ico file.
  const std::string icon = "$l.WorkingDirectory='C:\\Users\\O''Neil\\AppData\\Local\\QorvaVault';"
                           "$l.IconLocation='C:\\Users\\O''Neil\\AppData\\Local\\QorvaVault\\QorvaVault.ico,0';"
                           "$l.Save() };";
  EXPECT_NE(script.find(icon), std::string::npos) << script;
}

TEST(MakeShortcuts, FailuresCarryTheRunErrorAndTrimmedOutput) {
  struct Case {
    FakeDesktop::Program program;
    std::string text;
    // Set when PowerShell ran to its own end; empty when it could not start or was stopped at the
    // limit.
    std::optional<std::uint32_t> exitCode;
  };
  // Blanks and line ends are cut from both ends of the output; if nothing is left, the text still
  // ends in a colon and a blank. Exit codes up to 65535 are shown in decimal, from 65536 on in
  // hex.
  const std::vector<Case> cases = {
      {{1, "\r\n  New-Item : Access to the path is denied.\r\n\t \r\n", {}},
       "shortcuts: exit status 1: New-Item : Access to the path is denied.", 1},
      {{1, "", {}}, "shortcuts: exit status 1: ", 1},
      {{2, " \n\t", {}}, "shortcuts: exit status 2: ", 2},
      {{65535, "x", {}}, "shortcuts: exit status 65535: x", 65535},
      {{65536, "x", {}}, "shortcuts: exit status 0x10000: x", 65536},
      {{0xC0000135u, "", {}}, "shortcuts: exit status 0xc0000135: ", 0xC0000135u},
      {{0, "", std::string("The system cannot find the file specified.")},
       "shortcuts: exec: \"powershell.exe\": The system cannot find the file specified.: ", {}},
      // Stopped at the limit: whatever it printed before hanging still helps the user.
      {{0, "Creating shortcut on Desktop...\r\n", {}, true},
       "shortcuts: powershell.exe timed out after 2 minutes and was stopped: Creating shortcut on Desktop...", {}},
  };
  for (const Case& c : cases) {
    FakeDesktop d = desktopWithDir();
    d.programs["powershell.exe"] = c.program;
    const Err e = makeShortcuts(d, kDir);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->text(), c.text);
    ASSERT_NE(e->cause(), nullptr);
    EXPECT_EQ(e->cause()->exitCode(), c.exitCode);
    // 13 is the 11 characters of "shortcuts: " plus the 2 of the closing ": ". For "exit status
    // 1", itself 13 long, the first 26 characters are compared.
    EXPECT_EQ("shortcuts: " + e->cause()->text() + ": ", c.text.substr(0, 13 + e->cause()->text().size()));
  }
}

TEST(MakeShortcuts, MissingPowerShellEndsInColonBlank) {
  FakeDesktop d = desktopWithDir();
  d.programs.clear();
  const Err e = makeShortcuts(d, kDir);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "shortcuts: exec: \"powershell.exe\": executable file not found in %PATH%: ");
}

TEST(QPS, QuotesForPowerShell) {
  // $, backtick and double quote have no meaning inside single quotes and stay as they are. Two
  // quotes become four, and the outer pair makes six. U+2018 to U+201B are doubled, their
  // neighbours U+2017 and U+201C are not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"plain", "'plain'"},
      {"O'Neil", "'O''Neil'"},
      {"''", "''''''"},
      {"C:\\a b\\$x;`\"", "'C:\\a b\\$x;`\"'"},
      // Typographic quotes end a PowerShell string just like ' does.
      {"O\u2019Brien \u2018x\u2019 \u201a\u201b", "'O\u2019\u2019Brien \u2018\u2018x\u2019\u2019 \u201a\u201a\u201b\u201b'"},
      {"\u201c\u2020\u2017", "'\u201c\u2020\u2017'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qPS(in), out) << in;
}

}  // namespace
}  // namespace qv
