#pragma once
// The read-only file tree carried inside the program, and its walk.
#include <functional>
#include <string>
#include <vector>

#include "error.h"

namespace qv {

struct TreeEntry {
  std::string name;
  bool isDir = false;
};

// Paths are slash-separated and begin with the root's name.
class PayloadTree {
 public:
  virtual ~PayloadTree() = default;
  virtual Err stat(const std::string& path, bool& isDir) const = 0;
  virtual Err list(const std::string& dir, std::vector<TreeEntry>& entries) const = 0;
  virtual Err read(const std::string& path, std::string& bytes) const = 0;
};

// Called for each visited entry; a returned error ends the walk and becomes its result.
// `error` is set when the tree could not be read at that entry: the root's status, or a
// directory's listing (then the directory is visited a second time).
using TreeVisitor =
    std::function<Err(const std::string& path, bool isDir, const Err& error)>;

// Depth first, pre-order; the entries of each directory in ascending byte order of their names.
Err walkTree(const PayloadTree& tree, const std::string& root, const TreeVisitor& visit);

}  // namespace qv
