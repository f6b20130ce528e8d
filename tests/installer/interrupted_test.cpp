// Updates cut off at any point (the fake stops changing files after a given number of changes,
// as a killed process would) and what the next run makes of them; downgrades; exit statuses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/setup.h"
#include "core/update_journal.h"
#include "core/version.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using testing::FakeTree;
using Op = FakeDesktop::Op;
using Files = std::map<std::string, std::string>;

const std::string kLocal = "C:\\Users\\u\\AppData\\Local";
const std::string kDir = kLocal + "\\QorvaVault";
const std::string kJournal = kDir + "\\QorvaVault-update.journal";
const std::string kOldMarker = "Qorva Vault 0.1.9\r\nInstalled per-user. No background services.\r\n";
const std::string kCutOff = "An earlier run of the setup was cut off while it replaced the installed files. ";
const std::string kReload =
    "If the capture extension is loaded in your browser, click Reload on its card in the extensions page to use the "
    "new version.";

FakeTree payload() {
  return FakeTree({{"GET_STARTED.html", "start {{EXTENSION_PATH}}\n"},
                   {"README_QORVA_VAULT.txt", "read me 0.2.0\n"},
                   {"extension/", ""},
                   {"extension/capture.js", "capture 0.2.0\n"},
                   {"extension/manifest.json", "{\"version\":\"0.2.0\"}\n"},
                   {"site/", ""},
                   {"site/index.html", "viewer 0.2.0\n"},
                   {"site/zip.js", "zip 0.2.0\n"}});
}

FakeDesktop desktopWith(const Files& files) {
  FakeDesktop d;
  d.env["LOCALAPPDATA"] = kLocal;
  d.programs["powershell.exe"] = {};
  d.programs["explorer.exe"] = {};
  for (const std::string& dir : {kDir, kDir + "\\extension", kDir + "\\site"}) d.makeDirs(dir, 0755);
  for (const auto& [rel, bytes] : files) d.addFile(kDir + "\\" + rel, bytes);
  d.journal.clear();
  return d;
}

// Version 0.1.9 as installed: every file of the kit with other bytes, the new one missing.
Files oldKit() {
  return {{"GET_STARTED.html", "old start\n"},
          {"README_QORVA_VAULT.txt", "read me 0.1.9\n"},
          {"extension\\capture.js", "capture 0.1.9\n"},
          {"extension\\manifest.json", "{\"version\":\"0.1.9\"}\n"},
          {"site\\index.html", "viewer 0.1.9\n"},
          {"Open_Qorva_Vault.cmd", "old open\r\n"},
          {"Setup_HWBOT_Capture.cmd", "old setup\r\n"},
          {"installed-version.txt", kOldMarker}};
}

// The files of the install directory, by relative path.
Files filesOf(const FakeDesktop& d) {
  Files out;
  for (const std::string& path : d.filePaths()) {
    if (path.rfind(kDir + "\\", 0) == 0) out[path.substr(kDir.size() + 1)] = *d.fileBytes(path);
  }
  return out;
}

// What a finished update leaves: the same run with nothing in its way.
Files newKit() {
  FakeDesktop d = desktopWith(oldKit());
  EXPECT_EQ(qv::main(d, payload()), 0);
  return filesOf(d);
}

// "old" or "new" for a folder holding exactly one version, marker included, and nothing else.
std::string versionOf(const FakeDesktop& d) {
  const Files now = filesOf(d);
  if (now == oldKit()) return "old";
  if (now == newKit()) return "new";
  std::string mixed = "mixed:";
  for (const auto& [rel, bytes] : now) mixed += " " + rel;
  return mixed;
}

// The next run, on what the killed one left.
FakeDesktop nextRun(const FakeDesktop& killed) {
  FakeDesktop d = desktopWith({});
  d.files = killed.files;
  return d;
}

// A run killed after `changes` changes; false once the run got to its end without being killed.
bool killedRun(const Files& start, int changes, FakeDesktop& out, const std::function<void(FakeDesktop&)>& arrange = {}) {
  out = desktopWith(start);
  if (arrange) arrange(out);
  out.killAfterChanges = changes;
  qv::main(out, payload());
  return out.killed();
}

