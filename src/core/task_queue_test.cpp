#include "core/task_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace activation {
namespace {

TEST(TaskQueueTest, RunsTasksInOrderAndRefusesBeyondItsCapacityWithoutWaiting) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::vector<int> ran;  // written by the queue's thread only
  {
    TaskQueue queue(3);
    // The first task holds the thread, so the next ones wait.
    ASSERT_TRUE(queue.post([&] {
      started.set_value();
      released.wait();
      ran.push_back(0);
    }));
    started.get_future().wait();
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(queue.post([&ran, i] { ran.push_back(i); }));
    }
    EXPECT_FALSE(queue.post([&ran] { ran.push_back(99); }));  // the poster is not held up
    release.set_value();
    queue.drain();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(queue.post([&ran] { ran.push_back(4); }));
  }  // the destructor runs what was posted
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace activation
