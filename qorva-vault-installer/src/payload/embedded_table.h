#pragma once
// The payload as generated at build time (see tools/embed_assets.cpp).
#include <cstddef>

namespace qv::embedded {

struct Entry {
  const char* path;
  std::size_t pathSize;
  bool isDir;
  const char* bytes;
  std::size_t size;
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace qv::embedded
