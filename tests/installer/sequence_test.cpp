// The whole run of the setup program against the in-memory desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/setup.h"
#include "core/winpath.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using testing::FakeTree;
using Op = FakeDesktop::Op;

const std::string kLocal = "C:\\Users\\O'Neil\\AppData\\Local";
const std::string kDir = kLocal + "\\QorvaVault";
// Whether this file exists decides between a first install and an update, so it must not be left
// behind by a run that failed.
const std::string kMarker = kDir + "\\installed-version.txt";
// The complete box text when there is nothing to add. The reload line and the shortcut note, in
// that order, are appended to it and bring their own blank line.
const std::string kSuccessHead =
    "Qorva Vault v0.2.0 installed successfully!\n\nLocation: " + kDir +
    "\n\nThe archive viewer and browser capture files are ready. A browser extension requires one-time user "
    "approval (see the getting-started page). No HWBOT capture has started.";
// Ends in a line break because the error text of makeShortcuts follows directly.
const std::string kShortcutNote =
    "\n\nWindows shortcuts could not be created automatically. Open the installed folder and run "
    "Open_Qorva_Vault.cmd.\n";

// Names are relative and use forward slashes; a name that ends in a slash is a folder. The same
// files appear below the install folder with backslashes, and in read errors with "assets/" in
// front.
FakeTree smallPayload() {
  return FakeTree({{"GET_STARTED.html", "<code id=\"extensionPath\">{{EXTENSION_PATH}}</code>\n"},
                   {"README_QORVA_VAULT.txt", "read me\n"},
                   {"site/", ""},
                   {"site/index.html", "<!doctype html>\n"}});
}

// One run of the setup program with its own desktop and payload. As built, everything succeeds; a
// test changes the fields first, then calls go() once and looks at what the desktop recorded.
struct Scenario {
  FakeDesktop desktop;
  FakeTree payload = smallPayload();
  Scenario() {
    desktop.env["LOCALAPPDATA"] = kLocal;
    // A default entry is a program that starts and succeeds. Erasing it makes the program count as
    // missing from the path.
    desktop.programs["powershell.exe"] = {};
    desktop.programs["explorer.exe"] = {};
  }
  // Stays -1 until go() has run, which is none of the exit statuses expected here (0, 1 and 3).
  int status = -1;
  void go() { status = qv::main(desktop, payload); }
  // The size check does not stop the test, but at(0) throws when no box was shown, so a silent run
  // still fails. The reference points into the desktop and lives as long as the scenario.
  const FakeDesktop::Box& onlyBox() {
    EXPECT_EQ(desktop.boxes.size(), 1u);
    return desktop.boxes.at(0);
  }
  // Counts attempts, not successes: a program that is missing or fails to start is recorded in
  // processes as well. The failure cases rely on this for PowerShellMissing and
  // ExplorerFailureIsIgnored.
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
  // 17 + 2 bytes for the version line and 43 + 2 for the second line make 64. The update test uses
  // the size alone to see that the marker was written anew.
  EXPECT_EQ(run.desktop.fileBytes(kMarker)->size(), 64u);
  EXPECT_TRUE(run.desktop.isFile(kDir + "\\Open_Qorva_Vault.cmd"));
  EXPECT_TRUE(run.desktop.isFile(kDir + "\\Setup_HWBOT_Capture.cmd"));
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\site\\index.html"), std::string("<!doctype html>\n"));

  // PowerShell runs first and is waited for, because its result goes into the box. Explorer is
  // only started and left to itself.
  ASSERT_EQ(run.desktop.processes.size(), 2u);
  EXPECT_EQ(run.desktop.processes[0].program, "powershell.exe");
  EXPECT_FALSE(run.desktop.processes[0].detached);
  EXPECT_EQ(run.desktop.processes[1].program, "explorer.exe");
  EXPECT_TRUE(run.desktop.processes[1].detached);
  // A first install opens the getting-started page, an update opens the viewer. Other tests read
  // this argument to tell which mode a run chose.
  EXPECT_EQ(run.desktop.processes[1].args, std::vector<std::string>{kDir + "\\GET_STARTED.html"});

