/*
 * Walks a payload tree and hands each entry to a visitor, a directory before its contents.
 * walkTree settles whether the root is a file or a directory, and walkDir recurses from there.
 */
#include "payload_tree.h"

#include <algorithm>

namespace qv {

namespace {

Err walkDir(const PayloadTree& tree, const std::string& path, const TreeVisitor& visit) {
  if (Err e = visit(path, true, std::nullopt)) return e;
  std::vector<TreeEntry> entries;
  if (Err listError = tree.list(path, entries)) {
    // The visitor decides what an unreadable directory means: returning the error ends the walk,
    // returning nothing skips this directory and goes on with its siblings.
    return visit(path, true, listError);
  }
  // std::string compares as unsigned bytes, so capitals sort before small letters.
  std::sort(entries.begin(), entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
  for (const TreeEntry& entry : entries) {
    const std::string child = path + "/" + entry.name;
    if (entry.isDir) {
      if (Err e = walkDir(tree, child, visit)) return e;
    } else if (Err e = visit(child, false, std::nullopt)) {
      return e;
    }
  }
  return std::nullopt;
}

}  // namespace

Err walkTree(const PayloadTree& tree, const std::string& root, const TreeVisitor& visit) {
  bool isDir = false;
  if (Err e = tree.stat(root, isDir)) return visit(root, false, e);
  if (!isDir) return visit(root, false, std::nullopt);
  return walkDir(tree, root, visit);
}

}  // namespace qv
