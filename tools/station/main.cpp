// station: the simulated operator station. Starts on 127.0.0.1, around the activation
// service, everything a device has about it: the controller board on a pseudo-terminal, the
// manufacturing server, two cameras, a pipeline sink, and a control page that drives them.
// With --service it also runs the service in the given working directory, with the stand-in
// programs of <root>/bin first on PATH; Ctrl-C (SIGINT) or SIGTERM stops everything.
//
//   station --root DIR [--service BINARY] [--catalog FILE] [--serial SN]
//
// DIR is prepared by tools/station/prepare.sh (config.json naming these simulators).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board_socket.h"
#include "console.h"
#include "control_page.h"
#include "pipeline_sink.h"
#include "private_network.h"
#include "service_child.h"
#include "station_camera.h"
#include "support/fake_manufacturing_server.h"
#include "support/zip_builder.h"

namespace station {
namespace {

// Fixed ports the operator types in; the service's own port appears only in the printed address
// and in the relayed list.
constexpr int kServicePort = 8095;
constexpr int kManufacturingPort = 8096;
constexpr int kControlPort = 8097;
constexpr int kPipelinePort = 8098;
constexpr int kLprCameraPort = 8101;
constexpr int kOvCameraPort = 8102;

constexpr const char* kUsage =
    "usage: station --root DIR [--service BINARY] [--catalog FILE] [--serial SN]\n";

struct Arguments {
  std::string root;
  std::string service;
  // Defaults used when the option is absent; root has none and must be given.
  std::string catalog = "workdir/product/productcatalog.json";
  std::string serial = "SN1001";
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  // Options come in pairs; the loop stops before a trailing option without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--root") {
      args.root = value;
    } else if (option == "--service") {
      args.service = value;
    } else if (option == "--catalog") {
      args.catalog = value;
    } else if (option == "--serial") {
      args.serial = value;
    } else {
      return std::nullopt;
    }
  }
  // An even argc means an odd number of arguments, so an option lacks its value: "station --root"
  // has argc 2 and is refused rather than run with no root.
  if (argc % 2 == 0 || args.root.empty()) return std::nullopt;
  return args;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // nullopt only when the file cannot be opened; an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void printAddresses(Console& console, const Arguments& args, const BoardSocket& board,
                    bool withService, const std::string& networkNote) {
  std::ostringstream text;
  text << "operator station ready\n";
  // The service's address is listed only when the station started it.
  if (withService) text << "  open the service:      http://127.0.0.1:8095/\n";
  text << "  station control page:  http://127.0.0.1:" << kControlPort << "/\n"
       << "  cameras (enter these in the product check): lpr_camera 127.0.0.1:" << kLprCameraPort
       << ", ov_camera 127.0.0.1:" << kOvCameraPort << "\n"
       << "  manufacturing server:  http://127.0.0.1:" << kManufacturingPort << "/ (serial number "
       << args.serial << ", uploads at http://127.0.0.1:" << kControlPort << "/uploads)\n"
       << "  pipeline sink:         127.0.0.1:" << kPipelinePort << "\n"
       << "  controller board:      " << board.linkPath() << "\n"
       << "  stand-in programs log: " << args.root << "/programs.log\n"
       << "  firmware to upload:    " << args.root << "/KVOR6_V1.19.2.bin\n"
       << networkNote << "Ctrl-C stops everything.";
  console.print("station", text.str());
}