// Killed anywhere in an update, the next run leaves one whole version, with no temporary file
// or journal: the new one when nothing is in its way, else the one its box tells of.
TEST(Interrupted, AnUpdateKilledAtAnyPointIsMadeWholeByTheNextRun) {
  int points = 0;
  FakeDesktop killed;
  for (int k = 0; killedRun(oldKit(), k, killed); ++k, ++points) {
    const bool journaled = killed.isFile(kJournal);
    {
      FakeDesktop d = nextRun(killed);
      EXPECT_EQ(qv::main(d, payload()), 0) << k;
      EXPECT_EQ(versionOf(d), "new") << k;
      ASSERT_EQ(d.boxes.size(), 1u);
      EXPECT_EQ(d.boxes[0].text.find(kCutOff) != std::string::npos, journaled) << k << d.boxes[0].text;
    }
    // A file that stays held (the last one replaced, or one in the middle).
    for (const std::string held : {"installed-version.txt", "extension\\capture.js"}) {
      FakeDesktop d = nextRun(killed);
      d.fail(Op::ReplaceFile, kDir + "\\" + held, "in use", 0, -1, ErrorKind::InUse);
      EXPECT_EQ(qv::main(d, payload()), 1) << k << held;
      const std::string version = versionOf(d);
      ASSERT_TRUE(version == "old" || version == "new") << k << " " << held << " " << version;
      ASSERT_EQ(d.boxes.size(), 1u);
      const std::string& text = d.boxes[0].text;
      EXPECT_EQ(text.rfind(kDir + "\\" + held + " is in use by another program.", 0), 0u) << text;
      if (journaled) {
        const std::string said = version == "new" ? "This run first completed that update to version 0.2.0."
                                                  : "This run first put them back as they were before it.";
        EXPECT_NE(text.find(kCutOff + said), std::string::npos) << k << " " << held << " " << text;
      } else {
        // Killed before its journal existed (old) or after it was gone (new): nothing to say.
        EXPECT_EQ(text.find(kCutOff), std::string::npos) << text;
      }
    }
  }
  EXPECT_GT(points, 30);
}

// Killed while it puts files back after a file it could not replace: the next run goes on
// putting back (it never finishes such an update), whatever holds the file still.
TEST(Interrupted, APuttingBackKilledAtAnyPointIsFinishedByTheNextRun) {
  const std::string held = kDir + "\\site\\zip.js";
  const auto holdZip = [&](FakeDesktop& d) { d.fail(Op::ReplaceFile, held, "in use", 0, -1, ErrorKind::InUse); };
  // The changes before the putting back begins: the run that is not killed tells.
  FakeDesktop whole = desktopWith(oldKit());
  holdZip(whole);
  qv::main(whole, payload());
  ASSERT_EQ(versionOf(whole), "old");
  int puttingBack = 0;
  FakeDesktop killed;
  for (int k = 0; killedRun(oldKit(), k, killed, holdZip); ++k) {
    UpdateJournal journal;
    const auto text = killed.fileBytes(kJournal);
    if (!text || !parseJournal(*text, journal) || !journal.puttingBack) continue;
    ++puttingBack;
    for (const bool stillHeld : {true, false}) {
      FakeDesktop d = nextRun(killed);
      if (stillHeld) holdZip(d);
      const int status = qv::main(d, payload());
      EXPECT_EQ(versionOf(d), stillHeld ? "old" : "new") << k;
      EXPECT_EQ(status, stillHeld ? 1 : 0);
      ASSERT_EQ(d.boxes.size(), 1u);
      EXPECT_NE(d.boxes[0].text.find(kCutOff + "This run first put them back as they were before it."), std::string::npos)
          << d.boxes[0].text;
      // Until its journal goes, the run only puts old copies back.
      for (const std::string& entry : d.journal) {
        if (entry == "remove " + kJournal) break;
        if (entry.rfind("replace ", 0) == 0) {
          EXPECT_NE(entry.find(".~qvold.tmp >"), std::string::npos) << k << entry;
        }
      }
    }
  }
  EXPECT_GT(puttingBack, 4);
}

