// The payload walk: order, substitution, path check and stopping at the first error.
#include <gtest/gtest.h>

#include "core/setup.h"
#include "desktop/fake_desktop.h"
#include "fake_tree.h"

namespace qv {
namespace {

using testing::FakeTree;
using Op = FakeDesktop::Op;

const std::string kDir = "C:\\Users\\u\\AppData\\Local\\QorvaVault";

FakeDesktop desktopWithInstallDir(const std::string& dir = kDir) {
  FakeDesktop d;
  d.makeDirs(dir, 0755);
  d.journal.clear();
  return d;
}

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
  ASSERT_FALSE(installFiles(d, mixedCaseTree(), kDir));
  // "a" < "a-b" by name, although "a-b" < "a/x" as whole paths.
  const std::vector<std::string> expected = {
      "write " + kDir + "\\GET_STARTED.html",   "write " + kDir + "\\README_QORVA_VAULT.txt",
      "mkdir " + kDir + "\\a",                  "mkdir " + kDir + "\\a",
      "write " + kDir + "\\a\\x",               "mkdir " + kDir + "\\a-b",
      "mkdir " + kDir + "\\extension",          "mkdir " + kDir + "\\extension",
      "write " + kDir + "\\extension\\Zeta.css", "mkdir " + kDir + "\\extension",
      "write " + kDir + "\\extension\\capture.css", "mkdir " + kDir + "\\extension",
      "write " + kDir + "\\extension\\popup.js", "mkdir " + kDir + "\\site",
      "mkdir " + kDir + "\\site",               "write " + kDir + "\\site\\app.js",
      "mkdir " + kDir + "\\site",               "write " + kDir + "\\site\\zip.js",
  };
  // Files at the root first make sure their folder exists too.
  std::vector<std::string> journal = d.journal;
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[0], "mkdir " + kDir);
  EXPECT_EQ(journal[2], "mkdir " + kDir);
  journal.erase(journal.begin() + 2);
  journal.erase(journal.begin());
  EXPECT_EQ(journal, expected);
  EXPECT_TRUE(d.isDir(kDir + "\\a-b"));
  EXPECT_EQ(d.fileBytes(kDir + "\\extension\\Zeta.css"), std::string("Z"));
}

TEST(InstallFiles, RootEntryWritesNothing) {
  FakeDesktop d = desktopWithInstallDir();
  ASSERT_FALSE(installFiles(d, FakeTree({}), kDir));
  EXPECT_TRUE(d.journal.empty());
}

TEST(InstallFiles, StopsAtTheFirstErrorKeepingEarlierFiles) {
  const FakeTree tree = mixedCaseTree();
  FakeDesktop d = desktopWithInstallDir();
  d.fail(Op::WriteFile, kDir + "\\extension\\capture.css", "The disk is full.");
  const Err e = installFiles(d, tree, kDir);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "open " + kDir + "\\extension\\capture.css: The disk is full.");
  EXPECT_EQ(d.fileBytes(kDir + "\\extension\\Zeta.css"), std::string("Z"));
  EXPECT_FALSE(d.isFile(kDir + "\\extension\\popup.js"));
  EXPECT_FALSE(d.isDir(kDir + "\\site"));
  EXPECT_EQ(d.journal.back(), "write " + kDir + "\\extension\\capture.css");
}

TEST(InstallFiles, TreeReadErrorsEndTheWalk) {
  {
    FakeTree tree = mixedCaseTree();
    tree.statFails.insert("assets");
    FakeDesktop d = desktopWithInstallDir();
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "stat assets: file does not exist");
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
    EXPECT_FALSE(d.isDir(kDir + "\\site"));
  }
  {
    FakeTree tree = mixedCaseTree();
    tree.readFails.insert("assets/a/x");
    FakeDesktop d = desktopWithInstallDir();
    const Err e = installFiles(d, tree, kDir);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "read assets/a/x: input/output error");
    EXPECT_TRUE(d.isFile(kDir + "\\README_QORVA_VAULT.txt"));
    EXPECT_FALSE(d.isDir(kDir + "\\a-b"));
  }
}

TEST(InstallFiles, GettingStartedPagesGetTheEscapedExtensionPathInAnyLetterCase) {
  const std::string dir = "C:\\Users\\O'Neil & <Co> \"Q\"\\AppData\\Local\\QorvaVault";
  const std::string escaped =
      "C:\\Users\\O&#39;Neil &amp; &lt;Co&gt; &quot;Q&quot;\\AppData\\Local\\QorvaVault\\extension";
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
  EXPECT_EQ(d.fileBytes(dir + "\\site\\get_started.HTML"), escaped);
  EXPECT_EQ(d.fileBytes(dir + "\\site\\GET_STARTED.htm"), std::string("{{EXTENSION_PATH}}"));
  EXPECT_EQ(d.fileBytes(dir + "\\site\\notes.txt"), std::string("{{EXTENSION_PATH}}"));
}

TEST(InstallFiles, BytesAreCopiedUnchanged) {
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\r\n\xff", 14);
  const FakeTree tree({{"icon.png", binary}, {"crlf.txt", "a\r\nb\n"}, {"empty", ""}});
  FakeDesktop d = desktopWithInstallDir();
  ASSERT_FALSE(installFiles(d, tree, kDir));
  EXPECT_EQ(d.fileBytes(kDir + "\\icon.png"), binary);
  EXPECT_EQ(d.fileBytes(kDir + "\\crlf.txt"), std::string("a\r\nb\n"));
  EXPECT_EQ(d.fileBytes(kDir + "\\empty"), std::string());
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
    const Err e = installFiles(d, FakeTree({{"README_QORVA_VAULT.txt", "r"}, {c.name, "x"}}), kDir);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->text(), c.text);
    EXPECT_EQ(d.written().size(), c.name[0] == 'x' ? 1u : 0u) << "nothing outside the folder";
    for (const std::string& w : d.written()) EXPECT_EQ(w.rfind(kDir + "\\", 0), 0u) << w;
  }
}

}  // namespace
}  // namespace qv
