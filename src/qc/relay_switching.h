// The relay test ("kvor6_relay_test"): each switching of relay 1 takes the board from
// normal operation (the first one takes the BoardHold), opens a short connection of its
// own, writes "set relay1 on" or "set relay1 off" directly (no reply is awaited) and closes
// it again; the unload switches the relay off and hands the board back. Switchings and the
// unload run one at a time, within their requests.
//
// Thread-safe: handlers run on request threads and serialise on one lock.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "controller/board_hold.h"
#include "controller/controller_lifecycle.h"
#include "core/http.h"
#include "core/timings.h"
#include "kvor6/serial_link.h"

namespace activation {

class RelaySwitching {
 public:
  RelaySwitching(SerialLink& link, ControllerLifecycle& lifecycle, const Timings& timings);
  // Hands the board back if a test still holds it (the relay is not switched).
  ~RelaySwitching() = default;
  RelaySwitching(const RelaySwitching&) = delete;
  RelaySwitching& operator=(const RelaySwitching&) = delete;

  // "/relay-test/open", "/relay-test/close", "/relay-test/unload": empty replies once done.
  void onRelayTestOpen(const HttpRequest& request, HttpReply& reply);
  void onRelayTestClose(const HttpRequest& request, HttpReply& reply);
  void onRelayTestUnload(const HttpRequest& request, HttpReply& reply);

  void relayTestOpenKvor6();
  void relayTestCloseKvor6();
  void relayTestUnloadKvor6();

  bool testRunning() const { return testRunning_.load(); }

 private:
  // One switching. REQUIRES: mutex_ held.
  void switchRelayLocked(const std::string& name, const std::string& command);

  SerialLink& link_;
  ControllerLifecycle& lifecycle_;
  const Timings timings_;
  std::atomic<bool> testRunning_{false};
  std::mutex mutex_;               // one switching or unload at a time
  std::optional<BoardHold> hold_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
