#include "qc/kvor6_trigger_test.h"

#include <chrono>

#include "core/json_reply.h"
#include "core/log.h"
#include "kvor6/one_shot_query.h"

namespace activation {

Json toJson(const Kvor6TriggerInputTestStatus& status) {
  Json json = Json::object();
  json["result"] = status.Result;
  return json;
}

Kvor6TriggerTest::Kvor6TriggerTest(SerialLink& link, ControllerLifecycle& lifecycle,
                                   LedProgrammer& programmer)
    : link_(link), lifecycle_(lifecycle), programmer_(programmer) {}

Kvor6TriggerTest::~Kvor6TriggerTest() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++run_;
    link_.kvorTestEnabled.store(false);
    closeTestConnectionLocked();
  }
  tasks_.stopAll();
  std::lock_guard<std::mutex> lock(mutex_);
  hold_.reset();
}

bool Kvor6TriggerTest::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sTest_ != nullptr;
}

void Kvor6TriggerTest::onKvor6TriggerInputLoad(const HttpRequest&, HttpReply&) { startLoad(); }

void Kvor6TriggerTest::onKvor6TriggerInputPoll(const HttpRequest&, HttpReply& reply) {
  writeJsonReply(reply, toJson(status()));
}

void Kvor6TriggerTest::onKvor6TriggerInputUnload(const HttpRequest&, HttpReply&) {
  triggerInputTestUnloadKvor6();
}

void Kvor6TriggerTest::startLoad() {
  const uint64_t run = ++run_;
  triggerTestRunning_.store(true);
  result_.store(false);
  ++loadTasks_;
  tasks_.spawn([this, run](std::stop_token stop) {
    triggerInputTestLoadKvor6(stop, run);
    --loadTasks_;
  });
}

void Kvor6TriggerTest::triggerInputTestLoadKvor6(std::stop_token stop, uint64_t run) {
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_.load() != run) return;  // unloaded or replaced before it reached the board
    result_.store(false);            // an older run's reader can no longer set it
    // A run that is replaced gives its connection up first: one reader at a time.
    closeTestConnectionLocked();
    link_.kvorTestEnabled.store(false);
    if (!hold_) hold_.emplace(lifecycle_, std::chrono::milliseconds(0));
    port = link_.connectToSerial();
    if (!port) {
      logLine("Failed to connect to KVOR6");
      return;
    }
    sTest_ = port;
    link_.kvorTestEnabled.store(true);
  }
  programmer_.setTriggerMode("rising", port);

  LineReader reader(port, 4096);
  while (link_.kvorTestEnabled.load() && !port->isClosed() && !stop.stop_requested()) {
    std::string line = readKvor6Result(reader);
    logLine("Trigger input test: " + line);
    if (line.empty()) {
      // A failed read (the board gone): try again after a pause rather than at once.
      std::unique_lock<std::mutex> lock(retryMutex_);
      retry_.wait_for(lock, stop, link_.timings().replyReaderRetry,
                      [&] { return port->isClosed(); });
      continue;
    }
    if (line.rfind("event trigger", 0) != 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_.load() != run) return;
    logLine("Trigger input test: successfull");
    result_.store(true);
    link_.kvorTestEnabled.store(false);
  }
}

void Kvor6TriggerTest::triggerInputTestUnloadKvor6() {
  logLine("triggerInputTestUnloadKvor6 started");
  if (!triggerTestRunning_.exchange(false)) return;
  ++run_;  // a load that has not reached the board yet gives up
  link_.kvorTestEnabled.store(false);
  std::lock_guard<std::mutex> lock(mutex_);
  link_.kvorTestEnabled.store(false);
  closeTestConnectionLocked();  // also ends a read that waits for a line
  hold_.reset();                // enableKvor6
}

void Kvor6TriggerTest::closeTestConnectionLocked() {
  if (!sTest_) return;
  link_.stopKvor6(sTest_, std::chrono::milliseconds(0));
  sTest_.reset();
  {
    std::lock_guard<std::mutex> lock(retryMutex_);  // no lost wake-up for a pausing reader
  }
  retry_.notify_all();
}

}  // namespace activation
