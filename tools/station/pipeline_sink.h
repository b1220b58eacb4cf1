// PipelineSink: stands in for the local pipeline service on a fixed port of 127.0.0.1. It
// answers every request with 200, prints the triggers and tags it gets, and keeps the latest
// ones for the control page.
// Thread-safety: recent() may be called from any thread; requests arrive on the endpoint's
// threads.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "console.h"
#include "http_endpoint.h"

namespace station {

class PipelineSink {
 public:
  explicit PipelineSink(Console& console);
  bool start(int port, std::string* error) { return endpoint_.start(port, error); }

  // The latest requests, oldest first, each as one readable line.
  std::vector<std::string> recent() const;

 private:
  static constexpr std::size_t kKept = 50;

  Console& console_;
  mutable std::mutex mutex_;
  std::deque<std::string> recent_;  // GUARDED_BY(mutex_)
  HttpEndpoint endpoint_;           // last: stopped before the rest goes
};

}  // namespace station
