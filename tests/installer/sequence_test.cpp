// The whole run of the setup program against the in-memory desktop.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/setup.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using testing::FakeTree;
using Op = FakeDesktop::Op;

const std::string kLocal = "C:\\Users\\O'Neil\\AppData\\Local";
const std::string kDir = kLocal + "\\QorvaVault";
const std::string kMarker = kDir + "\\installed-version.txt";
const std::string kSuccessHead =
    "Qorva Vault v0.2.0 installed successfully!\n\nLocation: " + kDir +
    "\n\nThe archive viewer and browser capture files are ready. A browser extension requires one-time user "
    "approval (see the getting-started page). No HWBOT capture has started.";
const std::string kShortcutNote =
    "\n\nWindows shortcuts could not be created automatically. Open the installed folder and run "
    "Open_Qorva_Vault.cmd.\n";

FakeTree smallPayload() {
  return FakeTree({{"GET_STARTED.html", "<code id=\"extensionPath\">{{EXTENSION_PATH}}</code>\n"},
                   {"README_QORVA_VAULT.txt", "read me\n"},
                   {"site/", ""},
                   {"site/index.html", "<!doctype html>\n"}});
}

struct Scenario {
  FakeDesktop desktop;
  FakeTree payload = smallPayload();
  Scenario() {
    desktop.env["LOCALAPPDATA"] = kLocal;
    desktop.programs["powershell.exe"] = {};
    desktop.programs["explorer.exe"] = {};
  }
  void go() { qv::main(desktop, payload); }
  const FakeDesktop::Box& onlyBox() {
    EXPECT_EQ(desktop.boxes.size(), 1u);
    return desktop.boxes.at(0);
  }
  int started(const std::string& program) const {
    int n = 0;
    for (const auto& p : desktop.processes) n += p.program == program;
    return n;
  }
};

TEST(Sequence, FirstInstallWritesEverythingAndOpensTheGettingStartedPage) {
  Scenario run;
  run.go();

  const auto& box = run.onlyBox();
  EXPECT_EQ(box.caption, "Qorva Vault - Ready for launch");
  EXPECT_EQ(box.text, kSuccessHead);
  EXPECT_FALSE(box.isError);

  EXPECT_EQ(run.desktop.fileBytes(kMarker),
            std::string("Qorva Vault 0.2.0\r\nInstalled per-user. No background services.\r\n"));
  EXPECT_EQ(run.desktop.fileBytes(kMarker)->size(), 64u);
  EXPECT_TRUE(run.desktop.isFile(kDir + "\\Open_Qorva_Vault.cmd"));
  EXPECT_TRUE(run.desktop.isFile(kDir + "\\Setup_HWBOT_Capture.cmd"));
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\site\\index.html"), std::string("<!doctype html>\n"));

  ASSERT_EQ(run.desktop.processes.size(), 2u);
  EXPECT_EQ(run.desktop.processes[0].program, "powershell.exe");
  EXPECT_FALSE(run.desktop.processes[0].detached);
  EXPECT_EQ(run.desktop.processes[1].program, "explorer.exe");
  EXPECT_TRUE(run.desktop.processes[1].detached);
  EXPECT_EQ(run.desktop.processes[1].args, std::vector<std::string>{kDir + "\\GET_STARTED.html"});

  // The mode is decided before anything is created; the marker comes after the shortcuts.
  const auto& j = run.desktop.journal;
  EXPECT_EQ(j.front(), "exists " + kMarker);
  EXPECT_EQ(j.at(1), "mkdir " + kDir);
  EXPECT_EQ(j.at(j.size() - 3), "write " + kMarker);
  EXPECT_EQ(j.at(j.size() - 4), "run powershell.exe");
  EXPECT_EQ(j.back(), "box Qorva Vault - Ready for launch");
}

