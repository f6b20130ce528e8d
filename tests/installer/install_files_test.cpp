// The payload walk: order, substitution, path check and stopping at the first error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/setup.h"
#include "core/winpath.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using testing::FakeTree;
using Op = FakeDesktop::Op;

const std::string kDir = "C:\\Users\\u\\AppData\\Local\\QorvaVault";

// The returned desktop's journal is emptied, so the mkdir that made dir does not count among the
// entries a test later compares with what installFiles did.
FakeDesktop desktopWithInstallDir(const std::string& dir = kDir) {
  FakeDesktop d;
  d.makeDirs(dir, 0755);
  d.journal.clear();
  return d;
}

// An install directory holding an older version of every file of the tree (and its folders).
FakeDesktop installedOldVersion(const FakeTree& tree, const std::vector<std::string>& absent = {}) {
  // The names in absent are relative and spelt with backslashes, as in "extension\\Zeta.css"; they
  // leave out files only, their folders are still added. The walk's own result is dropped and its
  // error argument ignored, so pass a tree without planned failures.
  FakeDesktop d = desktopWithInstallDir();
  (void)walkTree(tree, "assets", [&](const std::string& path, bool isDir, const Err&) -> Err {
    // The install directory stands for the root and exists already. Without this return, substr(7)
    // below would throw, since "assets" has only six characters.
    if (path == "assets") return std::nullopt;
    // Drops the seven characters of "assets/": "assets/extension/popup.js" becomes
    // "extension/popup.js", and then "extension\\popup.js" once the slashes are turned.
    std::string rel = path.substr(7);
    std::replace(rel.begin(), rel.end(), '/', '\\');
    if (isDir) {
      d.addDir(kDir + "\\" + rel);
    } else if (std::find(absent.begin(), absent.end(), rel) == absent.end()) {
      // The old bytes name their own file, so they differ from the one-letter contents of the new
      // tree and a file given back the bytes of another would show.
      d.addFile(kDir + "\\" + rel, "old " + rel);
    }
    return std::nullopt;
  });
  d.journal.clear();
  return d;
}

// "" when both hold the same files with the same bytes, else the first difference.
std::string sameFiles(const decltype(FakeDesktop::files)& now, const decltype(FakeDesktop::files)& before) {
  // This pass finds files that went missing or changed. Permissions are not compared.
  for (const auto& [path, node] : before) {
    const auto it = now.find(path);
    if (it == now.end()) return "missing " + path;
    if (it->second.isDir != node.isDir || it->second.bytes != node.bytes) return "changed " + path;
  }
  // Only this second pass can see additions, such as a staged copy or an update journal left
  // behind.
  for (const auto& entry : now) {
    if (!before.count(entry.first)) return "added " + entry.first;
  }
  return "";
}

// "" when no temporary file of the install is left, else the first one.
std::string noTemporaryFiles(const FakeDesktop& d) {
  for (const std::string& path : d.filePaths()) {
    if (isTemporaryName(winpath::base(path))) return path;
  }
  return "";
}

// The entries are out of order on purpose of the checks below: the expected order cannot be the
// order of this list. A name ending in a slash is a folder; "a-b/" stays empty, and "a" beside
// "a-b" tells sorting by name from sorting by whole path.
FakeTree mixedCaseTree() {
  return FakeTree({{"site/", ""},
                   {"site/zip.js", "z"},
                   {"site/app.js", "a"},
                   {"extension/", ""},
                   {"extension/popup.js", "p"},
                   {"extension/Zeta.css", "Z"},
                   {"extension/capture.css", "c"},
                   {"README_QORVA_VAULT.txt", "r"},
                   {"GET_STARTED.html", "g"},
                   {"a-b/", ""},
                   {"a/", ""},
                   {"a/x", "x"}});
}