  // The run lock comes first; an unfinished update is looked for and the mode decided before
  // anything is created; the marker is the last file in place, before the shortcuts.
  const auto& j = run.desktop.journal;
  EXPECT_EQ(j.front(), "lock");
  EXPECT_EQ(j.at(1), "exists " + kDir + "\\QorvaVault-update.journal");
  EXPECT_EQ(j.at(2), "exists " + kMarker);
  EXPECT_EQ(j.at(3), "mkdir " + kDir);
  // A new file is first written under its name plus ".~qvnew.tmp" and then moved over the final
  // name, so the replace entry marks the moment the file is in place.
  const auto marker = std::find(j.begin(), j.end(), "replace " + kMarker + ".~qvnew.tmp > " + kMarker);
  const auto shortcuts = std::find(j.begin(), j.end(), "run powershell.exe");
  ASSERT_NE(marker, j.end());
  EXPECT_LT(marker, shortcuts);
  // The range starts at the marker's own replace entry, so a count of 1 means that no other file
  // is put in place between the marker and the shortcuts.
  EXPECT_EQ(std::count_if(marker, shortcuts, [](const std::string& e) { return e.rfind("replace ", 0) == 0; }), 1);
  EXPECT_EQ(j.back(), "box Qorva Vault - Ready for launch");
  EXPECT_EQ(run.status, 0);
}

TEST(Sequence, UpdateOpensTheViewerRewritesFilesAndKeepsTheUsersOwn) {
  Scenario run;
  run.desktop.addDir("C:\\Users");
  run.desktop.addDir("C:\\Users\\O'Neil");
  run.desktop.addDir("C:\\Users\\O'Neil\\AppData");
  run.desktop.addDir(kLocal);
  run.desktop.addDir(kDir);
  run.desktop.addDir(kDir + "\\site");
  // The content is not a version the program would write, yet the run is an update: the marker
  // counts by being there, not by what it says.
  run.desktop.addFile(kMarker, "edited by hand");
  run.desktop.addFile(kDir + "\\site\\index.html", "stale");
  // This name is not in the payload. An update has to leave such files alone, in contrast to the
  // stale index.html above, which is replaced.
  run.desktop.addFile(kDir + "\\my notes.txt", "mine");
  run.go();

  EXPECT_EQ(run.onlyBox().caption, "Qorva Vault - Ready for launch");
  ASSERT_EQ(run.desktop.processes.back().program, "explorer.exe");
  EXPECT_EQ(run.desktop.processes.back().args, std::vector<std::string>{kDir + "\\site\\index.html"});
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\site\\index.html"), std::string("<!doctype html>\n"));
  EXPECT_EQ(run.desktop.fileBytes(kDir + "\\my notes.txt"), std::string("mine"));
  // 64 is the size of the program's own marker text, so the 14 bytes of "edited by hand" are gone.
  EXPECT_EQ(run.desktop.fileBytes(kMarker)->size(), 64u);
}

