// BoardSocket: the USB socket the station's controller board sits in. It holds a board
// simulator on a pseudo-terminal whose node appears at the link path while the board is
// plugged in; unplugging destroys the simulator (the node disappears and the service's open
// descriptor hangs up), plugging in makes a fresh one, as a real board re-enumerates.
// Thread-safety: every method may be called from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/kvor6_simulator.h"

namespace station {

class BoardSocket {
 public:
  explicit BoardSocket(activation::testing::Kvor6Simulator::Options options);
  ~BoardSocket();
  BoardSocket(const BoardSocket&) = delete;
  BoardSocket& operator=(const BoardSocket&) = delete;

  // Plugs the board in (nothing when it is in); false with `error` set when the
  // pseudo-terminal or the link cannot be made.
  bool plug(std::string* error);
  void unplug();
  bool plugged() const;
  const std::string& linkPath() const { return options_.linkPath; }

  // Sends a line as the board ("event trigger 1", "rs485: #4711#"); false when the board is
  // out or the service does not hold the node open.
  bool inject(const std::string& line);
  // Sets the information the illumination module gives on request (kept across replugs).
  void setDeviceInfo(const std::string& info);
  // Sets the firmware version the board reports (kept across replugs), as a flash does.
  void setFirmwareVersion(const std::string& version);

  // The latest lines the service wrote to the board, oldest first.
  std::vector<std::string> recentLines() const;

 private:
  static constexpr std::size_t kKept = 60;
  void remember(const std::string& line);

  activation::testing::Kvor6Simulator::Options options_;  // GUARDED_BY(mutex_) but linkPath
  mutable std::mutex mutex_;
  std::unique_ptr<activation::testing::Kvor6Simulator> board_;  // GUARDED_BY(mutex_)
  mutable std::mutex linesMutex_;  // apart from mutex_: the observer runs on the board's thread
  std::deque<std::string> lines_;  // GUARDED_BY(linesMutex_)
};

}  // namespace station