TEST(InstallFiles, VisitsSortedPreOrderWithCapitalsFirst) {
  FakeDesktop d = desktopWithInstallDir();
  // An Err holds a value only when something failed, so ASSERT_FALSE means that the install
  // succeeded.
  ASSERT_FALSE(installFiles(d, mixedCaseTree(), kDir));
  // "a" < "a-b" by name, although "a-b" < "a/x" as whole paths. Every file makes sure its
  // folder exists; folders come first, then the files are staged and replaced in walk order.
  const std::vector<std::string> folders = {
      kDir, kDir,
      kDir + "\\a", kDir + "\\a", kDir + "\\a-b",
      kDir + "\\extension", kDir + "\\extension", kDir + "\\extension", kDir + "\\extension",
      kDir + "\\site", kDir + "\\site", kDir + "\\site",
  };
  // The launchers and, last, the marker follow the payload.
  const std::vector<std::string> files = {
      kDir + "\\GET_STARTED.html",        kDir + "\\README_QORVA_VAULT.txt",  kDir + "\\a\\x",
      kDir + "\\extension\\Zeta.css",   kDir + "\\extension\\capture.css", kDir + "\\extension\\popup.js",
      kDir + "\\site\\app.js",          kDir + "\\site\\zip.js",           kDir + "\\Open_Qorva_Vault.cmd",
      kDir + "\\Setup_HWBOT_Capture.cmd", kDir + "\\installed-version.txt",
  };
  // The journal is moved into place before the first target is replaced.
  const std::string journal = kDir + "\\QorvaVault-update.journal";
  // The two lists differ in where the journal stands: it is staged last, after the eleven files it
  // covers, but moved into place first. That makes twelve entries in each. The folder starts
  // without files, so no old copies are expected.
  std::vector<std::string> staged, replaced = {journal + ".~qvnew.tmp > " + journal};
  for (const std::string& f : files) {
    staged.push_back(f + ".~qvnew.tmp");
    replaced.push_back(f + ".~qvnew.tmp > " + f);
  }
  staged.push_back(journal + ".~qvnew.tmp");
  // The repeats come from one mkdir for the visit of a folder and one for each file in it:
  // extension has 1 + 3, site 1 + 2, a 1 + 1, and the empty a-b just 1. The install directory
  // appears twice for its two payload files; the launchers and the marker add none.
  EXPECT_EQ(d.entries("mkdir"), folders);
  EXPECT_EQ(d.entries("create"), staged);
  EXPECT_EQ(d.entries("replace"), replaced);
  // Every file is staged before the first is replaced.
  const auto& j = d.journal;
  const auto firstReplace = std::find_if(j.begin(), j.end(), [](const std::string& e) { return e.rfind("replace ", 0) == 0; });
  const auto lastCreate = std::find_if(j.rbegin(), j.rend(), [](const std::string& e) { return e.rfind("create ", 0) == 0; });
  // base() of a reverse iterator points one past the entry it stands for, so one is taken off to
  // get the index of the last create. The comparisons above have already shown that both kinds of
  // entry are there.
  EXPECT_LT(lastCreate.base() - 1 - j.begin(), firstReplace - j.begin());
  EXPECT_TRUE(d.isDir(kDir + "\\a-b"));
  EXPECT_EQ(d.fileBytes(kDir + "\\extension\\Zeta.css"), std::string("Z"));
  EXPECT_EQ(noTemporaryFiles(d), "");
}

TEST(InstallFiles, RootEntryWritesNothingOfItsOwn) {
  FakeDesktop d = desktopWithInstallDir();
  ASSERT_FALSE(installFiles(d, FakeTree({}), kDir));
  // The fake lists paths without regard to letter case, which puts "installed-version.txt" before
  // "Open_Qorva_Vault.cmd". The walk order of the payload is different: there capitals come first.
  EXPECT_EQ(d.filePaths(), (std::vector<std::string>{kDir + "\\installed-version.txt", kDir + "\\Open_Qorva_Vault.cmd",
                                                     kDir + "\\Setup_HWBOT_Capture.cmd"}));
  // The launchers and the marker are written without a mkdir of their own, so the install
  // directory has to exist before the call.
  EXPECT_EQ(d.entries("mkdir"), std::vector<std::string>{});
}

// A file that cannot be staged (a full disk, say) stops the install before any installed file
// is touched; the files staged so far are removed.
TEST(InstallFiles, AFailedStagingWriteChangesNoInstalledFile) {
  const FakeTree tree = mixedCaseTree();
  FakeDesktop d = installedOldVersion(tree);
  const auto before = d.files;
  // The fault is set on the staged name, because that is the path the fake is asked to create.
  // This is the fifth file of the walk, so four staged files are already there and have to go
  // again.
  d.fail(Op::CreateFile, kDir + "\\extension\\capture.css.~qvnew.tmp", "The disk is full.");
  const Err e = installFiles(d, tree, kDir);
  ASSERT_TRUE(e);
  // The message names the target, not the temporary file that could not be written.
  EXPECT_EQ(e->text(), "write " + kDir + "\\extension\\capture.css: The disk is full.\n\nNo installed file was changed.");
  EXPECT_EQ(d.entries("replace"), std::vector<std::string>{});
  // The refused create is journaled too, and it is the last one: popup.js, next in the walk, is
  // not tried.
  EXPECT_EQ(d.entries("create").back(), kDir + "\\extension\\capture.css.~qvnew.tmp");
  EXPECT_EQ(sameFiles(d.files, before), "");
}

