// The real binary with its documented timings, a board simulator on its serial node and a
// loopback pipeline service: the controller link comes up from the product record, triggers
// reach the pipeline, and set-config reprograms the board.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/kvor6_simulator.h"
#include "support/service_process.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;

// A pipeline service on 127.0.0.1 that records the targets of the requests it gets.
class PipelineRecorder {
 public:
  PipelineRecorder() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(request.target);
      arrived_.notify_all();
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PipelineRecorder() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::optional<std::string> waitForTarget(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, deadline, [this] { return !targets_.empty(); })) {
      return std::nullopt;
    }
    return targets_.front();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> targets_;
};

TEST(ControllerE2E, LinkFollowsTheRecordForwardsTriggersAndAppliesSettings) {
  ServiceProcess service;
  PipelineRecorder pipeline;
  testing::TempDir& dir = service.workdir();
  service.setConfig(
      "{\"server\": \"http://127.0.0.1:1/\", \"timeout\": 5, \"pipeline_host\": "
      "\"127.0.0.1:" +
      std::to_string(pipeline.port()) + "\", \"kvor6_device_prefix\": \"" + dir.file("dev/ttyACM") +
      "\"}");
  dir.write("product/productinfo.json",
            R"({"model": "M", "part_number": "P", "revision": "A", "serial_number": "SN1",
                "components": [{"name": "KVOR", "type": "KVOR6_card"}]})");
  testing::Kvor6Simulator::Options options;
  options.linkPath = dir.file("dev/ttyACM0");
  testing::Kvor6Simulator board(options);

  ASSERT_TRUE(service.start()) << service.log();
  auto firmware = service.get("/kvor6/get-firmware");
  EXPECT_EQ(firmware.body, "{\n\t\"kvor6firmware\": \"1.18.5\"\n}");
  EXPECT_EQ(firmware.contentType, "text/plain; charset=utf-8");

  // Initialisation: settle, trigger mode, then the LED programming of mode "off".
  EXPECT_TRUE(board.waitForLine("set trigger1_mode disabled", 30s)) << service.log();
  EXPECT_TRUE(board.waitForLine("set led1_int 100", 20s)) << service.log();
  EXPECT_TRUE(board.waitForLine("get led2_int", 20s)) << service.log();

  board.inject("event trigger 1");
  auto trigger = pipeline.waitForTarget(10s);
  ASSERT_TRUE(trigger.has_value()) << service.log();
  EXPECT_EQ(trigger->rfind("/api/v2/trigger?trigger_timestamp=", 0), 0u) << *trigger;
  EXPECT_NE(trigger->find("&trigger_source=KVOR6"), std::string::npos) << *trigger;

  board.clearReceived();
  auto applied = service.request(
      "POST", "/kvor6/set-config",
      R"({"trigger_mode": "rising", "led_mode": "on", "ilm_intensity": 80, "led_intensity": 90,
          "led1_on": true, "led1_intensity": 100, "led_mi": true})");
  EXPECT_EQ(applied.status, 200);
  EXPECT_EQ(applied.body, "");
  std::string stored = dir.read("pipeline-config.json");
  EXPECT_EQ(stored.rfind("{\n\t\"trigger_mode\": \"rising\",\n\t\"led_mode\": \"on\",", 0), 0u)
      << stored;
  EXPECT_TRUE(board.waitForLine("set trigger1_mode rising", 10s));
  EXPECT_TRUE(board.waitForLine("set led2 1", 20s)) << service.log();
  EXPECT_TRUE(board.waitForLine("set ilm1_int 80", 20s)) << service.log();

  // A second command hidden in the trigger mode, and a body-less GET (an <img> on any page
  // can send one), change nothing: not the file, not the board.
  stored = dir.read("pipeline-config.json");
  board.clearReceived();
  auto injected =
      service.request("POST", "/kvor6/set-config", R"({"trigger_mode": "rising\nset relay1 on"})");
  EXPECT_EQ(injected.status, 200);
  EXPECT_EQ(injected.body, "");
  EXPECT_EQ(service.get("/kvor6/set-config").status, 200);
  EXPECT_TRUE(service.waitForLog("OnKvor6SetConfig refused", 5s));
  EXPECT_TRUE(service.waitForLog("OnKvor6SetConfig failed", 5s));
  EXPECT_EQ(dir.read("pipeline-config.json"), stored);
  std::this_thread::sleep_for(3s);
  for (const std::string& line : board.receivedLines()) {
    EXPECT_EQ(line.find("relay1"), std::string::npos) << line;
    EXPECT_EQ(line.find("trigger1_mode"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace activation
