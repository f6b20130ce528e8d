#pragma once
// The payload tree compiled into the program.
#include <map>
#include <string>

#include "core/payload_tree.h"
#include "payload/embedded_table.h"

namespace qv {

class EmbeddedTree : public PayloadTree {
 public:
  EmbeddedTree(const embedded::Entry* entries, std::size_t count);
  // The table generated from the payload folder.
  static const EmbeddedTree& payload();

  Err stat(const std::string& path, bool& isDir) const override;
  Err list(const std::string& dir, std::vector<TreeEntry>& entries) const override;
  Err read(const std::string& path, std::string& bytes) const override;

 private:
  const embedded::Entry* find(const std::string& path) const;
  std::map<std::string, const embedded::Entry*> byPath_;
};

}  // namespace qv