TEST(InstallFiles, TreeReadErrorsEndTheWalk) {
  {
    FakeTree tree = mixedCaseTree();
    tree.statFails.insert("assets");
    FakeDesktop d = desktopWithInstallDir();
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    // Errors of the payload itself come back bare, without the sentence about installed files that
    // the write errors carry.
    EXPECT_EQ(e->text(), "stat assets: file does not exist");
    // The root is checked before anything else, so not even a mkdir is journaled.
    EXPECT_TRUE(d.journal.empty());
  }
  {
    // A folder that cannot be listed is still created (first visit), then the error ends the walk.
    FakeTree tree = mixedCaseTree();
    tree.listFails.insert("assets/extension");
    FakeDesktop d = desktopWithInstallDir();
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "readdir assets/extension: input/output error");
    EXPECT_TRUE(d.isDir(kDir + "\\extension"));
    EXPECT_FALSE(d.isFile(kDir + "\\extension\\Zeta.css"));
    // "site" sorts after "extension", so the walk ended before reaching it.
    EXPECT_FALSE(d.isDir(kDir + "\\site"));
  }
  {
    FakeTree tree = mixedCaseTree();
    tree.readFails.insert("assets/a/x");
    FakeDesktop d = desktopWithInstallDir();
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "read assets/a/x: input/output error");
    // The whole payload is read before any file is written.
    EXPECT_FALSE(d.isFile(kDir + "\\README_QORVA_VAULT.txt"));
    // Folders are made as the walk goes, not after it: "a-b" is missing because it comes after the
    // file that could not be read.
    EXPECT_FALSE(d.isDir(kDir + "\\a-b"));
    EXPECT_EQ(d.entries("create"), std::vector<std::string>{});
  }
}

TEST(InstallFiles, GettingStartedPagesGetTheEscapedExtensionPathInAnyLetterCase) {
  const std::string dir = "C:\\Users\\O'Neil & <Co> \"Q\"\\AppData\\Local\\QorvaVault";
  // The ampersand of an entity must not be escaped again: an apostrophe gives "&#39;", never
  // "&amp;#39;". Backslashes stay as they are.
  const std::string escaped =
      "C:\\Users\\O&#39;Neil &amp; &lt;Co&gt; &quot;Q&quot;\\AppData\\Local\\QorvaVault\\extension";
  // The third placeholder is in small letters and must survive: letter case is ignored in the file
  // name but not in the placeholder.
  const std::string page = "<p>{{EXTENSION_PATH}}</p><i>{{EXTENSION_PATH}}</i>{{extension_path}}";
  const FakeTree tree({{"GET_STARTED.html", page},
                       {"site/", ""},
                       {"site/get_started.HTML", "{{EXTENSION_PATH}}"},
                       {"site/GET_STARTED.htm", "{{EXTENSION_PATH}}"},
                       {"site/notes.txt", "{{EXTENSION_PATH}}"}});
  FakeDesktop d = desktopWithInstallDir(dir);
  ASSERT_FALSE(installFiles(d, tree, dir));
  EXPECT_EQ(d.fileBytes(dir + "\\GET_STARTED.html"),
            "<p>" + escaped + "</p><i>" + escaped + "</i>{{extension_path}}");
  // A page in a subfolder is filled in as well, and the path is still that of the extension folder
  // directly under the install directory. The next two files keep their placeholder because their
  // names do not match.
  EXPECT_EQ(d.fileBytes(dir + "\\site\\get_started.HTML"), escaped);
  EXPECT_EQ(d.fileBytes(dir + "\\site\\GET_STARTED.htm"), std::string("{{EXTENSION_PATH}}"));
  EXPECT_EQ(d.fileBytes(dir + "\\site\\notes.txt"), std::string("{{EXTENSION_PATH}}"));
}

