// The setup program built for this host: same install steps, POSIX file system underneath.
#include <cstdlib>

#include "core/setup.h"
#include "desktop/posix_desktop.h"
#include "payload/embedded_tree.h"

int main() {
  // Tests of the stand-in may shorten the time limit of captured runs; the Windows program
  // has no such setting.
  const char* cap = std::getenv("QV_STANDIN_TIME_LIMIT_SECONDS");
  qv::PosixDesktop desktop(stdout, cap ? static_cast<unsigned>(std::strtoul(cap, nullptr, 10)) : 0);
  return qv::main(desktop, qv::EmbeddedTree::payload());
}