// A scanner holding the fresh journal keeps the run from noting that it puts files back; the
// files themselves tell the next run which were put back, so it never finishes such an update
// around them, and a journal that cannot be removed keeps the copies it names.
TEST(Interrupted, AnUnnotedPuttingBackIsNeverFinishedAroundTheFilesPutBack) {
  const auto holdZipAndJournal = [&](FakeDesktop& d) {
    d.fail(Op::ReplaceFile, kDir + "\\site\\zip.js", "in use", 0, -1, ErrorKind::InUse);
    // The first journal goes into place; every later write or removal of it is refused.
    d.fail(Op::ReplaceFile, kJournal, "in use", 1, -1, ErrorKind::InUse);
    d.fail(Op::RemoveFile, kJournal, "in use", 0, -1, ErrorKind::InUse);
  };
  int cases = 0;
  FakeDesktop killed;
  for (int k = 0;; ++k) {
    const bool wasKilled = killedRun(oldKit(), k, killed, holdZipAndJournal);
    if (killed.isFile(kJournal)) {
      ++cases;
      FakeDesktop d = nextRun(killed);
      const Recovery r = recoverInterrupted(d, kDir);
      EXPECT_FALSE(r.error) << k;
      removeLeftovers(d, payload(), kDir);
      const std::string version = versionOf(d);
      EXPECT_TRUE((r.done == Recovery::Done::Finished && version == "new") ||
                  (r.done == Recovery::Done::PutBack && version == "old"))
          << k << " " << static_cast<int>(r.done) << " " << version;
    }
    if (!wasKilled) break;
  }
  EXPECT_GT(cases, 4);
}

// The run that makes a cut-off update whole may itself be cut off, anywhere: the run after it
// still ends with one whole version.
TEST(Interrupted, ARunThatIsKilledWhileItRecoversIsPickedUpByTheNextOne) {
  const std::string held = kDir + "\\extension\\capture.js";
  int pairs = 0;
  FakeDesktop first;
  for (int k1 = 0; killedRun(oldKit(), k1, first); ++k1) {
    if (!first.isFile(kJournal)) continue;
    // Held, the file forces the second run to put back; free, it lets it finish.
    for (const bool hold : {true, false}) {
      for (int k2 = 0;; ++k2) {
        FakeDesktop second = nextRun(first);
        if (hold) second.fail(Op::ReplaceFile, held, "in use", 0, -1, ErrorKind::InUse);
        second.killAfterChanges = k2;
        qv::main(second, payload());
        if (!second.killed()) break;
        ++pairs;
        FakeDesktop third = nextRun(second);
        EXPECT_EQ(qv::main(third, payload()), 0) << k1 << " " << k2 << " " << hold;
        EXPECT_EQ(versionOf(third), "new") << k1 << " " << k2 << " " << hold;
      }
    }
  }
  EXPECT_GT(pairs, 100);
}

// When the interrupted update can be neither finished nor put back, the run says so, changes
// nothing of its own and keeps the journal for a later run.
TEST(Interrupted, AnUpdateThatCanBeNeitherFinishedNorPutBackIsSaidAndKept) {
  FakeDesktop killed;
  int k = 0;
  while (killedRun(oldKit(), k, killed) &&
         !(killed.isFile(kJournal) && !killed.isFile(kDir + "\\extension\\manifest.json.~qvnew.tmp"))) {
    ++k;
  }
  ASSERT_TRUE(killed.killed());
  FakeDesktop d = nextRun(killed);
  // The viewer is not replaced yet, the manifest already is, and neither can be touched now.
  d.fail(Op::ReplaceFile, kDir + "\\site\\index.html", "in use", 0, -1, ErrorKind::InUse);
  d.fail(Op::ReplaceFile, kDir + "\\extension\\manifest.json", "in use", 0, -1, ErrorKind::InUse);
  EXPECT_EQ(qv::main(d, payload()), 1);
  ASSERT_EQ(d.boxes.size(), 1u);
  EXPECT_EQ(d.boxes[0].caption, "Qorva Vault - Install failed");
  EXPECT_EQ(d.boxes[0].text,
            kDir + "\\extension\\manifest.json is in use by another program.\n\nAn earlier run of the setup was cut off "
                   "while it replaced the installed files, and they could not yet be made all of one version again. "
                   "Close Chrome and Edge (they may have the capture extension loaded) and run the setup again.");
  EXPECT_TRUE(d.isFile(kJournal));
  EXPECT_EQ(d.processes.size(), 0u);

  FakeDesktop later = nextRun(d);
  EXPECT_EQ(qv::main(later, payload()), 0);
  EXPECT_EQ(versionOf(later), "new");
  EXPECT_NE(later.boxes.at(0).text.find(kCutOff + "This run first put them back"), std::string::npos);
}