TEST(InstallFiles, BytesAreCopiedUnchanged) {
  // The length is given because the bytes contain NULs, at which a plain C string would end. The
  // 14 counts the thirteen bytes written here and the NUL that closes the literal.
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\r\n\xff", 14);
  const FakeTree tree({{"icon.png", binary}, {"crlf.txt", "a\r\nb\n"}, {"empty", ""}});
  FakeDesktop d = desktopWithInstallDir();
  ASSERT_FALSE(installFiles(d, tree, kDir));
  EXPECT_EQ(d.fileBytes(kDir + "\\icon.png"), binary);
  EXPECT_EQ(d.fileBytes(kDir + "\\crlf.txt"), std::string("a\r\nb\n"));
  // fileBytes gives an optional, so this also shows that the empty file exists; a missing one
  // would not equal an empty string.
  EXPECT_EQ(d.fileBytes(kDir + "\\empty"), std::string());
  // Goes over every node of the desktop, so the launchers, the marker and the folders are checked
  // along with the three payload files.
  for (const auto& [path, node] : d.files) {
    EXPECT_EQ(node.perm, node.isDir ? 0755u : 0644u) << path;
  }
}

TEST(InstallFiles, PathsThatLeaveThePayloadAreRefusedWithAQuotedName) {
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"..\\evil.cmd", "invalid embedded path \"assets/..\\\\evil.cmd\""},
      {"x\\..\\..\\..\\Startup\\run.cmd", "invalid embedded path \"assets/x\\\\..\\\\..\\\\..\\\\Startup\\\\run.cmd\""},
      {"..\\\"q\"\t\x01\x7f\xc3\xa9\xe2\x80\x8b\xff",
       "invalid embedded path \"assets/..\\\\\\\"q\\\"\\t\\x01\\x7f\xc3\xa9\\u200b\\xff\""},
  };
  for (const Case& c : cases) {
    FakeDesktop d = desktopWithInstallDir();
    // The harmless read-me is there to be written too early. In the second case it sorts before
    // "x\\..", so a check made file by file would already have staged it.
    const Err e = installFiles(d, FakeTree({{"README_QORVA_VAULT.txt", "r"}, {c.name, "x"}}), kDir);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->text(), c.text);
    // Every path is checked before any file is written.
    EXPECT_EQ(d.entries("create").size(), 0u) << "nothing at all";
  }
}


// Follows directly on the path of the held file. It joins the fact and the advice, so a message
// that gives the advice only at its end cannot use it.
const std::string kInUseTail =
    " is in use by another program. Close Chrome and Edge (they may have the capture extension loaded) and run the "
    "setup again.";

// A replace that meets another program's hold is tried again after a pause, up to the policy's
// number of times; any other failure is not. The default policy waits about two seconds.
TEST(InstallFiles, ReplacesAreRetriedOnlyWhileAccessIsRefused) {
  // Eight retries of 250 ms each. The first attempt is not a retry, so a file is tried nine times
  // in all.
  EXPECT_EQ(kFileRetry.retries * kFileRetry.waitMs, 2000u);
  const std::string target = kDir + "\\extension\\capture.css";
  struct Case {
    const char* name;
    // How many attempts fail before one succeeds; -1 fails for good.
    int failures;
    ErrorKind kind;
    RetryPolicy policy;
    // The pauses in milliseconds as the fake journals them, one before each further attempt.
    std::vector<std::string> sleeps;
    bool installed;
  };
  const std::vector<std::string> none;
  // The second case sits on the limit: eight failures use up the eight pauses and the ninth
  // attempt succeeds. In "another failure" a single failure is enough to give up, although a
  // second attempt would have worked.
  const std::vector<Case> cases = {
      {"held for a moment", 3, ErrorKind::InUse, kFileRetry, {"250", "250", "250"}, true},
      {"held until the last attempt", 8, ErrorKind::InUse, kFileRetry, std::vector<std::string>(8, "250"), true},
      {"held for good", -1, ErrorKind::InUse, kFileRetry, std::vector<std::string>(8, "250"), false},
      {"access denied for a moment", 2, ErrorKind::Denied, kFileRetry, {"250", "250"}, true},
      {"another failure", 1, ErrorKind::Other, kFileRetry, none, false},
      {"a policy of its own", -1, ErrorKind::InUse, RetryPolicy{2, 40}, {"40", "40"}, false},
      {"no retries", 1, ErrorKind::InUse, RetryPolicy{0, 250}, none, false},
  };
  const FakeTree tree = mixedCaseTree();
  for (const Case& c : cases) {
    FakeDesktop d = installedOldVersion(tree);
    // The 0 is the number of replaces of this file let through before the failures begin; the next
    // argument says how many then fail.
    d.fail(Op::ReplaceFile, target, "The process cannot access the file.", 0, c.failures, c.kind);
    const Err e = installFiles(d, tree, kDir, nullptr, c.policy);
    EXPECT_EQ(!e, c.installed) << c.name << ": " << (e ? e->text() : "");
    // Where the install fails for good, the list still holds only the pauses for the target:
    // putting the other files back met no hold and did not wait.
    EXPECT_EQ(d.entries("sleep"), c.sleeps) << c.name;
    EXPECT_EQ(d.fileBytes(target), c.installed ? "c" : "old extension\\capture.css") << c.name;
    EXPECT_EQ(noTemporaryFiles(d), "") << c.name;
  }
}

