// The seam through which product data brings the controller link up or down: the link
// follows the product record (up when its components list a controller board, down
// otherwise). Implemented by the controller subsystem; callers must not hold
// productInfoMutex, since the link reads the record itself.
#pragma once

namespace activation {

class LinkControl {
 public:
  virtual ~LinkControl() = default;
  virtual void enableKvor6() = 0;
};

}  // namespace activation
