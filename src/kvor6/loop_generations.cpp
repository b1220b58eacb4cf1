/*
 * A generation counter for abandoning loops. next() and abandonAll() bump the counter under the
 * mutex and wake every sleeper, and each sleeper in sleepFor() then rechecks isCurrent() and
 * returns. runIfCurrent() holds the same mutex while its step runs, so no bump can fall between
 * its check and the step.
 */
#include "kvor6/loop_generations.h"

namespace activation {

uint64_t LoopGenerations::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t generation = current_.fetch_add(1) + 1;
  changed_.notify_all();
  return generation;
}

void LoopGenerations::abandonAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.store(true);
  current_.fetch_add(1);
  changed_.notify_all();
}

bool LoopGenerations::isCurrent(uint64_t generation) const {
  return !closed_.load() && current_.load() == generation;
}

bool LoopGenerations::sleepFor(uint64_t generation, std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns true when the predicate turned true, that is when the generation was
  // abandoned, so the result is negated.
  return !changed_.wait_for(lock, duration, [&] { return !isCurrent(generation); });
}

bool LoopGenerations::runIfCurrent(uint64_t generation, const std::function<void()>& step) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrent(generation)) return false;
  step();
  return true;
}

}  // namespace activation