// A value that is not an absolute path would put the kit beside the current folder (usually
// Downloads) or on a drive's current folder, and still report success. A value that is set
// gets a box that shows it and says what is wrong with it.
TEST(Sequence, UnsetOrUnusableLocalAppDataShowsOnlyTheOneBox) {
  const std::string notSet = "LOCALAPPDATA is not set. Please run as a normal Windows user.";
  // Builds the expected text from the value as it was set and the reason. The advice at the end is
  // the same for all reasons.
  const auto unusable = [](const std::string& value, const std::string& why) {
    return "LOCALAPPDATA is set to \"" + value + "\", which is not a full path: " + why +
           ". It must begin with a drive, as in C:\\Users\\you\\AppData\\Local, or with a network share. "
           "Please run as a normal Windows user.";
  };
  const std::string relative = "it is relative to the current folder";
  // An empty value counts as unset. "%USERPROFILE%\..." is not expanded, so it is an ordinary
  // relative path. "C:" and "C:AppData" depend on the current folder of that drive, "\Users" lacks
  // the drive, and "\\server" lacks the share.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, notSet},
      {"", notSet},
      {"rel\\x", unusable("rel\\x", relative)},
      {"AppData\\Local", unusable("AppData\\Local", relative)},
      {".\\Local", unusable(".\\Local", relative)},
      {"%USERPROFILE%\\AppData\\Local", unusable("%USERPROFILE%\\AppData\\Local", relative)},
      {"C:", unusable("C:", "it is relative to the current folder of drive C:")},
      {"C:AppData\\Local", unusable("C:AppData\\Local", "it is relative to the current folder of drive C:")},
      {"\\Users\\u\\AppData\\Local", unusable("\\Users\\u\\AppData\\Local", "it names no drive")},
      {"\\\\server", unusable("\\\\server", "it names no shared folder on a server")},
  };
  for (const auto& [value, text] : cases) {
    Scenario run;
    if (value) {
      run.desktop.env["LOCALAPPDATA"] = *value;
    } else {
      // The scenario sets a usable value in its constructor, so the unset case has to take it out
      // again.
      run.desktop.env.erase("LOCALAPPDATA");
    }
    run.go();
    const auto& box = run.onlyBox();
    EXPECT_EQ(box.caption, "Qorva Vault Setup") << value.value_or("(unset)");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(box.isError);
    // The exact journal shows that the value is judged before the disk is touched: there is not
    // even a look for an unfinished update, which otherwise comes right after the lock.
    EXPECT_EQ(run.desktop.journal, (std::vector<std::string>{"lock", "box Qorva Vault Setup"}))
        << value.value_or("(unset)");
  }
}

TEST(Sequence, DriveAndShareRootedLocalAppDataInstall) {
  // Each pair is the value and the install folder it must lead to. Forward slashes come out as
  // backslashes, a bare share is a valid root, and a "%NAME%" inside a full path is kept letter
  // for letter.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:\\Profiles\\u\\Local", "D:\\Profiles\\u\\Local\\QorvaVault"},
      {"C:/Users/u/AppData/Local", "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {"\\\\server\\home$\\u\\Local", "\\\\server\\home$\\u\\Local\\QorvaVault"},
      {"\\\\server\\share", "\\\\server\\share\\QorvaVault"},
      // '%' is a legal character of a user name and of any folder name.
      {"C:\\Users\\50%off\\AppData\\Local", "C:\\Users\\50%off\\AppData\\Local\\QorvaVault"},
      {"C:\\Users\\%USERNAME%\\AppData\\Local", "C:\\Users\\%USERNAME%\\AppData\\Local\\QorvaVault"},
      {"\\\\nas\\homes%\\u\\Local", "\\\\nas\\homes%\\u\\Local\\QorvaVault"},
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
  // The box text contains the location, so this comparison fails if the path has a doubled
  // backslash, even where the file system would accept one.
  EXPECT_EQ(run.onlyBox().text, kSuccessHead);
  EXPECT_TRUE(run.desktop.isFile(kMarker));
}

// Each failing step: which box, and what is left behind.
struct FailureCase {
  // Becomes part of the test's name through the generator at the end of the suite, so it must be
  // unique and consist of letters, digits and underscores.
  const char* name;
  // Runs on the fresh scenario before go(), to inject a failure or change the starting state.
  std::function<void(Scenario&)> arrange;
  std::string caption;
  std::string text;
  bool isError;
  bool markerWritten;
  // True also when PowerShell was tried but missing or stopped; false means the run ended before
  // it reached the shortcuts.
  bool shortcutsRun;
  bool explorerStarted;
};

class SequenceFailure : public ::testing::TestWithParam<FailureCase> {};

// Checks the box, the marker, the programs tried and the exit status together, so a case cannot
// pass by showing the right message over the wrong state.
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
  // Scripts and managed installs learn of a failure from the exit status alone.
  EXPECT_EQ(run.status, c.isError ? 1 : 0);
}

