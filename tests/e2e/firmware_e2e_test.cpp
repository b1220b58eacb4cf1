// The firmware update through the real binary: a board simulator on the serial node, the
// board's upload script replaced by a small fake, and "sudo" running it as a plain program.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/kvor6_simulator.h"
#include "support/log_lines.h"
#include "support/service_process.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;

class FirmwareE2E : public ::testing::Test {
 protected:
  FirmwareE2E() {
    testing::TempDir& dir = service_.workdir();
    service_.setConfig(R"({"server": "http://127.0.0.1:1/", "kvor6_device_prefix": ")" +
                       dir.file("dev/ttyACM") + "\"}");
    dir.write("product/productinfo.json",
              R"({"model": "M", "part_number": "P", "revision": "A", "serial_number": "SN1",
                  "components": [{"name": "KVOR", "type": "KVOR6_card"}]})");
    // sudo runs the copied upload script and the real chmod (the one on PATH is a fake);
    // everything else it only records.
    service_.programs().scriptProgram("sudo",
                                      "case \"$1\" in\n"
                                      "  chmod) shift; exec /bin/chmod \"$@\";;\n"
                                      "  temp_kvor6/*) exec \"$@\";;\n"
                                      "esac\nexit 0");
    setScript("echo \"flashing $1\"\necho 'progress 100%' >&2\n");
    testing::Kvor6Simulator::Options options;
    options.linkPath = dir.file("dev/ttyACM0");
    board_ = std::make_unique<testing::Kvor6Simulator>(options);
  }
  void setScript(const std::string& body) {
    service_.workdir().write("kvor6_firmware/upload-script_4.sh", "#!/bin/sh\n" + body);
  }
  // Starts the service and waits until the link has come up from the record.
  void startWithLinkUp() {
    ASSERT_TRUE(service_.start()) << service_.log();
    ASSERT_TRUE(board_->waitForLine("set trigger1_mode disabled", 30s)) << service_.log();
  }
  // A refused upload leaves the link as it was.
  void expectLinkUntouched(const std::string& logBefore) {
    EXPECT_EQ(testing::countOf(service_.log(), "stopKvor6 called"),
              testing::countOf(logBefore, "stopKvor6 called"));
  }
  // The calls of sudo that concern the update (the copied script).
  size_t updateCalls() {
    size_t n = 0;
    for (const auto& call : service_.programs().calls("sudo")) {
      for (const std::string& arg : call) n += arg == "temp_kvor6/upload-script_4.sh";
    }
    return n;
  }

  ServiceProcess service_;
  std::unique_ptr<testing::Kvor6Simulator> board_;
};

TEST_F(FirmwareE2E, UploadRunsTheScriptAndBringsTheLinkBack) {
  startWithLinkUp();
  board_->clearReceived();
  const std::string image = std::string(
      "\x7f"
      "KVOR6 image 1.18.6\x01\x02",
      22);
  // A client name with directories is reduced to its last element.
  auto reply =
      service_.upload("/kvor6/update-firmware", "firmware", "../../KVOR6_V1.18.6.bin", image);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            "{\n\t\"stderr\": \"progress 100%\\n\",\n"
            "\t\"stdout\": \"flashing temp_kvor6/KVOR6_V1.18.6.bin\\n\"\n}");
  testing::TempDir& dir = service_.workdir();
  EXPECT_EQ(dir.read("temp_kvor6/KVOR6_V1.18.6.bin"), image);
  EXPECT_EQ(
      std::filesystem::status(dir.file("temp_kvor6")).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(dir.file("../KVOR6_V1.18.6.bin")));
  EXPECT_NE(service_.log().find("out: flashing temp_kvor6/KVOR6_V1.18.6.bin\n err: progress "
                                "100%\n"),
            std::string::npos)
      << service_.log();
  // The link comes back: the version query, then the initialisation again.
  EXPECT_TRUE(board_->waitForLine("get version", 30s)) << service_.log();
  EXPECT_TRUE(board_->waitForLine("set trigger1_mode disabled", 30s)) << service_.log();
}

