/*
 * Joins a failed call's label and its errno text into one error Status.
 */
#include "core/status.h"

#include <cstring>

namespace activation {

Status ErrnoStatus(const std::string& what, int err) {
  return Status::Error(what + ": " + std::strerror(err));
}

}  // namespace activation
