// The load test ("jetson_load"): the processor load "stress-ng" and the graphics load
// "./gputest" run for the configured time while the monitor samples the three thermal zones
// once a cycle; the run passes when its time is over and fails as soon as a temperature is
// above the maximum. Each load program runs in a process group of its own: stopping the test
// kills every process of both groups and reaps the children.
//
// Threads: the monitor runs on a thread of its own, started by readLoadTestConfig and
// joined by the destructor (the service never ends it). Handlers run on request threads.
// One lock (mutex_) guards the state below; it is taken after productInfoMutex and never
// held while calling into the product store.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/http.h"
#include "core/json.h"
#include "core/process_group.h"
#include "core/timings.h"
#include "product/product_store.h"
#include "product/qc_tests.h"

namespace activation {

// The poll reply.
struct LoadTestStatus {
  std::string RemainingTime;  // "remainingTime"
  float TempAO = 0;           // "tempAO"
  float TempCPU = 0;          // "tempCPU"
  float TempGPU = 0;          // "tempGPU"
  std::string Status;         // "status"
};

Json toJson(const LoadTestStatus& status);

class LoadTestRunner {
 public:
  using Clock = std::chrono::steady_clock;

  // The load programs' working directory is "<store.root()>/gputest". Registers itself with
  // the store as the source of the live load test record.
  LoadTestRunner(ProductStore& store, const Timings& timings);
  // Stops the monitor, kills the load programs, and unregisters from the store.
  ~LoadTestRunner();
  LoadTestRunner(const LoadTestRunner&) = delete;
  LoadTestRunner& operator=(const LoadTestRunner&) = delete;

  // Reads "product/jetson_load.json" into `record` (the product state's load test) and into
  // the live state; on success both statuses become "stopped" and the monitor starts (once).
  // REQUIRES: productInfoMutex held by the caller (start-up reads all definitions under it).
  Status readLoadTestConfig(LoadTest* record);

  // "/jetson-load-test/load-test": stops a running test, else starts one.
  void onLoadTest(const HttpRequest& request, HttpReply& reply);
  // "/jetson-load-test/poll-status": the status as JSON; once the test is not running, the
  // product record is saved and the menu item marked.
  void onLoadPollStatus(const HttpRequest& request, HttpReply& reply);

  // One monitor cycle (the monitor thread runs it once per cycle period).
  void monitorCycle();

  LoadTestStatus loadTestStatus() const;
  LoadTest loadTest() const;

 private:
  // REQUIRES: mutex_ held.
  void startTestLocked();
  void stopTestLocked();
  void setStatusLocked(const std::string& status);
  // Copies the live values into the product state's record. REQUIRES: productInfoMutex held.
  void sync(LoadTest& record);
  void monitorDevice(std::stop_token stop);

  ProductStore& store_;
  const Timings timings_;
  const std::string gpuDirectory_;

  mutable std::mutex mutex_;
  LoadTest loadTest_;                         // GUARDED_BY(mutex_)
  LoadTestStatus loadTestStatus_;             // GUARDED_BY(mutex_)
  bool loadTestStarted_ = false;              // GUARDED_BY(mutex_)
  bool statusChanged_ = false;                // GUARDED_BY(mutex_): not yet copied into the record
  Clock::time_point finishTime_;              // GUARDED_BY(mutex_)
  std::unique_ptr<ProcessGroup> cpuTestCmd_;  // GUARDED_BY(mutex_)
  std::unique_ptr<ProcessGroup> gpuTestCmd_;  // GUARDED_BY(mutex_)

  std::mutex waitMutex_;
  std::condition_variable_any wake_;
  std::jthread monitor_;  // last: stopped and joined before the state goes
};

}  // namespace activation
