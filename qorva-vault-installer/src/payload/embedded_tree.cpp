/*
 * Serves a compiled-in table of files and folders as a read-only tree. The constructor indexes the
 * entries by full path in a sorted map, which lookups search directly and listings scan as a
 * range. Failures come back as errors that name the operation and path.
 */
#include "payload/embedded_tree.h"

namespace qv {

namespace {

Error notFound(const std::string& op, const std::string& path) {
  return fileError(op, path, "file does not exist");
}

}  // namespace

EmbeddedTree::EmbeddedTree(const embedded::Entry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Only a pointer is kept, so the table must outlive the tree. For a repeated path the last
    // entry wins.
    byPath_[std::string(entries[i].path, entries[i].pathSize)] = &entries[i];
  }
}

const EmbeddedTree& EmbeddedTree::payload() {
  static const EmbeddedTree tree(embedded::kEntries, embedded::kEntryCount);
  return tree;
}

const embedded::Entry* EmbeddedTree::find(const std::string& path) const {
  const auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : it->second;
}

Err EmbeddedTree::stat(const std::string& path, bool& isDir) const {
  const embedded::Entry* e = find(path);
  if (!e) return notFound("stat", path);
  isDir = e->isDir;
  return std::nullopt;
}

Err EmbeddedTree::list(const std::string& dir, std::vector<TreeEntry>& entries) const {
  const embedded::Entry* d = find(dir);
  if (!d) return notFound("open", dir);
  if (!d->isDir) return fileError("readdir", dir, "not a directory");
  const std::string prefix = dir + "/";
  entries.clear();
  // The slash in the prefix keeps siblings out: for "a", the scan starts at "a/", past "a-b", and
  // stops at "a0". Of "a/x" and "a/x/y", only "x" is listed.
  for (auto it = byPath_.lower_bound(prefix); it != byPath_.end(); ++it) {
    const std::string& path = it->first;
    if (path.compare(0, prefix.size(), prefix) != 0) break;
    const std::string name = path.substr(prefix.size());
    if (name.find('/') == std::string::npos) entries.push_back({name, it->second->isDir});
  }
  return std::nullopt;
}

Err EmbeddedTree::read(const std::string& path, std::string& bytes) const {
  const embedded::Entry* e = find(path);
  if (!e) return notFound("open", path);
  if (e->isDir) return fileError("read", path, "is a directory");
  bytes.assign(e->bytes, e->size);
  return std::nullopt;
}

}  // namespace qv