// An unpacked extension runs the files it was loaded from until Reload: the line comes when the
// browser's copy may differ from the installed one, even when a later run finished the update.
TEST(Interrupted, TheReloadLineFollowsAnUpdateThatALaterRunFinished) {
  struct Case {
    const char* name;
    Files start;
    bool reload;
  };
  Files sameExtension = oldKit();
  sameExtension["extension\\capture.js"] = "capture 0.2.0\n";
  sameExtension["extension\\manifest.json"] = "{\"version\":\"0.2.0\"}\n";
  const std::vector<Case> cases = {
      {"the extension changed", oldKit(), true},
      {"only the viewer changed", sameExtension, false},
  };
  for (const Case& c : cases) {
    // Killed once the manifest is replaced: the extension is already new on disk.
    FakeDesktop killed;
    int k = 0;
    while (killedRun(c.start, k, killed) &&
           !(killed.isFile(kJournal) && !killed.isFile(kDir + "\\extension\\manifest.json.~qvnew.tmp"))) {
      ++k;
    }
    ASSERT_TRUE(killed.killed()) << c.name;
    ASSERT_TRUE(killed.isFile(kJournal)) << c.name;
    FakeDesktop d = nextRun(killed);
    EXPECT_EQ(qv::main(d, payload()), 0);
    const std::string& text = d.boxes.at(0).text;
    EXPECT_NE(text.find(kCutOff + "This run first completed that update to version 0.2.0."), std::string::npos) << text;
    EXPECT_EQ(text.find(kReload) != std::string::npos, c.reload) << c.name << ": " << text;
  }
}

// A first install cut off and finished by the next run is still a first install: the
// getting-started page opens.
TEST(Interrupted, AFirstInstallFinishedLaterOpensTheGettingStartedPage) {
  FakeDesktop killed;
  int k = 0;
  while (killedRun({}, k, killed) && !killed.isFile(kDir + "\\installed-version.txt")) ++k;
  ASSERT_TRUE(killed.killed());
  FakeDesktop d = nextRun(killed);
  EXPECT_EQ(qv::main(d, payload()), 0);
  EXPECT_EQ(d.processes.back().args, std::vector<std::string>{kDir + "\\GET_STARTED.html"});
  EXPECT_EQ(d.boxes.at(0).text.find(kReload), std::string::npos);
}

// Over a newer kit the user is asked first; No changes nothing and tells scripts so.
TEST(Downgrade, ANewerKitIsReplacedOnlyWhenTheUserSaysYes) {
  struct Case {
    const char* name;
    std::string marker;
    std::vector<bool> answers;
    bool asked;
    int status;
  };
  const std::string tail = "\r\nInstalled per-user. No background services.\r\n";
  const std::vector<Case> cases = {
      {"newer, answered No", "Qorva Vault 0.3.0" + tail, {false}, true, 2},
      {"newer, answered Yes", "Qorva Vault 0.3.0" + tail, {true}, true, 0},
      {"newer by its last number", "Qorva Vault 0.2.1" + tail, {false}, true, 2},
      {"the same version", "Qorva Vault 0.2.0" + tail, {}, false, 0},
      {"older", "Qorva Vault 0.1.10" + tail, {}, false, 0},
      {"a marker that names no version", "edited by hand", {}, false, 0},
  };
  for (const Case& c : cases) {
    Files start = oldKit();
    start["installed-version.txt"] = c.marker;
    start["site\\only-in-0.3.0.js"] = "newer";
    FakeDesktop d = desktopWith(start);
    d.answers = c.answers;
    EXPECT_EQ(qv::main(d, payload()), c.status) << c.name;
    ASSERT_EQ(d.questions.size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked) {
      EXPECT_EQ(d.questions[0].caption, "Qorva Vault Setup");
      EXPECT_EQ(d.questions[0].text, "A newer Qorva Vault (" + std::string(c.marker.substr(12, 5)) +
                                         ") is installed. Replace it with 0.2.0?");
    }
    if (c.status == 2) {
      EXPECT_EQ(filesOf(d), start) << c.name;
      EXPECT_EQ(d.boxes.size(), 0u);
      EXPECT_EQ(d.processes.size(), 0u);
    } else {
      EXPECT_EQ(d.boxes.at(0).caption, "Qorva Vault - Ready for launch") << c.name;
      EXPECT_EQ(d.fileBytes(kDir + "\\installed-version.txt"), std::string(kMarkerBytes));
    }
  }
}

