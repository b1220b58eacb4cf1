// The controller stack wired as the service wires it (link, exchange, event loop, lighting,
// lifecycle, endpoints), with scaled-down timings, fake "sudo" and "stty" first on PATH,
// and a board simulator on the rig's first device node. For the controller's tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/pipeline_config.h"
#include "controller/controller_endpoints.h"
#include "controller/controller_lifecycle.h"
#include "core/log.h"
#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"
#include "lighting/lighting.h"
#include "support/fake_programs.h"
#include "support/kvor6_simulator.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation::testing {

class ControllerRig {
 public:
  // `scale` multiplies every wait; `version` is the simulated firmware. With
  // `lifecycleInit` each event loop runs the full initialisation (trigger mode, LED
  // schedule, status poll); without it a loop only connects and reads. `adjust` changes
  // single timings after scaling.
  explicit ControllerRig(double scale = 0.05, const std::string& version = "1.18.5",
                         bool lifecycleInit = true,
                         const std::function<void(Timings&)>& adjust = nullptr);
  ~ControllerRig();

  // Brings the link up as activation does (the record lists a board) and waits until the
  // event loop reads the board's replies.
  bool bringUp();
  // Waits until an exchange gets its reply, that is until an event loop reads the board.
  bool waitUntilReading();
  // Enables the link and starts one event loop directly (no firmware query), waits until
  // it reads, and forgets what the board has received so far.
  bool startReading();
  // The lines the board received that begin with one of "get ", "set ", "send ", "clear ".
  std::vector<std::string> boardCommands() const;

  TempDir dir;
  FakePrograms programs;
  LogLines log;
  Timings timings;
  std::unique_ptr<Kvor6Simulator> board;
  std::atomic<bool> recordListsBoard{true};
  DeviceInfoStore::Clock::time_point now;  // the clock the schedule and status poll see

  SerialLink link;
  CommandExchange exchange;
  DeviceInfoStore deviceInfo;
  PipelineClient pipeline;
  EventLoop loop;
  PipelineConfigStore config;
  Lighting lighting;
  ControllerLifecycle lifecycle;
  ControllerEndpoints endpoints;
};

}  // namespace activation::testing