// A child program inherits standard input, output and error alone: no socket, no serial
// node, no event descriptor, no temporary file of the service's.
TEST_F(FirmwareE2E, TheScriptInheritsNoDescriptorOfTheService) {
  // ls, a child of the script's shell, lists the shell's descriptors ("N -> target").
  setScript("ls -l /proc/$$/fd\n");
  startWithLinkUp();
  auto reply = service_.upload("/kvor6/update-firmware", "firmware", "KVOR6_V1.18.6.bin",
                               "KVOR6 image 1.18.6");
  ASSERT_EQ(reply.status, 200);
  auto listing = nlohmann::json::parse(reply.body, nullptr, false);
  ASSERT_TRUE(listing.is_object()) << reply.body;
  std::istringstream lines(listing.value("stdout", ""));
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::string number =
        line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    const std::string target = line.substr(arrow + 4);
    ++listed;
    if (number == "0" || number == "1" || number == "2") continue;
    // Beyond those, only the shell's own handle on the script it reads.
    EXPECT_NE(target.find("upload-script_4.sh"), std::string::npos) << number << " " << target;
  }
  EXPECT_GE(listed, 3) << reply.body;
}

// SIGTERM while an update runs: the update finishes and its reply goes out whole, then the
// service ends in order with status 0.
TEST_F(FirmwareE2E, TerminationLetsTheRunningUpdateFinish) {
  setScript("touch started\nsleep 1\necho \"flashed $1\"\n");
  startWithLinkUp();
  std::thread update([this] {
    auto reply = service_.upload("/kvor6/update-firmware", "firmware", "KVOR6_V1.18.6.bin",
                                 "KVOR6 image 1.18.6");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("flashed temp_kvor6/KVOR6_V1.18.6.bin"), std::string::npos)
        << reply.body;
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(service_.workdir().file("started")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  service_.sendSignal(SIGTERM);
  update.join();
  EXPECT_EQ(service_.waitForExit(30s), 0) << service_.log();
  EXPECT_NE(service_.log().find("Activation service stopped"), std::string::npos);
}

TEST_F(FirmwareE2E, FailingScriptAndRefusedUploads) {
  setScript("echo partial\necho 'bad image' >&2\nexit 3\n");
  startWithLinkUp();

  auto failed = service_.upload("/kvor6/update-firmware", "firmware", "KVOR6_V2.bin", "KVOR6 2");
  EXPECT_EQ(failed.body,
            "{\n\t\"stderr\": \"bad image\\n/nexit status 3\",\n\t\"stdout\": \"\"\n}");
  EXPECT_TRUE(service_.waitForLog("Error, when update firmware: exit status 3", 5s));

  // Without the field nothing is touched, not even the update's directory.
  std::string logBefore = service_.log();
  auto noField = service_.upload("/kvor6/update-firmware", "other", "KVOR6_V2.bin", "KVOR6 2");
  EXPECT_EQ(noField.status, 200);
  EXPECT_EQ(noField.body, "");
  EXPECT_EQ(service_.workdir().read("temp_kvor6/KVOR6_V2.bin"), "KVOR6 2");
  expectLinkUntouched(logBefore);

  struct Case {
    const char* fileName;
    const char* content;
    const char* stderrText;
  } refused[] = {
      {"firmware.bin", "KVOR6 2", "firmware.bin doesn't have a valid firmware file name"},
      {"KVOR6_V3.bin", "KVOR6 2", "Is not a valid firmware file"},
  };
  for (const Case& c : refused) {
    logBefore = service_.log();
    size_t callsBefore = updateCalls();
    auto reply = service_.upload("/kvor6/update-firmware", "firmware", c.fileName, c.content);
    EXPECT_EQ(reply.status, 200) << c.fileName;
    EXPECT_EQ(reply.body,
              "{\n\t\"stderr\": \"" + std::string(c.stderrText) + "\",\n\t\"stdout\": \"\"\n}");
    expectLinkUntouched(logBefore);
    EXPECT_EQ(updateCalls(), callsBefore) << c.fileName;
  }
}

TEST_F(FirmwareE2E, LargeUploadIsStreamedToDisk) {
  ASSERT_TRUE(service_.start()) << service_.log();
  long before = service_.peakResidentKiB();
  ASSERT_GT(before, 0);
  std::string image = "KVOR6 9";
  image.resize(200u << 20, '\xa5');
  auto reply = service_.upload("/kvor6/update-firmware", "firmware", "KVOR6_V9.bin", image);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("flashing temp_kvor6/KVOR6_V9.bin"), std::string::npos) << reply.body;
  EXPECT_EQ(std::filesystem::file_size(service_.workdir().file("temp_kvor6/KVOR6_V9.bin")),
            image.size());
  long after = service_.peakResidentKiB();
  EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace activation
