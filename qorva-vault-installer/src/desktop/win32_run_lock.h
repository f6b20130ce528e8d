#pragma once
// One setup run at a time in the user's session. A second start (a double double-click, or a
// start while the first run's box hides behind the page it opened) must not wait unseen and
// then install again: it finds the run that holds the lock and brings its box to the front.
#include "core/desktop.h"

namespace qv {

class RunGuard {
 public:
  RunGuard() = default;
  ~RunGuard();
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

  // Takes the lock without waiting; held until this object goes.
  RunLock acquire();
  // Brings a visible window of the run that holds the lock to the front.
  bool raiseHolder() const;

 private:
  void* mutex_ = nullptr;
  void* holderInfo_ = nullptr;  // shared memory that tells other runs the holder's process id
  bool owned_ = false;
};

}  // namespace qv