// When a target cannot be replaced, every file replaced before it gets its old bytes back, a
// file that did not exist before goes again, and no temporary file stays.
TEST(InstallFiles, AFileThatCannotBeReplacedPutsEveryReplacedFileBack) {
  const FakeTree tree = mixedCaseTree();
  struct Case {
    const char* name;
    std::string held;  // relative to the install directory
    ErrorKind kind;
    std::string text;
  };
  // The held files sit at different depths of the walk. With the read-me held, only
  // GET_STARTED.html has been replaced; with zip.js held, the whole rest of the payload has, but
  // not yet the launchers and the marker.
  const std::vector<Case> cases = {
      {"early", "README_QORVA_VAULT.txt", ErrorKind::InUse, kDir + "\\README_QORVA_VAULT.txt" + kInUseTail},
      {"in the middle", "extension\\capture.css", ErrorKind::InUse, kDir + "\\extension\\capture.css" + kInUseTail},
      {"last", "site\\zip.js", ErrorKind::InUse, kDir + "\\site\\zip.js" + kInUseTail},
      {"access denied", "extension\\popup.js", ErrorKind::Denied,
       kDir + "\\extension\\popup.js could not be replaced: Access is denied. Close Chrome, Edge and any other "
              "program that may have it open, and run the setup again."},
  };
  for (const Case& c : cases) {
    // Two files are new in this version: they go again.
    FakeDesktop d = installedOldVersion(tree, {"GET_STARTED.html", "extension\\Zeta.css"});
    const auto before = d.files;
    // Only the message for a denied access repeats the system's reason; the one for a file in use
    // has its own wording.
    const std::string reason = c.kind == ErrorKind::Denied ? "Access is denied." : "The process cannot access the file.";
    d.fail(Op::ReplaceFile, kDir + "\\" + c.held, reason, 0, -1, c.kind);
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->text(), c.text + "\n\nNo installed file was changed.") << c.name;
    EXPECT_EQ(sameFiles(d.files, before), "") << c.name;
    EXPECT_EQ(noTemporaryFiles(d), "") << c.name;
  }
}

TEST(InstallFiles, PuttingBackIsRetriedAndAFailureThereIsSaid) {
  const FakeTree tree = mixedCaseTree();
  const std::string readme = kDir + "\\README_QORVA_VAULT.txt";
  const std::string held = kDir + "\\site\\app.js";
  {
    // A scanner looks at the freshly replaced read-me while it is put back.
    FakeDesktop d = installedOldVersion(tree);
    const auto before = d.files;
    d.fail(Op::ReplaceFile, held, "in use", 0, -1, ErrorKind::InUse);
    // The first replace, which puts the new read-me in place, is let through; the next two, which
    // try to put the old one back, fail, and the third works.
    d.fail(Op::ReplaceFile, readme, "in use", 1, 2, ErrorKind::InUse);
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), held + kInUseTail + "\n\nNo installed file was changed.");
    EXPECT_EQ(sameFiles(d.files, before), "");
    // Eight pauses spent on the held file before giving up, then two on the read-me while it is
    // put back. Putting back gets its own count of retries.
    EXPECT_EQ(d.entries("sleep").size(), 8u + 2u);
  }
  {
    FakeDesktop d = installedOldVersion(tree);
    d.fail(Op::ReplaceFile, held, "in use", 0, -1, ErrorKind::InUse);
    // As above, but the read-me never goes back, so it stays at the new version while the others
    // return to the old one.
    d.fail(Op::ReplaceFile, readme, "in use", 1, -1, ErrorKind::InUse);
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    // One advice, said once.
    EXPECT_EQ(e->text(), held +
                             " is in use by another program.\n\nSome files could not be put back, so the installed "
                             "files are partly of this version: " +
                             readme +
                             " is in use by another program.\n\nClose Chrome and Edge (they may have the capture "
                             "extension loaded) and run the setup again. It will then finish this update or undo it.");
    // The rest went back all the same; the journal and the old copy of the read-me stay for the next run.
    EXPECT_EQ(d.fileBytes(kDir + "\\extension\\capture.css"), std::string("old extension\\capture.css"));
    // "r" is the new content: the two versions are mixed, and the old copy checked next is what a
    // later run needs to undo that.
    EXPECT_EQ(d.fileBytes(readme), std::string("r"));
    EXPECT_EQ(d.fileBytes(readme + ".~qvold.tmp"), std::string("old README_QORVA_VAULT.txt"));
    EXPECT_TRUE(d.isFile(kDir + "\\QorvaVault-update.journal"));
  }
}

