// The controller trigger input test ("kvor6_trigger_input"): the load takes the board from
// normal operation (BoardHold), opens a connection of its own (sTest), sets trigger input 1
// to rising edges and reads the board's lines until a trigger event arrives; the unload
// closes that connection and hands the board back. The page polls whether an event came.
//
// Ordering: the load runs as a task and the reply comes at once, so an unload may arrive
// while the load is still taking the board or connecting. The hold and the connection are
// taken and given back under one lock, and each load carries a run number that an unload
// (or a newer load) invalidates: a load overtaken before it reached the board gives up, a
// connection made by it is closed at once, and a reader only ever reads its own connection
// (a newer load closes the older one first). So the board never has two readers and no
// connection is left open after an unload.
//
// Threads: load tasks are owned by this object; the destructor closes the connection
// (waking a waiting reader), joins them and hands the board back. Handlers run on request
// threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "controller/board_hold.h"
#include "controller/controller_lifecycle.h"
#include "core/http.h"
#include "core/json.h"
#include "core/task_group.h"
#include "kvor6/serial_link.h"
#include "lighting/led_programming.h"

namespace activation {

struct Kvor6TriggerInputTestStatus {
  bool Result = false;  // "result": a trigger event came in the current run
};

Json toJson(const Kvor6TriggerInputTestStatus& status);

class Kvor6TriggerTest {
 public:
  Kvor6TriggerTest(SerialLink& link, ControllerLifecycle& lifecycle, LedProgrammer& programmer);
  ~Kvor6TriggerTest();
  Kvor6TriggerTest(const Kvor6TriggerTest&) = delete;
  Kvor6TriggerTest& operator=(const Kvor6TriggerTest&) = delete;

  // "/kvor6-trigger-input-test/load": starts a run as a task; the empty reply comes at once.
  void onKvor6TriggerInputLoad(const HttpRequest& request, HttpReply& reply);
  // "/kvor6-trigger-input-test/poll-status".
  void onKvor6TriggerInputPoll(const HttpRequest& request, HttpReply& reply);
  // "/kvor6-trigger-input-test/unload": the reply comes when the board has been handed back.
  void onKvor6TriggerInputUnload(const HttpRequest& request, HttpReply& reply);

  // Begins a run (result false, triggerTestRunning true) and starts its task.
  void startLoad();
  void triggerInputTestUnloadKvor6();

  Kvor6TriggerInputTestStatus status() const { return {result_.load()}; }
  bool triggerTestRunning() const { return triggerTestRunning_.load(); }
  // Whether the test holds a connection of its own now.
  bool connected() const;
  // The load tasks that have not ended yet.
  int loadTasks() const { return loadTasks_.load(); }

 private:
  void triggerInputTestLoadKvor6(std::stop_token stop, uint64_t run);
  // Closes the test connection. REQUIRES: mutex_ held.
  void closeTestConnectionLocked();

  SerialLink& link_;
  ControllerLifecycle& lifecycle_;
  LedProgrammer& programmer_;
  std::atomic<bool> result_{false};
  std::atomic<bool> triggerTestRunning_{false};
  std::atomic<int> loadTasks_{0};
  std::atomic<uint64_t> run_{0};  // the newest run; an unload also counts it up

  std::mutex retryMutex_;
  std::condition_variable_any retry_;  // notified when the test connection is closed

  mutable std::mutex mutex_;
  std::optional<BoardHold> hold_;      // GUARDED_BY(mutex_)
  std::shared_ptr<SerialPort> sTest_;  // GUARDED_BY(mutex_)
  TaskGroup tasks_;                    // last: joined before the state goes
};

}  // namespace activation