// The caption tells how far the run came: "Qorva Vault Setup" before the install folder exists,
// "Install failed" while files are written, "Ready for launch" once the marker is in place.
// Problems with shortcuts or Explorer come after that point, so they are no errors and the status
// stays 0. The sentence that no installed file was changed follows write and replace failures, not
// a failed folder or payload read.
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
                      // The failure hits the temporary file, but the message must name the final
                      // one, which is the name the user knows.
                      r.desktop.fail(Op::CreateFile, kDir + "\\README_QORVA_VAULT.txt.~qvnew.tmp", "The disk is full.");
                    },
                    "Qorva Vault - Install failed",
                    "write " + kDir + "\\README_QORVA_VAULT.txt: The disk is full.\n\nNo installed file was changed.",
                    true, false, false, false},
        FailureCase{"PayloadFileInUse",
                    [](Scenario& r) {
                      // The kind of the error picks the wording: InUse gives the advice to close
                      // the browsers and leaves out the system's own message, which Denied quotes.
                      r.desktop.fail(Op::ReplaceFile, kDir + "\\site\\index.html", "The process cannot access the file.",
                                     0, -1, ErrorKind::InUse);
                    },
                    "Qorva Vault - Install failed",
                    kDir + "\\site\\index.html is in use by another program. Close Chrome and Edge (they may have the "
                           "capture extension loaded) and run the setup again.\n\nNo installed file was changed.",
                    true, false, false, false},
        FailureCase{"PayloadFolderFails",
                    [](Scenario& r) { r.desktop.fail(Op::MakeDirs, kDir + "\\site", "Access is denied."); },
                    "Qorva Vault - Install failed", "mkdir " + kDir + "\\site: Access is denied.", true, false,
                    false, false},
        FailureCase{"PayloadReadFails",
                    [](Scenario& r) { r.payload.readFails.insert("assets/site/index.html"); },
                    "Qorva Vault - Install failed", "read assets/site/index.html: input/output error", true, false,
                    false, false},
        FailureCase{"LauncherCannotBeReplaced",
                    [](Scenario& r) {
                      // A denied replace may also come from an open file, so the text quotes the
                      // system's message and still advises closing programs.
                      r.desktop.fail(Op::ReplaceFile, kDir + "\\Setup_HWBOT_Capture.cmd", "Access is denied.", 0, -1,
                                     ErrorKind::Denied);
                    },
                    "Qorva Vault - Install failed",
                    kDir + "\\Setup_HWBOT_Capture.cmd could not be replaced: Access is denied. Close Chrome, Edge and "
                           "any other program that may have it open, and run the setup again.\n\nNo installed file "
                           "was changed.",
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
        FailureCase{"MarkerInUsePutsTheFilesBackBeforeAnyShortcut",
                    [](Scenario& r) {
                      // PowerShell is set to fail too, but "boom" must not show up: the marker
                      // comes before the shortcuts, so the run stops without trying them.
                      r.desktop.programs["powershell.exe"] = {1, "boom", std::nullopt};
                      // The marker is the last file replaced, so this is the latest point at which
                      // files can still fail and all earlier ones have to be put back.
                      r.desktop.fail(Op::ReplaceFile, kMarker, "The process cannot access the file.", 0, -1,
                                     ErrorKind::InUse);
                    },
                    "Qorva Vault - Install failed",
                    kMarker + " is in use by another program. Close Chrome and Edge (they may have the capture "
                              "extension loaded) and run the setup again.\n\nNo installed file was changed.",
                    true, false, false, false},
        FailureCase{"ExplorerFailureIsIgnored",
                    [](Scenario& r) { r.desktop.fail(Op::StartDetached, "explorer.exe", "Access is denied."); },
                    "Qorva Vault - Ready for launch", kSuccessHead, false, true, true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A second start while a run is going: it never waits and never installs.
TEST(Sequence, ASecondStartRaisesTheFirstRunOrSaysItIsRunning) {
  struct Case {
    const char* name;
    RunLock lock;
    // What the fake answers when the second start asks for the first run's box to be brought to
    // the front.
    bool raised;
    std::vector<std::string> journal;
    bool box;
  };
  // Only when raising fails does the second start show a box of its own. Both journals lack any
  // look at the disk, so the second start leaves the first run's files alone.
  const std::vector<Case> cases = {
      {"the first run's box comes to the front", RunLock::HeldByAnother, true, {"lock", "raise"}, false},
      {"the first run shows nothing yet", RunLock::HeldByAnother, false, {"lock", "raise", "box Qorva Vault Setup"},
       true},
  };
  for (const Case& c : cases) {
    Scenario run;
    run.desktop.runLock = c.lock;
    run.desktop.otherRunRaised = c.raised;
    run.go();
    EXPECT_EQ(run.desktop.journal, c.journal) << c.name;
    // 3 differs from 0 for success and 1 for failure, so a script can tell that another run is
    // still going.
    EXPECT_EQ(run.status, 3) << c.name;
    EXPECT_TRUE(run.desktop.processes.empty()) << c.name;
    // This has to be an ASSERT, because boxes[0] is read right after it.
    ASSERT_EQ(run.desktop.boxes.size(), c.box ? 1u : 0u) << c.name;
    if (c.box) {
      EXPECT_EQ(run.desktop.boxes[0].text, "Qorva Vault setup is already running.");
      EXPECT_FALSE(run.desktop.boxes[0].isError);
    }
  }
}

TEST(Sequence, WithoutAnyRunLockTheRunGoesOnAlone) {
  Scenario run;
  // Unavailable means that no lock could be had at all, unlike HeldByAnother. It must not block
  // the install, so the result is that of a normal run.
  run.desktop.runLock = RunLock::Unavailable;
  run.go();
  EXPECT_EQ(run.onlyBox().text, kSuccessHead);
  EXPECT_TRUE(run.desktop.isFile(kMarker));
}

// The browser runs an unpacked extension's old files until it is reloaded: the box says so
// after an update that changed any file of the extension, and only then.
TEST(Sequence, AnUpdateThatChangedTheExtensionAsksForAReload) {
  const std::string reload =
      "\n\nIf the capture extension is loaded in your browser, click Reload on its card in the extensions page to "
      "use the new version.";
  // Unlike smallPayload this one has an extension folder, since the reload line depends on files
  // below it.
  const FakeTree payload({{"README_QORVA_VAULT.txt", "read me\n"},
                          {"extension/", ""},
                          {"extension/capture.js", "new capture\n"},
                          {"extension/manifest.json", "{}\n"},
                          {"site/", ""},
                          {"site/index.html", "<!doctype html>\n"}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // files present before the run
    bool reloadLine;
  };
  // The marker makes the run an update, and the other files have the payload's exact bytes. The
  // launchers are left out, so they are new to the run; that must not bring up the reload line.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"installed-version.txt", "x"},
      {"README_QORVA_VAULT.txt", "read me\n"},
      {"extension\\capture.js", "new capture\n"},
      {"extension\\manifest.json", "{}\n"},
      {"site\\index.html", "<!doctype html>\n"}};
  // Returns the list above with one file changed: the old entry is dropped and, if bytes are
  // given, added again with them. Without bytes the file is missing before the run, so the update
  // adds it.
  const auto with = [&](const std::string& name, const std::optional<std::string>& bytes) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : same) {
      if (f.first != name) files.push_back(f);
    }
    if (bytes) files.push_back({name, *bytes});
    return files;
  };
  // Two things must come together for the line: the marker was there before, and a file under
  // extension differs or is new. The second case has an old capture.js but no marker, so it counts
  // as a first install.
  const std::vector<Case> cases = {
      {"first install", {}, false},
      {"first install over an old extension left by a failed run",
       {{"extension\\capture.js", "old capture\n"}}, false},
      {"update with the same extension files", same, false},
      {"update that changed the read-me and the viewer only",
       with("site\\index.html", "old viewer"), false},
      {"update that changed the manifest", with("extension\\manifest.json", "{\"version\":\"0.1.0\"}\n"), true},
      {"update that adds an extension file", with("extension\\capture.js", std::nullopt), true},
  };
  for (const Case& c : cases) {
    Scenario run;
    run.payload = payload;
    run.desktop.addDir(kDir + "\\extension");
    run.desktop.addDir(kDir + "\\site");
    for (const auto& [name, bytes] : c.before) run.desktop.addFile(kDir + "\\" + name, bytes);
    run.go();
    EXPECT_EQ(run.onlyBox().text, kSuccessHead + (c.reloadLine ? reload : "")) << c.name;
  }
  // The line comes before the shortcut note.
  Scenario run;
  run.payload = payload;
  // A failing PowerShell brings in the shortcut note, so the box has both additions and their
  // order can be checked.
  run.desktop.programs["powershell.exe"] = {1, "boom", std::nullopt};
  run.desktop.addDir(kDir + "\\extension");
  for (const auto& [name, bytes] : with("extension\\capture.js", "old")) run.desktop.addFile(kDir + "\\" + name, bytes);
  run.go();
  EXPECT_EQ(run.onlyBox().text, kSuccessHead + reload + kShortcutNote + "shortcuts: exit status 1: boom");
}

