// A group of background tasks with one owner: each task runs on a thread of its own, the
// threads of finished tasks are joined as new ones start, and the destructor asks every
// task to stop (its stop_token) and joins them all. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace activation {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void(std::stop_token)> task);
  // Asks every task to stop and joins them; the group can be used again afterwards.
  void stopAll();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Task> tasks_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
