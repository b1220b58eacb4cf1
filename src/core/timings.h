// Every fixed wait, period and time limit of the service, in one record. main uses the
// documented values; tests build the record scaled down.
#pragma once

#include <chrono>

namespace activation {

struct Timings {
  using ms = std::chrono::milliseconds;

  // Manufacturing server: connecting, and each whole request (serial number, record upload).
  // A hung server must not hold the product-record lock for long.
  ms manufacturingConnect{5000};
  ms manufacturingRequest{20000};
  // The catalog download may carry a larger archive.
  ms catalogDownload{60000};
};

}  // namespace activation
