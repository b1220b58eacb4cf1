/*
 * The relay test's switching. The handlers log a line and call the Kvor6 methods, which serialise
 * on mutex_. A switching takes the BoardHold on first use, opens a connection, writes the command
 * without awaiting a reply, closes the connection through stopKvor6 and marks the test running.
 * The unload acts only while the test is running: it switches relay 1 off, clears the flag and
 * releases the hold.
 */
#include "qc/relay_switching.h"

#include "core/log.h"

namespace activation {

RelaySwitching::RelaySwitching(SerialLink& link, ControllerLifecycle& lifecycle,
                               const Timings& timings)
    : link_(link), lifecycle_(lifecycle), timings_(timings) {}

void RelaySwitching::onRelayTestOpen(const HttpRequest&, HttpReply&) {
  logLine("onRelayTestOpen started");
  relayTestOpenKvor6();
}

void RelaySwitching::onRelayTestClose(const HttpRequest&, HttpReply&) {
  logLine("onRelayTestClose started");
  relayTestCloseKvor6();
}

void RelaySwitching::onRelayTestUnload(const HttpRequest&, HttpReply&) {
  logLine("onRelayTestUnload started");
  relayTestUnloadKvor6();
}

void RelaySwitching::relayTestOpenKvor6() {
  std::lock_guard<std::mutex> lock(mutex_);
  switchRelayLocked("relayTestOpenKvor6", "set relay1 on\n");
}

void RelaySwitching::relayTestCloseKvor6() {
  std::lock_guard<std::mutex> lock(mutex_);
  switchRelayLocked("relayTestCloseKvor6", "set relay1 off\n");
}

void RelaySwitching::relayTestUnloadKvor6() {
  logLine("relayTestUnloadKvor6 started");
  std::lock_guard<std::mutex> lock(mutex_);
  // With no switching before it, the unload leaves only its two log lines.
  if (!testRunning_.load()) return;
  // The switching off is logged under the close name.
  switchRelayLocked("relayTestCloseKvor6", "set relay1 off\n");
  testRunning_.store(false);
  // Destroying the BoardHold hands the board back, and the tests see "enableKvor6 called" logged
  // once.
  hold_.reset();  // enableKvor6
}

void RelaySwitching::switchRelayLocked(const std::string& name, const std::string& command) {
  logLine(name + " started");
  // The first switching takes the board; later ones find normal operation stopped already.
  if (!hold_) hold_.emplace(lifecycle_, timings_.relayStop);
  std::shared_ptr<SerialPort> sRelayTest = link_.connectToSerial();
  // A failed connection is only logged, and the test still counts as running, so a later unload
  // still hands the board back.
  if (!sRelayTest) {
    logLine("Failed to connect to KVOR6");
  } else {
    logLine(name + " - connected");
    Status written = sRelayTest->write(command);
    if (!written.ok()) logPrint("Failed to open relay:", written.message());
  }
  // stopKvor6 is called on both paths, with a zero wait.
  link_.stopKvor6(sRelayTest, std::chrono::milliseconds(0));
  testRunning_.store(true);
}

}  // namespace activation