TEST(Sequence, UpdateOpensTheViewerRewritesFilesAndKeepsTheUsersOwn) {
  Scenario run;
  run.desktop.addDir("C:\\Users");
  run.desktop.addDir("C:\\Users\\O'Neil");
  run.desktop.addDir("C:\\Users\\O'Neil\\AppData");
  run.desktop.addDir(kLocal);
  run.desktop.addDir(kDir);
  run.desktop.addDir(kDir + "\\site");
  run.desktop.addFile(kMarker, "edited by hand");
  run.desktop.addFile(kDir + "\\site\\index.html", "stale");
  run.desktop.addFile(kDir + "\\my notes.txt", "mine");
  run.go();

  EXPECT_EQ(run.onlyBox().caption, "Qorva Vault - Ready for launch");
  ASSERT_EQ(run.desktop.processes.back().program, "explorer.exe");
  EXPECT_EQ(run.desktop.processes.back().args, std::vector<std::string>{kDir + "\\site\\index.html"});
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\site\\index.html"), std::string("<!doctype html>\n"));
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\my notes.txt"), std::string("mine"));
  EXPECT_EQ(run.desktop.fileBytes(kMarker)->size(), 64u);
}

// A value that is not an absolute path would put the kit beside the current folder (usually
// Downloads) or on a drive's current folder, and still report success.
TEST(Sequence, UnsetOrUnusableLocalAppDataShowsOnlyTheOneBox) {
  const std::vector<std::optional<std::string>> values = {
      std::nullopt,
      "",
      "rel\\x",
      "AppData\\Local",
      ".\\Local",
      "C:",
      "C:AppData\\Local",
      "\\Users\\u\\AppData\\Local",
      "%USERPROFILE%\\AppData\\Local",
      "C:\\Users\\%USERNAME%\\AppData\\Local",
      "\\\\server",
  };
  for (const auto& value : values) {
    Scenario run;
    if (value) {
      run.desktop.env["LOCALAPPDATA"] = *value;
    } else {
      run.desktop.env.erase("LOCALAPPDATA");
    }
    run.go();
    const auto& box = run.onlyBox();
    EXPECT_EQ(box.caption, "Qorva Vault Setup") << value.value_or("(unset)");
    EXPECT_EQ(box.text, "LOCALAPPDATA is not set. Please run as a normal Windows user.");
    EXPECT_TRUE(box.isError);
    EXPECT_EQ(run.desktop.journal, std::vector<std::string>{"box Qorva Vault Setup"}) << value.value_or("(unset)");
  }
}

TEST(Sequence, DriveAndShareRootedLocalAppDataInstall) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:\\Profiles\\u\\Local", "D:\\Profiles\\u\\Local\\QorvaVault"},
      {"C:/Users/u/AppData/Local", "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {"\\\\server\\home$\\u\\Local", "\\\\server\\home$\\u\\Local\\QorvaVault"},
      {"\\\\server\\share", "\\\\server\\share\\QorvaVault"},
  };
  for (const auto& [value, dir] : cases) {
    Scenario run;
    run.desktop.env["LOCALAPPDATA"] = value;
    run.go();
    EXPECT_EQ(run.onlyBox().caption, "Qorva Vault - Ready for launch") << value;
    EXPECT_TRUE(run.desktop.isFile(dir + "\\installed-version.txt")) << value;
  }
}

TEST(Sequence, TrailingBackslashOnLocalAppDataGivesNoDoubledSeparator) {
  Scenario run;
  run.desktop.env["LOCALAPPDATA"] = kLocal + "\\";
  run.go();
  EXPECT_EQ(run.onlyBox().text, kSuccessHead);
  EXPECT_TRUE(run.desktop.isFile(kMarker));
}

// Each failing step: which box, and what is left behind.
struct FailureCase {
  const char* name;
  std::function<void(Scenario&)> arrange;
  std::string caption;
  std::string text;
  bool isError;
  bool markerWritten;
  bool shortcutsRun;
  bool explorerStarted;
};

class SequenceFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SequenceFailure, ShowsOneBoxAndLeavesTheRightState) {
  const FailureCase& c = GetParam();
  Scenario run;
  c.arrange(run);
  run.go();