// Waits for SIGINT or SIGTERM, or for the service to end; returns the exit status.
int waitForEnd(Console& console, int signalFd, ServiceChild* service) {
  for (;;) {
    // With no service the second descriptor is -1, which poll ignores, so only a signal ends the
    // wait.
    pollfd fds[] = {{signalFd, POLLIN, 0}, {service ? service->exitDescriptor() : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // A signal is checked first, so when both are ready the station reports an ordinary stop with
    // status 0.
    if (fds[0].revents != 0) {
      console.print("station", "stopping");
      return 0;
    }
    if (fds[1].revents != 0) {
      // exitStatus may be empty; -1 is then printed in its place.
      const auto status = service->exitStatus();
      console.print("station", "the service ended with status " +
                                   std::to_string(status.value_or(-1)) + "; stopping");
      return 1;
    }
  }
}

int run(const Arguments& args, int signalFd, const std::string& networkNote) {
  Console console;
  const auto catalog = readFile(args.catalog);
  if (!catalog) {
    console.print("station", "cannot read " + args.catalog);
    return 1;
  }
  std::string error;

  // Parts are made in dependency order and destroyed in reverse when run returns, so an early
  // failure return also destroys what had been made.
  activation::testing::FakeManufacturingServer manufacturing(kManufacturingPort);
  // Every serial number request gets the one serial from the arguments, and the catalog is served
  // as a zip holding the catalog file as productcatalog.json.
  manufacturing.setSerialNumberReply(
      {200, "{\"serial_number\": \"" + args.serial + "\", \"return_code\": \"OK\"}"});
  manufacturing.setCatalog(
      {200, activation::testing::zipBytes({{"productcatalog.json", *catalog}})});

  StationCamera lpr({"lpr_camera", "CAM-LPR-08", "00:1A:2B:3C:4D:01", "3.2.1"});
  StationCamera ov({"ov_camera", "CAM-OV-12", "00:1A:2B:3C:4D:02", "3.2.1"});
  PipelineSink pipeline(console);
  // The || chain stops at the first failure, so error holds only that part's message.
  if (!lpr.start(kLprCameraPort, &error) || !ov.start(kOvCameraPort, &error) ||
      !pipeline.start(kPipelinePort, &error)) {
    console.print("station", error);
    return 1;
  }

  activation::testing::Kvor6Simulator::Options boardOptions;
  boardOptions.linkPath = args.root + "/dev/ttyACM0";
  boardOptions.wembPartNumber = "WEMB-6.2";
  // The same device information the control page's form offers, so both agree until the operator
  // changes it.
  boardOptions.deviceInfo = "ILM-2;fw=1.4;temp=31";
  BoardSocket board(boardOptions);
  if (!board.plug(&error)) {
    console.print("station", "cannot make the board's node: " + error);
    return 1;
  }

  ControlPage control({board, pipeline, manufacturing, console, args.root});
  if (!control.start(kControlPort, &error)) {
    console.print("station", error);
    return 1;
  }

  ServiceChild service;
  if (!args.service.empty()) {
    ServiceChild::Options options{std::filesystem::absolute(args.service).string(), args.root,
                                  args.root + "/bin", "127.0.0.1:" + std::to_string(kControlPort)};
    if (!service.start(options, &error)) {
      console.print("station", "cannot start the service: " + error);
      return 1;
    }
  }
  printAddresses(console, args, board, !args.service.empty(), networkNote);
  // Only a started service is watched; without --service the station runs until a signal.
  const int status = waitForEnd(console, signalFd, args.service.empty() ? nullptr : &service);
  service.stop();
  return status;
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
  auto args = station::parseArguments(argc, argv);
  if (!args) {
    std::cerr << station::kUsage;
    return 2;
  }
  std::error_code failed;
  // A relative root becomes absolute and normalized, and if that fails root becomes empty.
  // lexically_normal keeps a trailing slash ("run/" stays "run/"), which the next line removes so
  // that root + "/dev/ttyACM0" has no double slash.
  args->root = std::filesystem::absolute(args->root, failed).lexically_normal().string();
  if (!args->root.empty() && args->root.back() == '/') args->root.pop_back();

  // Where no interface has a universal MAC address the service would ask for no serial
  // number, so the station moves into a network of its own (before any thread starts).
  station::PrivateNetwork network;
  std::string networkNote;
  bool privateNetwork = false;
  if (!station::PrivateNetwork::machineHasUniversalMac()) {
    std::vector<int> ports{station::kManufacturingPort, station::kControlPort,
                           station::kPipelinePort,      station::kLprCameraPort,
                           station::kOvCameraPort};
    // The service's port is relayed only when the station will run the service.
    if (!args->service.empty()) ports.push_back(station::kServicePort);
    std::string error;
    privateNetwork = network.enter(ports, &error);
    // Either way the note is printed with the addresses, so the operator sees why serial numbers
    // may be missing.
    if (privateNetwork) {
      networkNote = std::string("note: this machine has no universal MAC address, so the station runs in a\n"
                                "  network of its own whose interface has ") +
                    station::kStationMac +
                    "; the ports above are relayed to it.\n";
    } else {
      networkNote =
          "note: this machine has no universal MAC address and the station cannot make a\n"
          "  network of its own (" + error + "), so the service asks for no serial number\n"
          "  and activation stops at its first step.\n";
    }
  }

  // Blocked before any thread starts, so only the signal descriptor sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A failure here exits with status 1 before any simulator starts.
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) return 1;
  // Stays 1 when start or run throws, so an exception still ends with a failing status.
  int status = 1;
  try {
    // network.start() runs after the signals are blocked, so any thread it makes inherits the
    // mask.
    if (privateNetwork) network.start();
    status = station::run(*args, signalFd, networkNote);
  } catch (const std::exception& e) {
    std::cerr << "station: " << e.what() << "\n";
  }
  ::close(signalFd);
  return status;
}
