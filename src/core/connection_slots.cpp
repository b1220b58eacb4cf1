#include "core/connection_slots.h"

#include <sys/socket.h>

#include <algorithm>

namespace activation {

void ConnectionSlots::Slot::waiting() {
  std::lock_guard lock(slots_.mutex_);
  waiting_ = true;
  waitingSince_ = Clock::now();
}

void ConnectionSlots::Slot::busy() {
  std::lock_guard lock(slots_.mutex_);
  waiting_ = false;
}

ConnectionSlots::ConnectionSlots(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

ConnectionSlots::SlotPtr ConnectionSlots::acquire(int fd) {
  std::lock_guard lock(mutex_);
  if (slots_.size() >= capacity_) {
    auto oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if ((*it)->waiting_ &&
          (oldest == slots_.end() || (*it)->waitingSince_ < (*oldest)->waitingSince_)) {
        oldest = it;
      }
    }
    if (oldest == slots_.end()) return nullptr;
    // Its thread sees the end of the connection and releases the slot; until then the slot
    // is out of the list, so it is never taken twice.
    ::shutdown((*oldest)->fd_, SHUT_RDWR);
    slots_.erase(oldest);
    ++taken_;
  }
  SlotPtr slot(new Slot(*this, fd));
  slots_.push_back(slot);
  return slot;
}

void ConnectionSlots::release(const SlotPtr& slot) {
  std::lock_guard lock(mutex_);
  slots_.remove(slot);
}

size_t ConnectionSlots::inUse() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

size_t ConnectionSlots::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

}  // namespace activation
