/*
 * Holds at most one simulator under mutex_: plug builds one from options_, unplug takes it out and
 * destroys it, and the setters update options_ so that the next plug starts with them. Lines the
 * service writes come back through the observer into a bounded queue under linesMutex_.
 */
#include "board_socket.h"

#include <system_error>
#include <utility>

namespace station {

using activation::testing::Kvor6Simulator;

BoardSocket::BoardSocket(Kvor6Simulator::Options options) : options_(std::move(options)) {}

BoardSocket::~BoardSocket() { unplug(); }

bool BoardSocket::plug(std::string* error) {
  std::lock_guard lock(mutex_);
  // An existing simulator is kept, so getting a fresh one needs unplug() first.
  if (board_) return true;
  try {
    board_ = std::make_unique<Kvor6Simulator>(options_);
  } catch (const std::system_error& e) {
    *error = e.what();
    return false;
  }
  board_->setLineObserver([this](const std::string& line) { remember(line); });
  return true;
}

void BoardSocket::unplug() {
  std::unique_ptr<Kvor6Simulator> board;
  {
    std::lock_guard lock(mutex_);
    board = std::move(board_);
  }
  // Destroyed outside the lock: its reader thread may be in the observer.
  board.reset();
}

bool BoardSocket::plugged() const {
  std::lock_guard lock(mutex_);
  return board_ != nullptr;
}

bool BoardSocket::inject(const std::string& line) {
  // Holding mutex_ across the call keeps unplug from destroying the simulator mid-send.
  std::lock_guard lock(mutex_);
  return board_ && board_->inject(line);
}

void BoardSocket::setDeviceInfo(const std::string& info) {
  std::lock_guard lock(mutex_);
  options_.deviceInfo = info;
  if (board_) board_->setDeviceInfo(info);
}

void BoardSocket::setFirmwareVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  options_.version = version;
  if (board_) board_->setValue("version", version);
}

std::vector<std::string> BoardSocket::recentLines() const {
  std::lock_guard lock(linesMutex_);
  return {lines_.begin(), lines_.end()};
}

void BoardSocket::remember(const std::string& line) {
  std::lock_guard lock(linesMutex_);
  lines_.push_back(line);
  // Keeps the newest kKept lines: the 61st push drops the oldest, leaving 60.
  if (lines_.size() > kKept) lines_.pop_front();
}

}  // namespace station