// A scanner that holds the marker for a moment does not turn the question into a silent
// downgrade: the marker is read with the same patience as the files it stands for.
TEST(Downgrade, AMarkerHeldForAMomentIsStillAskedAbout) {
  Files start = oldKit();
  start["installed-version.txt"] = "Qorva Vault 0.3.0\r\nInstalled per-user. No background services.\r\n";
  FakeDesktop d = desktopWith(start);
  d.fail(Op::ReadFile, kDir + "\\installed-version.txt", "in use", 0, 2, ErrorKind::InUse);
  d.answers = {false};
  EXPECT_EQ(qv::main(d, payload()), 2);
  EXPECT_EQ(d.questions.size(), 1u);
  EXPECT_EQ(filesOf(d), start);
}

TEST(Version, MarkersAndTheirOrder) {
  struct Case {
    std::string marker;
    std::optional<std::vector<unsigned long>> version;
  };
  const std::vector<Case> cases = {
      {"Qorva Vault 0.2.0\r\nInstalled per-user.", std::vector<unsigned long>{0, 2, 0}},
      {"Qorva Vault 1.10", std::vector<unsigned long>{1, 10}},
      {"Qorva Vault 0.3.0-beta\r\n", std::vector<unsigned long>{0, 3, 0}},
      {"Qorva Vault 0.3.0x", std::nullopt},
      {"Qorva Vault .1", std::nullopt},
      {"Qorva Vault 0..1", std::nullopt},
      {"qorva vault 0.3.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(markerVersion(c.marker), c.version) << c.marker;
  EXPECT_TRUE(isNewer({0, 10}, {0, 9, 9}));
  EXPECT_TRUE(isNewer({0, 2, 0, 1}, {0, 2}));
  EXPECT_FALSE(isNewer({0, 2}, {0, 2, 0}));
  EXPECT_FALSE(isNewer({0, 1, 99}, {0, 2, 0}));
  EXPECT_EQ(versionText({0, 3, 0}), "0.3.0");
}

TEST(Journal, IsReadBackOnlyWhenWholeAndInsideTheInstallDirectory) {
  const UpdateJournal journal{"0.2.0", true,
                              {{"site\\zip.js", "site\\zip.js.~qvnew.tmp", "site\\zip.js.~qvold.tmp"},
                               {"extension\\new.js", "extension\\new.js.~qvnew.tmp", ""}}};
  const std::string text = journalText(journal);
  UpdateJournal back;
  ASSERT_TRUE(parseJournal(text, back));
  EXPECT_EQ(back.version, "0.2.0");
  EXPECT_TRUE(back.puttingBack);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].oldCopy, "");
  EXPECT_EQ(back.files[0].oldCopy, "site\\zip.js.~qvold.tmp");
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& bad : {text.substr(0, text.size() - 4), text.substr(0, text.size() - 1),
                                 replaced("site\\zip.js\t", "..\\..\\Startup\\run.cmd\t"),
                                 replaced("site\\zip.js\t", "C:\\Windows\\x\t"),
                                 replaced("site\\zip.js\t", "\\\\server\\share\\x\t"),
                                 replaced("state putting back", "state resting"), std::string("end\n")}) {
    UpdateJournal out;
    EXPECT_FALSE(parseJournal(bad, out)) << bad;
  }
}

}  // namespace
}  // namespace qv
