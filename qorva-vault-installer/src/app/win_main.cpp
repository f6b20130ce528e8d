// QorvaVault_Setup_v0.2.0.exe: a GUI program whose whole conversation is one message box.
#include <windows.h>

#include "core/setup.h"
#include "desktop/win32_desktop.h"
#include "payload/embedded_tree.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Setup programs are run from Downloads: never load a library from the program's folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  try {
    // The desktop holds the run lock until the box is dismissed and it goes.
    qv::Win32Desktop desktop;
    return qv::main(desktop, qv::EmbeddedTree::payload());
  } catch (...) {
    // Out of memory: there is nobody left to tell but the exit status.
    return qv::kExitFailed;
  }
}