  const auto& box = run.onlyBox();
  EXPECT_EQ(box.caption, c.caption);
  EXPECT_EQ(box.text, c.text);
  EXPECT_EQ(box.isError, c.isError);
  EXPECT_EQ(run.desktop.isFile(kMarker), c.markerWritten);
  EXPECT_EQ(run.started("powershell.exe"), c.shortcutsRun ? 1 : 0);
  EXPECT_EQ(run.started("explorer.exe"), c.explorerStarted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SequenceFailure,
    ::testing::Values(
        FailureCase{"InstallDirectoryNotCreated",
                    [](Scenario& r) { r.desktop.fail(Op::MakeDirs, kDir, "Access is denied."); },
                    "Qorva Vault Setup", "mkdir " + kDir + ": Access is denied.", true, false, false, false},
        FailureCase{"ParentOfInstallDirectoryIsAFile",
                    [](Scenario& r) { r.desktop.addFile(kLocal, "not a folder"); },
                    "Qorva Vault Setup", "mkdir " + kLocal + ": not a directory", true, false, false, false},
        FailureCase{"PayloadWriteFails",
                    [](Scenario& r) {
                      r.desktop.fail(Op::WriteFile, kDir + "\\README_QORVA_VAULT.txt", "The disk is full.");
                    },
                    "Qorva Vault - Install failed", "open " + kDir + "\\README_QORVA_VAULT.txt: The disk is full.",
                    true, false, false, false},
        FailureCase{"PayloadFolderFails",
                    [](Scenario& r) { r.desktop.fail(Op::MakeDirs, kDir + "\\site", "Access is denied."); },
                    "Qorva Vault - Install failed", "mkdir " + kDir + "\\site: Access is denied.", true, false,
                    false, false},
        FailureCase{"PayloadReadFails",
                    [](Scenario& r) { r.payload.readFails.insert("assets/site/index.html"); },
                    "Qorva Vault - Install failed", "read assets/site/index.html: input/output error", true, false,
                    false, false},
        FailureCase{"LauncherWriteFails",
                    [](Scenario& r) {
                      r.desktop.fail(Op::WriteFile, kDir + "\\Setup_HWBOT_Capture.cmd", "Access is denied.");
                    },
                    "Qorva Vault - Install failed", "open " + kDir + "\\Setup_HWBOT_Capture.cmd: Access is denied.",
                    true, false, false, false},
        FailureCase{"ShortcutsExitNonZero",
                    [](Scenario& r) { r.desktop.programs["powershell.exe"] = {1, "\r\n  Exception calling \"Save\"\r\n", std::nullopt}; },
                    "Qorva Vault - Ready for launch",
                    kSuccessHead + kShortcutNote + "shortcuts: exit status 1: Exception calling \"Save\"", false, true,
                    true, true},
        FailureCase{"ShortcutsTimedOut",
                    [](Scenario& r) { r.desktop.programs["powershell.exe"].hangs = true; },
                    "Qorva Vault - Ready for launch",
                    kSuccessHead + kShortcutNote +
                        "shortcuts: powershell.exe timed out after 2 minutes and was stopped: ",
                    false, true, true, true},
        FailureCase{"PowerShellMissing",
                    [](Scenario& r) { r.desktop.programs.erase("powershell.exe"); },
                    "Qorva Vault - Ready for launch",
                    kSuccessHead + kShortcutNote +
                        "shortcuts: exec: \"powershell.exe\": executable file not found in %PATH%: ",
                    false, true, true, true},
        FailureCase{"MarkerWriteHidesTheShortcutError",
                    [](Scenario& r) {
                      r.desktop.programs["powershell.exe"] = {1, "boom", std::nullopt};
                      r.desktop.fail(Op::WriteFile, kMarker, "Access is denied.");
                    },
                    "Qorva Vault - Install failed", "open " + kMarker + ": Access is denied.", true, false, true,
                    false},
        FailureCase{"ExplorerFailureIsIgnored",
                    [](Scenario& r) { r.desktop.fail(Op::StartDetached, "explorer.exe", "Access is denied."); },
                    "Qorva Vault - Ready for launch", kSuccessHead, false, true, true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Sequence, AFailedFirstRunLeavesTheNextOneAFirstInstall) {
  Scenario run;
  run.desktop.fail(Op::WriteFile, kDir + "\\Open_Qorva_Vault.cmd", "Access is denied.");
  run.go();
  EXPECT_FALSE(run.desktop.isFile(kMarker));
  // Files written before the failure stay.
  EXPECT_TRUE(run.desktop.isFile(kDir + "\\README_QORVA_VAULT.txt"));

  FakeDesktop fresh;
  fresh.env = run.desktop.env;
  fresh.files = run.desktop.files;
  fresh.programs = run.desktop.programs;
  qv::main(fresh, run.payload);
  ASSERT_EQ(fresh.processes.back().program, "explorer.exe");
  EXPECT_EQ(fresh.processes.back().args, std::vector<std::string>{kDir + "\\GET_STARTED.html"});
}

}  // namespace
}  // namespace qv
