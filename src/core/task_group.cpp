/*
 * Runs each spawned task on its own jthread. A shared done flag, set after the task returns, lets
 * the next spawn() move finished entries out of the list under the lock.
 */
#include "core/task_group.h"

namespace activation {

TaskGroup::~TaskGroup() { stopAll(); }

void TaskGroup::spawn(std::function<void(std::stop_token)> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // This list is declared before the lock, so it is destroyed after the lock is released, and the
  // joins of finished threads happen outside the mutex.
  std::list<Task> finished;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), tasks_, it);
    it = next;
  }
  tasks_.push_back(Task{std::jthread([task = std::move(task), done](std::stop_token stop) {
                          task(stop);
                          done->store(true);
                        }),
                        done});
}

void TaskGroup::stopAll() {
  std::list<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks.swap(tasks_);
  }
  // Every stop is requested before any join, so the tasks wind down together rather than one after
  // another.
  for (Task& task : tasks) task.thread.request_stop();
  tasks.clear();  // joins
}

}  // namespace activation
