/*
 * A single worker thread pops posted functions in order and runs each one with the mutex released.
 * One condition variable serves posting, draining, stopping and task completion.
 */
#include "core/task_queue.h"

namespace activation {

TaskQueue::TaskQueue(size_t capacity) : capacity_(capacity), thread_([this] { run(); }) {}

TaskQueue::~TaskQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool TaskQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Only waiting tasks count against the capacity, not the running one. With capacity 3, one
    // running task plus three waiting ones are accepted, and a fifth post is refused.
    if (waiting_.size() >= capacity_) return false;
    waiting_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

void TaskQueue::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !running_; });
}

void TaskQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and everything posted has run
    std::function<void()> task = std::move(waiting_.front());
    waiting_.pop_front();
    // running_ lets drain() tell a popped but unfinished task from an empty queue; without it,
    // drain could return while the last task still runs.
    running_ = true;
    lock.unlock();
    task();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace activation
