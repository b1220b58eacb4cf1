// Latency of one trigger through the controller link: from just before the board simulator
// writes "event trigger N" to the moment a loopback pipeline service has the request. The
// event loop runs as in the service, with its real timings (only the pause before the
// version probe is cut, so that the board is found quickly) and its log lines on standard
// error. Each trigger is sent after the previous one has arrived.
//
// Usage: trigger_latency [events] 2>/dev/null   (default 1000 events)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_client.h"
#include "core/log.h"
#include "core/timings.h"
#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"
#include "support/fake_pipeline_server.h"
#include "support/fake_programs.h"
#include "support/kvor6_simulator.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDeadline{5000};

// Passes every log line on to standard error, as the service's logger does, and tells when
// the link has stored its connection to the board.
class ConnectionWatch {
 public:
  bool waitConnected() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [this] { return connected_; });
  }

 private:
  void onLine(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    if (line.ends_with(" connected")) {
      std::lock_guard<std::mutex> lock(mutex_);
      found_ = true;
    } else if (line == "after connectToSerial") {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = found_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool found_ = false;
  bool connected_ = false;
  LogCapture capture_{[this](std::string_view line) { onLine(line); }};
};

long long micros(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

int run(int events) {
  testing::TempDir dir;
  testing::FakePrograms programs;  // the link runs "sudo chmod" and "stty" on each node
  programs.recordingProgram("sudo");
  programs.recordingProgram("stty");
  testing::FakePipelineServer server;
  testing::Kvor6Simulator board({.linkPath = dir.file("ttyACM0")});
  ConnectionWatch watch;

  Timings timings;
  timings.serialProbeWait = 10ms;
  SerialLink link(dir.file("ttyACM"), timings);
  CommandExchange exchange(timings);
  DeviceInfoStore deviceInfo(dir.file("deviceInfo"), std::chrono::system_clock::now());
  PipelineClient pipeline(server.host(), timings);
  EventLoop loop(link, exchange, pipeline, deviceInfo);
  link.kvorEnabled = true;
  loop.start();
  if (!watch.waitConnected()) {
    std::fprintf(stderr, "trigger_latency: the event loop did not connect to the simulator\n");
    return 1;
  }

  std::vector<Clock::time_point> sent;
  sent.reserve(events);
  for (int n = 1; n <= events; ++n) {
    sent.push_back(Clock::now());
    if (!board.inject("event trigger " + std::to_string(n)) ||
        !server.waitForRequests(n, kDeadline)) {
      std::fprintf(stderr, "trigger_latency: trigger %d did not arrive\n", n);
      return 1;
    }
  }
  loop.stop();

  const auto requests = server.requests();
  std::vector<long long> latencies;
  for (int i = 0; i < events; ++i) latencies.push_back(micros(requests[i].arrived - sent[i]));
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](int p) {
    size_t rank = (latencies.size() * p + 99) / 100;  // nearest rank
    return latencies[std::max<size_t>(rank, 1) - 1];
  };
  std::printf("count %zu\np50 %lld us\np99 %lld us\nmax %lld us\n", latencies.size(),
              percentile(50), percentile(99), latencies.back());
  return 0;
}

}  // namespace
}  // namespace activation

int main(int argc, char** argv) {
  int events = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (events < 1) {
    std::fprintf(stderr, "usage: trigger_latency [events]\n");
    return 2;
  }
  activation::initHttpClientLibrary();
  return activation::run(events);
}
