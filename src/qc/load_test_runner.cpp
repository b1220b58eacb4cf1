/*
 * Runs the CPU and GPU load test. A successful readLoadTestConfig installs the record as "stopped"
 * and starts the monitor thread once. onLoadTest toggles the test: it starts stress-ng and
 * ./gputest for TimeLength seconds, or kills both. Each loadTestCycle the monitor reads three
 * thermal zones. While a run is on, it also updates the record, its highest temperature and the
 * remaining time, passes the run when time is up and fails it on a sample above MaxTemp. All state
 * is under mutex_. The store pulls temperatures and a changed status through sync, which is
 * registered in the constructor and cleared in the destructor.
 */
#include "qc/load_test_runner.h"

#include <algorithm>

#include "core/default_headers.h"
#include "core/json_reply.h"
#include "core/log.h"
#include "qc/thermal_zones.h"
#include "qc/time_text.h"

namespace activation {

Json toJson(const LoadTestStatus& status) {
  Json json = Json::object();
  json["remainingTime"] = status.RemainingTime;
  json["tempAO"] = float32Json(status.TempAO);
  json["tempCPU"] = float32Json(status.TempCPU);
  json["tempGPU"] = float32Json(status.TempGPU);
  json["status"] = status.Status;
  return json;
}

LoadTestRunner::LoadTestRunner(ProductStore& store, const Timings& timings)
    : store_(store), timings_(timings), gpuDirectory_(store.root() + "/gputest") {
  // Registered at construction, so the store can call sync before any config read; the record then
  // holds zero temperatures.
  store_.setLoadTestSync([this](LoadTest& record) { sync(record); });
}

LoadTestRunner::~LoadTestRunner() {
  // Cleared first so the store stops calling into this object. The monitor is then joined before
  // the processes are released.
  store_.setLoadTestSync(nullptr);
  monitor_.request_stop();
  // Not joinable when no config read ever succeeded.
  if (monitor_.joinable()) monitor_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  cpuTestCmd_.reset();  // kills and reaps
  gpuTestCmd_.reset();
}

Status LoadTestRunner::readLoadTestConfig(LoadTest* record) {
  Status status = activation::readLoadTestConfig(store_.productDirectory(), record);
  if (!status.ok()) return status;
  std::lock_guard<std::mutex> lock(mutex_);
  loadTest_ = *record;  // its status is "stopped" now
  loadTestStatus_.Status = "stopped";
  // Only the first successful read starts the monitor; later reads replace loadTest_ and reuse the
  // thread.
  if (!monitor_.joinable()) {
    monitor_ = std::jthread([this](std::stop_token stop) { monitorDevice(stop); });
  }
  return Status::Ok();
}

void LoadTestRunner::onLoadTest(const HttpRequest&, HttpReply& reply) {
  setDefaultHeaders(reply);
  std::lock_guard<std::mutex> lock(mutex_);
  // One endpoint toggles: a request during a run stops it with status "stopped", not "passed".
  if (loadTestStarted_) {
    stopTestLocked();
  } else {
    startTestLocked();
  }
}

void LoadTestRunner::onLoadPollStatus(const HttpRequest&, HttpReply& reply) {
  LoadTestStatus status = loadTestStatus();
  Json json = toJson(status);
  // The product info is saved and the menu item set on every poll outside a run, including
  // repeated polls while stopped. The save's result is ignored.
  if (status.Status != "started") {
    (void)store_.saveProductInfo();
    store_.setMenuItem("jetson_load", status.Status);
  }
  setDefaultHeaders(reply);
  writeJsonReply(reply, json);
}

LoadTestStatus LoadTestRunner::loadTestStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loadTestStatus_;
}

LoadTest LoadTestRunner::loadTest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loadTest_;
}

