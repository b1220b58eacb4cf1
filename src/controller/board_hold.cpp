/*
 * Creating a hold stops normal operation at once; release, or the destructor if release was never
 * called, hands the board back through a single enableKvor6.
 */
#include "controller/board_hold.h"

namespace activation {

BoardHold::BoardHold(ControllerLifecycle& lifecycle, std::chrono::milliseconds stopDelay)
    : lifecycle_(lifecycle) {
  lifecycle_.stopNormalOperation(stopDelay);
}

BoardHold::~BoardHold() { release(); }

void BoardHold::release() {
  if (!held_) return;
  held_ = false;
  lifecycle_.enableKvor6();
}

}  // namespace activation
