// ConnectionSlots: the bound on the server's concurrent connections. Every connection holds
// a slot while it lives and says whether it is waiting for a request (idle between requests,
// or its head not yet complete) or busy (its body, handler or reply). When every slot is
// taken, a new connection takes the slot of the connection that has waited longest, whose
// socket is shut down; so clients that open connections and trickle bytes, however many,
// cannot lock an operator out. Busy connections are never taken: when all are busy, the new
// connection is refused.
//
// A slot must be released before its connection's socket is closed (the shutdown of a taken
// slot and the release are serialised, so a descriptor number is never shut down after its
// owner closed it). Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace activation {

class ConnectionSlots {
 public:
  using Clock = std::chrono::steady_clock;

  class Slot {
   public:
    // Waiting for a request since now, or busy.
    void waiting();
    void busy();

   private:
    friend class ConnectionSlots;
    explicit Slot(ConnectionSlots& slots, int fd) : slots_(slots), fd_(fd) {}
    ConnectionSlots& slots_;
    const int fd_;
    Clock::time_point waitingSince_ = Clock::now();  // GUARDED_BY(slots_.mutex_)
    bool waiting_ = true;                            // GUARDED_BY(slots_.mutex_)
  };
  using SlotPtr = std::shared_ptr<Slot>;

  explicit ConnectionSlots(size_t capacity);

  // A slot for the connection on socket `fd`, taking the longest-waiting one when all are
  // taken; null when every connection is busy.
  SlotPtr acquire(int fd);
  // Gives the slot back. REQUIRES: before `fd` is closed.
  void release(const SlotPtr& slot);

  size_t inUse() const;
  // Connections whose slot was taken so far.
  size_t taken() const;

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<SlotPtr> slots_;  // GUARDED_BY(mutex_)
  size_t taken_ = 0;          // GUARDED_BY(mutex_)
};

}  // namespace activation
