// The payload compiled into the program is the payload folder as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/payload_tree.h"
#include "payload/embedded_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::string path;
  bool isDir;
  std::string bytes;
  bool operator==(const Seen& o) const { return path == o.path && isDir == o.isDir && bytes == o.bytes; }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the expected visit order: a folder goes in before its contents, and names are sorted one
// folder at a time, because directory_iterator gives them in no fixed order. The dir argument is
// the real location, while path grows with "/" from the root name, so both sides compare in the
// payload's own spelling.
void onDisk(const fs::path& dir, const std::string& path, std::vector<Seen>& out) {
  out.push_back({path, true, {}});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (fs::is_directory(dir / name)) {
      onDisk(dir / name, path + "/" + name, out);
    } else {
      out.push_back({path + "/" + name, false, slurp(dir / name)});
    }
  }
}

TEST(EmbeddedPayload, WalkSeesTheAssetsFolderInOrderWithItsBytes) {
  std::vector<Seen> expected;
  onDisk(QV_ASSETS_DIR, "assets", expected);

  const PayloadTree& tree = EmbeddedTree::payload();
  std::vector<Seen> walked;
  // An error handed to the callback is returned, as is a failed read, so the walk ends there and e
  // carries the cause to the assertion below.
  const Err e = walkTree(tree, "assets", [&](const std::string& path, bool isDir, const Err& error) -> Err {
    if (error) return error;
    Seen s{path, isDir, {}};
    if (!isDir) {
      if (Err r = tree.read(path, s.bytes)) return r;
    }
    walked.push_back(s);
    return std::nullopt;
  });
  ASSERT_FALSE(e) << e->text();
  // The loop indexes both vectors with the same i, so a difference in length has to end the test
  // first.
  ASSERT_EQ(walked.size(), expected.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(walked[i].path, expected[i].path) << i;
    EXPECT_EQ(walked[i].isDir, expected[i].isDir) << walked[i].path;
    EXPECT_TRUE(walked[i].bytes == expected[i].bytes) << walked[i].path << " differs";
  }
}

TEST(EmbeddedPayload, ReportsMissingEntries) {
  const PayloadTree& tree = EmbeddedTree::payload();
  bool isDir = false;
  std::string bytes;
  std::vector<TreeEntry> entries;
  EXPECT_EQ(tree.stat("assets/no-such-file", isDir)->text(), "stat assets/no-such-file: file does not exist");
  // A folder has no bytes to read, so asking for them yields an error.
  EXPECT_TRUE(tree.read("assets", bytes));
  EXPECT_TRUE(tree.list("assets/nope", entries));
}

}  // namespace
}  // namespace qv
