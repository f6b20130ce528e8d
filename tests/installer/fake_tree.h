/*
 * Keeps a small payload in memory and answers stat, list and read from it, so a test can drive the
 * walk and the install without real files. The constructor turns the given pairs into one map
 * keyed by full path, and the three queries look their paths up there. A test puts full paths such
 * as "assets/extension" into the failure sets to make the matching query return an error. Parent
 * folders are not derived from a file's path, so a test has to list them itself.
 */
#pragma once
// A payload tree for tests, with read failures on demand.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/payload_tree.h"

namespace qv::testing {

class FakeTree : public PayloadTree {
 public:
  // Paths are listed without the root: {"GET_STARTED.html", "..."}; a trailing "/" marks a folder.
  explicit FakeTree(const std::vector<std::pair<std::string, std::string>>& entries, std::string root = "assets")
      : root_(std::move(root)) {
    nodes_[root_] = {true, {}};
    for (const auto& [path, bytes] : entries) {
      if (!path.empty() && path.back() == '/') {
        nodes_[root_ + "/" + path.substr(0, path.size() - 1)] = {true, {}};
      } else {
        nodes_[root_ + "/" + path] = {false, bytes};
      }
    }
  }

  std::set<std::string> statFails, listFails, readFails;
  mutable std::vector<std::string> reads;

  Err stat(const std::string& path, bool& isDir) const override {
    if (statFails.count(path) || !nodes_.count(path)) return fileError("stat", path, "file does not exist");
    isDir = nodes_.at(path).first;
    return std::nullopt;
  }
  Err list(const std::string& dir, std::vector<TreeEntry>& entries) const override {
    if (listFails.count(dir)) return fileError("readdir", dir, "input/output error");
    const std::string prefix = dir + "/";
    // Deliberately unsorted: the walk must order entries itself.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
      if (it->first.rfind(prefix, 0) != 0) continue;
      const std::string name = it->first.substr(prefix.size());
      // Direct children have no further "/" after the prefix: for "assets", "site/app.js" is
      // dropped and "site" is kept.
      if (name.find('/') == std::string::npos) entries.push_back({name, it->second.first});
    }
    return std::nullopt;
  }
  Err read(const std::string& path, std::string& bytes) const override {
    reads.push_back(path);
    if (readFails.count(path)) return fileError("read", path, "input/output error");
    // Throws std::out_of_range for a path the tree does not hold, where stat returns an error.
    bytes = nodes_.at(path).second;
    return std::nullopt;
  }

 private:
  std::string root_;
  std::map<std::string, std::pair<bool, std::string>> nodes_;
};

}  // namespace qv::testing