// A run that was killed leaves its temporary files; the next one removes them from the install
// directory and the payload's folders, and nothing else.
TEST(Sequence, LeftoversOfAKilledRunAreRemoved) {
  Scenario run;
  run.desktop.addDir(kDir + "\\site");
  run.desktop.addDir(kDir + "\\mine");
  // The names cover a new file, an old one, a numbered one and one set aside, the last with its
  // ending in capitals. app.js is not in the payload: the form of the name and the folder decide,
  // not a matching payload file.
  const std::vector<std::string> leftovers = {
      kDir + "\\site\\index.html.~qvnew.tmp", kDir + "\\site\\app.js.~qvold.tmp",
      kDir + "\\installed-version.txt.~qv4242-0.tmp", kDir + "\\README_QORVA_VAULT.txt.~qvaside17-3.TMP"};
  // Each misses one condition: notes.tmp has no ".~qv", my.~qv.txt does not end in ".tmp", and the
  // folder "mine" does not belong to the payload, so even a fitting name there stays.
  const std::vector<std::string> kept = {kDir + "\\notes.tmp", kDir + "\\site\\my.~qv.txt",
                                         kDir + "\\mine\\x.~qvnew.tmp"};
  for (const std::string& f : leftovers) run.desktop.addFile(f, "partial");
  for (const std::string& f : kept) run.desktop.addFile(f, "the user's");
  run.go();
  EXPECT_EQ(run.onlyBox().caption, "Qorva Vault - Ready for launch");
  for (const std::string& f : leftovers) EXPECT_FALSE(run.desktop.isFile(f)) << f;
  for (const std::string& f : kept) EXPECT_EQ(run.desktop.fileBytes(f), std::string("the user's")) << f;
  // Goes through all files left on the desktop, so it also catches temporary files that this run
  // made itself and did not clear away.
  for (const std::string& f : run.desktop.filePaths()) {
    if (isTemporaryName(winpath::base(f))) {
      EXPECT_EQ(f, kDir + "\\mine\\x.~qvnew.tmp");
    }
  }
}

TEST(Sequence, AFailedFirstRunLeavesTheNextOneAFirstInstall) {
  Scenario run;
  // The launcher fails after the read-me was replaced, so the run has something to take back.
  run.desktop.fail(Op::ReplaceFile, kDir + "\\Open_Qorva_Vault.cmd", "Access is denied.", 0, -1, ErrorKind::Denied);
  run.go();
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.desktop.isFile(kMarker));
  // Files replaced before the failure went again.
  EXPECT_FALSE(run.desktop.isFile(kDir + "\\README_QORVA_VAULT.txt"));

  // Takes over the files, the environment and the programs, but not the injected failure or the
  // record of the first run. processes.back() below therefore belongs to the second run alone.
  FakeDesktop fresh;
  fresh.env = run.desktop.env;
  fresh.files = run.desktop.files;
  fresh.programs = run.desktop.programs;
  qv::main(fresh, run.payload);
  // The getting-started page instead of the viewer shows that the failed run left nothing that
  // passes for an installed version.
  ASSERT_EQ(fresh.processes.back().program, "explorer.exe");
  EXPECT_EQ(fresh.processes.back().args, std::vector<std::string>{kDir + "\\GET_STARTED.html"});
}

}  // namespace
}  // namespace qv
