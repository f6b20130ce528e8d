// The setup program built for this host: same install steps, POSIX file system underneath.
#include "core/setup.h"
#include "desktop/posix_desktop.h"
#include "payload/embedded_tree.h"

int main() {
  qv::PosixDesktop desktop;
  qv::main(desktop, qv::EmbeddedTree::payload());
  return 0;
}
