// The board taken out of normal operation by one feature that needs it for itself (the
// firmware update, the product check, the trigger and relay tests): taking the hold stops
// the link (no event loop, no connection of normal operation); ending it hands the board
// back with enableKvor6, on every way out. Owned by one thread at a time; may be kept across
// requests (a test loaded by one request and unloaded by another) in a std::optional.
#pragma once

#include <chrono>

#include "controller/controller_lifecycle.h"

namespace activation {

class BoardHold {
 public:
  // Stops normal operation with a pause of `stopDelay`.
  BoardHold(ControllerLifecycle& lifecycle, std::chrono::milliseconds stopDelay);
  // Hands the board back unless release() did already.
  ~BoardHold();
  BoardHold(const BoardHold&) = delete;
  BoardHold& operator=(const BoardHold&) = delete;

  // Hands the board back now (enableKvor6); later calls do nothing.
  void release();

 private:
  ControllerLifecycle& lifecycle_;
  bool held_ = true;
};

}  // namespace activation
