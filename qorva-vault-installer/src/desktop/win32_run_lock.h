#pragma once
// One setup run at a time in the user's session. A double double-click starts two setup
// programs; the second waits here until the first has ended and then finds its version
// marker, so it runs as an update instead of writing the same files at the same moment.

namespace qv {

class RunLock {
 public:
  // Returns once no other setup run holds the lock.
  RunLock();
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  void* mutex_ = nullptr;
  bool owned_ = false;
};

}  // namespace qv
