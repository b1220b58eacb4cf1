// TerminationSignal: SIGTERM and SIGINT, turned into a call on a thread of their own. While
// an instance lives, either signal makes it call `onSignal` once (the handler only writes to
// a descriptor; the call runs on the instance's thread, where anything may be done). The
// signal mask is left alone, so child programs start with the usual one. The destructor
// restores the default dispositions and joins the thread. One instance at a time.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/unique_fd.h"

namespace activation {

class TerminationSignal {
 public:
  explicit TerminationSignal(std::function<void()> onSignal);
  ~TerminationSignal();
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;

 private:
  UniqueFd wake_;  // an eventfd, written by the handler and by the destructor
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace activation