// The present bytes are read before anything is replaced; a file that cannot be read is waited
// for like one that cannot be replaced, and then nothing is changed.
TEST(InstallFiles, AnInstalledFileThatCannotBeReadStopsTheInstallUnchanged) {
  const FakeTree tree = mixedCaseTree();
  const std::string target = kDir + "\\site\\app.js";
  FakeDesktop d = installedOldVersion(tree);
  const auto before = d.files;
  d.fail(Op::ReadFile, target, "The process cannot access the file.", 0, -1, ErrorKind::InUse);
  const Err e = installFiles(d, tree, kDir);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), target + kInUseTail + "\n\nNo installed file was changed.");
  EXPECT_EQ(d.entries("sleep").size(), 8u);
  // Not even the journal was moved into place, so there is nothing for a later run to recover.
  EXPECT_EQ(d.entries("replace"), std::vector<std::string>{});
  EXPECT_EQ(sameFiles(d.files, before), "");
}

TEST(InstallFiles, TellsWhetherAnExtensionFileChanged) {
  const FakeTree tree = mixedCaseTree();
  struct Case {
    const char* name;
    std::function<void(FakeDesktop&)> arrange;
    bool changed;
  };
  // Overwrites just the three extension files with the new bytes. The rest of the kit stays old,
  // so the case that uses this alone shows that changes elsewhere do not count.
  const auto sameAsNew = [](FakeDesktop& d) {
    for (const auto& [rel, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"extension\\Zeta.css", "Z"}, {"extension\\capture.css", "c"}, {"extension\\popup.js", "p"}}) {
      d.addFile(kDir + "\\" + rel, bytes);
    }
  };
  const std::vector<Case> cases = {
      {"all extension files differ", [](FakeDesktop&) {}, true},
      {"the same extension files", sameAsNew, false},
      {"one extension file differs",
       [&](FakeDesktop& d) {
         sameAsNew(d);
         d.addFile(kDir + "\\extension\\popup.js", "old popup");
       },
       true},
      {"one extension file is new",
       [&](FakeDesktop& d) {
         sameAsNew(d);
         // A file missing from the installed extension counts as a change, even though there are
         // no old bytes to compare.
         d.files.erase(kDir + "\\extension\\Zeta.css");
       },
       true},
  };
  for (const Case& c : cases) {
    FakeDesktop d = installedOldVersion(tree);
    c.arrange(d);
    InstallOutcome outcome;
    // Starts with the wrong answer, so the test passes only if installFiles writes the field in
    // both directions.
    outcome.extensionChanged = !c.changed;
    ASSERT_FALSE(installFiles(d, tree, kDir, &outcome)) << c.name;
    EXPECT_EQ(outcome.extensionChanged, c.changed) << c.name;
  }
}

TEST(InstallFiles, TemporaryFilesAreRecognisedByName) {
  EXPECT_EQ(stagedPath(kDir + "\\a.js"), kDir + "\\a.js.~qvnew.tmp");
  EXPECT_EQ(restorePath(kDir + "\\a.js"), kDir + "\\a.js.~qvold.tmp");
  // The common form is a file name, then ".~qv", then more characters, then ".tmp" in any letter
  // case.
  for (const std::string name : {"a.js.~qvnew.tmp", "a.js.~qvold.tmp", "installed-version.txt.~qv812-0.tmp",
                                 "capture.js.~qvaside812-3.tmp", "x.~qv9.TMP"}) {
    EXPECT_TRUE(isTemporaryName(name)) << name;
  }
  // Near misses that must not be taken for leftovers: an ordinary .tmp file, a name without the
  // .tmp ending, one with another ending, and the bare suffix with no file name before it.
  for (const std::string name : {"a.tmp", "a.~qv", "notes.~qv.txt", "~qvnew.tmp", "a.js"}) {
    EXPECT_FALSE(isTemporaryName(name)) << name;
  }
}

}  // namespace
}  // namespace qv
