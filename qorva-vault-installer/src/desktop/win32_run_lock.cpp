#include "desktop/win32_run_lock.h"

#include <windows.h>

namespace qv {

namespace {

// Local\: the session's namespace, which needs no privilege. No version in the name: any
// two versions write the same files.
const wchar_t* const kMutexName = L"Local\\OndrelWorks.QorvaVault.Setup";

}  // namespace

RunLock::RunLock() : mutex_(CreateMutexW(nullptr, FALSE, kMutexName)) {
  // Without the mutex (the name taken by another user's object, say) the run goes on alone:
  // installing unguarded beats not installing.
  if (!mutex_) return;
  const DWORD r = WaitForSingleObject(mutex_, INFINITE);
  // Abandoned: the earlier run died holding it. The lock is ours all the same.
  owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

RunLock::~RunLock() {
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

}  // namespace qv
