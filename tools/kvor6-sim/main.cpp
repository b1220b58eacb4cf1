// kvor6-sim: the KVOR6 board on a pseudo-terminal, for running the service by hand.
//
//   kvor6-sim <link-path> [--version V] [--pn PN] [--wemb-pn PN] [--device-info TEXT]
//
// Makes <link-path> (for example run/dev/ttyACM0, with "kvor6_device_prefix" set to run/dev/ttyACM
// in config.json) a serial node that answers as the board does, prints every line the service
// writes to standard output, and reads commands from standard input (see kUsage). Ends on
// "quit", at the end of its input, or on SIGINT or SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "support/kvor6_simulator.h"

namespace {

using activation::testing::Kvor6Simulator;

constexpr const char* kUsage =
    "usage: kvor6-sim <link-path> [--version V] [--pn PN] [--wemb-pn PN] [--device-info TEXT]\n"
    "commands on standard input:\n"
    "  trigger [N]          the board reports \"event trigger N\" (N defaults to 1)\n"
    "  tag <text>           the board reports \"rs485: #<text>#\"\n"
    "  info <text>          the board reports \"rs485: DeviceInfo=<text>\"\n"
    "  raw <text>           the board sends <text> as a line\n"
    "  state <name> <value> changes what \"get <name>\" reports\n"
    "  silent on|off        stop or resume answering\n"
    "  quit                 end\n";

std::optional<Kvor6Simulator::Options> parseArguments(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).starts_with("-")) return std::nullopt;
  Kvor6Simulator::Options options;
  options.linkPath = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[i + 1];
    if (flag == "--version") {
      options.version = value;
    } else if (flag == "--pn") {
      options.partNumber = value;
    } else if (flag == "--wemb-pn") {
      options.wembPartNumber = value;
    } else if (flag == "--device-info") {
      options.deviceInfo = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void sendLine(Kvor6Simulator& simulator, const std::string& line) {
  if (!simulator.inject(line)) {
    std::cerr << "kvor6-sim: nobody holds the node open; dropped: " << line << "\n";
  }
}

// Carries out one command line; false for "quit".
bool runCommand(Kvor6Simulator& simulator, const std::string& command) {
  const auto blank = command.find(' ');
  const std::string word = command.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : command.substr(blank + 1);
  if (word == "quit") return false;
  if (word == "trigger") {
    sendLine(simulator, "event trigger " + (rest.empty() ? std::string("1") : rest));
  } else if (word == "tag" && !rest.empty()) {
    sendLine(simulator, "rs485: #" + rest + "#");
  } else if (word == "info" && !rest.empty()) {
    sendLine(simulator, "rs485: DeviceInfo=" + rest);
  } else if (word == "raw") {
    sendLine(simulator, rest);
  } else if (word == "state" && rest.find(' ') != std::string::npos) {
    const auto split = rest.find(' ');
    simulator.setValue(rest.substr(0, split), rest.substr(split + 1));
  } else if (word == "silent" && (rest == "on" || rest == "off")) {
    simulator.setSilent(rest == "on");
  } else if (!word.empty()) {
    std::cerr << kUsage;
  }
  return true;
}

// Reads commands until "quit", the end of input or a signal on `signalFd`.
void commandLoop(Kvor6Simulator& simulator, int signalFd) {
  std::string pending;
  for (;;) {
    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!command.empty() && command.back() == '\r') command.pop_back();
      if (!runCommand(simulator, command)) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseArguments(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  // Blocked before the simulator starts its thread, so only the signal descriptor sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::cerr << "kvor6-sim: signalfd failed\n";
    return 1;
  }

  std::mutex outMutex;
  try {
    Kvor6Simulator simulator(*options);
    simulator.setLineObserver([&outMutex](const std::string& line) {
      std::lock_guard lock(outMutex);
      std::cout << line << std::endl;
    });
    std::cerr << "kvor6-sim: board (firmware " << options->version << ") on " << options->linkPath
              << " -> " << simulator.slavePath() << "\n";
    commandLoop(simulator, signalFd);
  } catch (const std::system_error& e) {
    std::cerr << "kvor6-sim: " << e.what() << "\n";
    ::close(signalFd);
    return 1;
  }
  ::close(signalFd);
  return 0;
}