void LoadTestRunner::startTestLocked() {
  if (loadTestStarted_) {
    stopTestLocked();
    return;
  }
  // Both programs get the same length, e.g. TimeLength 60 passes "60" to stress-ng's -t and to
  // gputest.
  const std::string seconds = std::to_string(loadTest_.TimeLength);
  auto cpu = ProcessGroup::start(ProcessSpec{"stress-ng", {"--matrix", "0", "-t", seconds}, ""});
  if (!cpu.ok()) {
    logPrint("Failed to start cmd:", cpu.error());
    return;
  }
  cpuTestCmd_ = std::move(*cpu);
  auto gpu = ProcessGroup::start(ProcessSpec{"./gputest", {seconds}, gpuDirectory_});
  if (!gpu.ok()) {
    // If gputest cannot start, stress-ng is killed, so no half run goes on; loadTestStarted_ stays
    // false.
    cpuTestCmd_->kill();
    logPrint("Failed to start cmd:", gpu.error());
    return;
  }
  gpuTestCmd_ = std::move(*gpu);
  loadTestStarted_ = true;
  setStatusLocked("started");
  // Only the end time is kept; the monitor derives the remaining time from it.
  finishTime_ = Clock::now() + std::chrono::seconds(loadTest_.TimeLength);
  logLine("Load test started");
}

void LoadTestRunner::stopTestLocked() {
  if (cpuTestCmd_) cpuTestCmd_->kill();
  if (gpuTestCmd_) gpuTestCmd_->kill();
  loadTestStarted_ = false;
  setStatusLocked("stopped");
  logLine("Load test stopped");
}

void LoadTestRunner::setStatusLocked(const std::string& status) {
  loadTestStatus_.Status = status;
  loadTest_.Status = status;
  // Marks the status for sync, which copies it once into the store's record.
  statusChanged_ = true;
}

void LoadTestRunner::sync(LoadTest& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  record.TempAO = loadTest_.TempAO;
  record.TempCPU = loadTest_.TempCPU;
  record.TempGPU = loadTest_.TempGPU;
  record.HighestTemp = loadTest_.HighestTemp;
  // A status restored from the product record or emptied by a deactivation stays until
  // the test itself changes it.
  if (statusChanged_) {
    record.Status = loadTest_.Status;
    statusChanged_ = false;
  }
}

void LoadTestRunner::monitorCycle() {
  // Zones 0, 1 and 2 give AO, CPU and GPU. They are read before taking mutex_, so a slow read does
  // not block the handlers.
  const float ao = getTemperature(0) / 1000;
  const float cpu = getTemperature(1) / 1000;
  const float gpu = getTemperature(2) / 1000;
  std::lock_guard<std::mutex> lock(mutex_);
  loadTestStatus_.TempAO = ao;
  loadTestStatus_.TempCPU = cpu;
  loadTestStatus_.TempGPU = gpu;
  // The status always shows the latest temperatures; the record and its highest value change only
  // during a run.
  if (!loadTestStarted_) return;
  loadTest_.TempAO = ao;
  loadTest_.TempCPU = cpu;
  loadTest_.TempGPU = gpu;
  loadTest_.HighestTemp = std::max({loadTest_.HighestTemp, ao, cpu, gpu});
  const auto left = finishTime_ - Clock::now();
  // The cast truncates, e.g. 2.7 s left shows as 2 s; a negative remainder is clamped to 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  loadTestStatus_.RemainingTime = timeToString(seconds < 0 ? 0 : seconds);
  if (left <= Clock::duration::zero() && loadTestStatus_.Status == "started") {
    stopTestLocked();
    setStatusLocked("passed");
  }
  // Also in the cycle that has just passed the run: a last sample above the maximum fails it.
  const float max = loadTest_.MaxTemp;
  // Runs even after a pass in this cycle, so a sample above MaxTemp turns "passed" into "failed".
  if (ao > max || cpu > max || gpu > max) {
    stopTestLocked();
    setStatusLocked("failed");
  }
}

void LoadTestRunner::monitorDevice(std::stop_token stop) {
  while (!stop.stop_requested()) {
    monitorCycle();
    std::unique_lock<std::mutex> lock(waitMutex_);
    // The predicate is always false and nothing in this file notifies wake_, so only the period or
    // a stop ends the wait.
    wake_.wait_for(lock, stop, timings_.loadTestCycle, [] { return false; });
  }
}

}  // namespace activation
