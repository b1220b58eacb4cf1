// TaskQueue: tasks run one after the other, in the order they were posted, on a thread the
// queue owns. At most `capacity` tasks wait; post() refuses more rather than block, so the
// poster (the board's reader, say) never waits on a slow task. The destructor lets the tasks
// already posted run, then joins the thread: a task that must not delay the end checks a
// flag of its owner's. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace activation {

class TaskQueue {
 public:
  explicit TaskQueue(size_t capacity);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues `task`; false (and the task dropped) when `capacity` tasks are waiting already.
  bool post(std::function<void()> task);
  // Waits until every task posted before the call has run.
  void drain();

 private:
  void run();

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;  // GUARDED_BY(mutex_)
  bool running_ = false;                       // GUARDED_BY(mutex_): a task is running
  bool stopping_ = false;                      // GUARDED_BY(mutex_)
  std::thread thread_;                         // last: started once the rest exists
};

}  // namespace activation
