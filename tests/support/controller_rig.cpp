/*
 * Builds the controller stack for tests and lets them bring it up and inspect what the simulated
 * board received. The constructor wires each part to those declared before it, records fake sudo
 * and stty, starts the board simulator, and connects the event loop's init and watchdog and the
 * lighting programmer's recovery to the lifecycle. bringUp and startReading both end in
 * waitUntilReading, which polls with "get version" until a reply matches. startReading then clears
 * the board's received lines, so boardCommands shows only later traffic.
 */
#include "support/controller_rig.h"

#include <algorithm>
#include <thread>

namespace activation::testing {

namespace {

Timings adjusted(Timings timings, const std::function<void(Timings&)>& adjust) {
  if (adjust) adjust(timings);
  return timings;
}

}  // namespace

// Members are built in declaration order, so dir, timings and now exist before the parts that use
// them. Lighting and lifecycle read now and recordListsBoard through lambdas, so a test can change
// either later and be seen.
ControllerRig::ControllerRig(double scale, const std::string& version, bool lifecycleInit,
                             const std::function<void(Timings&)>& adjust)
    : timings(adjusted(Timings{}.scaled(scale), adjust)),
      now(std::chrono::system_clock::now()),
      link(dir.file("ttyACM"), timings),
      exchange(timings),
      deviceInfo(dir.file("deviceInfo"), now),
      pipeline("127.0.0.1:1", timings),
      loop(link, exchange, pipeline, deviceInfo),
      lighting(config, link, exchange, loop.states, timings, dir.file("pipeline-config.json"),
               [this] { return now; }),
      lifecycle(
          {link, exchange, loop, deviceInfo, config, lighting},
          [this] { return recordListsBoard.load(); }, timings, [this] { return now; }),
      endpoints(link, exchange, deviceInfo, lifecycle, timings) {
  programs.recordingProgram("sudo");
  programs.recordingProgram("stty");
  Kvor6Simulator::Options options;
  options.linkPath = dir.file("ttyACM0");
  options.version = version;
  board = std::make_unique<Kvor6Simulator>(options);
  config.set(withDefaults(PipelineConfig{}));
  if (lifecycleInit) {
    loop.setInit([this](const LoopToken& token) { return lifecycle.initKvor6(token); });
  }
  loop.setWatchdogStarter([this] { lifecycle.runKvorWdTicker(); });
  lighting.programmer().setRecovery([this] { lifecycle.enableKvor6(); });
}

// The recovery callback that captures this is dropped first, then the loop is stopped, both before
// any member is destroyed.
ControllerRig::~ControllerRig() {
  lighting.programmer().setRecovery(nullptr);
  loop.stop();
}

bool ControllerRig::bringUp() {
  lifecycle.enableKvor6();
  return waitUntilReading();
}

bool ControllerRig::startReading() {
  link.kvorEnabled.store(true);
  loop.start();
  bool reading = waitUntilReading();
  board->clearReceived();
  return reading;
}

// Waits 20 s whatever the scale, sleeping one command deadline between tries of get version.
bool ControllerRig::waitUntilReading() {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (exchange.sendCommandAndCompareResponseRegEx(link.kvor6Serial(), "get version", "",
                                                    kVersionHeader, kVersionHeader, kVersionPattern,
                                                    true)) {
      return true;
    }
    std::this_thread::sleep_for(timings.commandDeadline);
  }
  return false;
}

std::vector<std::string> ControllerRig::boardCommands() const {
  std::vector<std::string> commands;
  for (const std::string& line : board->receivedLines()) {
    for (const char* word : {"get ", "set ", "send ", "clear "}) {
      // rfind at position 0 is a prefix test, and the break keeps a line from being added twice.
      if (line.rfind(word, 0) == 0) {
        commands.push_back(line);
        break;
      }
    }
  }
  return commands;
}

}  // namespace activation::testing
